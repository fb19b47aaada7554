/*
 * Tests how key lists are parsed and resolved, and how a signature is checked against a key set.
 * Key resolution and signing use the TempDirTest fixture's directory and freshly generated key.
 */
#include "relz/keys.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace qz::relz {
namespace {

// Keys are separated by newlines or commas and trimmed of spaces, tabs and \r, and empty pieces
// are dropped. A line whose first non-blank character is # is a comment. A # after a key stays
// part of the key, as "k1 # note" shows.
TEST(ParseKeyList, Table) {
  struct Case {
    const char* text;
    KeySet want;
  } cases[] = {
      {"", {}},
      {"\n  \n# only comments\n   # indented comment\r\n", {}},
      {"k1\n", {"k1"}},
      {"  k1  \r\n\tk2\r\n", {"k1", "k2"}},
      {"k1 , k2", {"k1", "k2"}},
      {"k1,,k2,\n,k3", {"k1", "k2", "k3"}},
      {"k1 # note", {"k1 # note"}},
      {"# k0\nk1", {"k1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeyList(c.text), c.want) << c.text;
}

class ResolveKeysTest : public testing::TempDirTest {};

TEST_F(ResolveKeysTest, FirstSourceWithAKeyWins) {
  const std::string var = "QZ_RELZ_TEST_PUBKEY";
  const std::string baked = "# built in\n\nBAKED\n";
  {
    // nullopt leaves the variable unset for this block.
    testutil::ScopedEnv env(var, std::nullopt);
    EXPECT_EQ(ResolveKeys(work, var, baked), KeySet{"BAKED"});  // no release.pub
    Write("release.pub", "# file\nFILE1, FILE2\n");
    EXPECT_EQ(ResolveKeys(work, var, baked), (KeySet{"FILE1", "FILE2"}));
    EXPECT_EQ(ResolveKeys("", var, baked), KeySet{"BAKED"});  // no data dir: file not consulted
  }
  {
    testutil::ScopedEnv env(var, "  # nothing\n  ");
    EXPECT_EQ(ResolveKeys(work, var, baked), (KeySet{"FILE1", "FILE2"}));
    Write("release.pub", "# no keys\n");
    EXPECT_EQ(ResolveKeys(work, var, baked), KeySet{"BAKED"});
    EXPECT_EQ(ResolveKeys(work, var, "# none\n"), KeySet{});
  }
  {
    testutil::ScopedEnv env(var, "ENVKEY");
    Write("release.pub", "FILE1\n");
    EXPECT_EQ(ResolveKeys(work, var, baked), KeySet{"ENVKEY"});
  }
}

// Success if any key verifies; a malformed key is skipped when another matches. When none
// verifies, the error returned is the last key's: invalid signature, bad base64 or bad key size.
TEST_F(ResolveKeysTest, VerifyWithKeyset) {
  const std::string msg = "index bytes";
  const std::string sig = Sign(msg);
  const std::string good = keys[0];
  // A well-formed 32-byte key that cannot match the generated key.
  const std::string otherKey = utilz::EncodeBase64(std::string(32, '\x11'));
  EXPECT_FALSE(verifyWithKeyset({"bad!", good}, msg, sig));
  EXPECT_FALSE(verifyWithKeyset({good, "bad!"}, msg, sig));
  EXPECT_EQ(verifyWithKeyset({}, msg, sig).Message(), "no release public key configured; refusing to verify");
  EXPECT_TRUE(verifyWithKeyset({good}, msg + " ", sig) == utilz::ErrInvalidSignature);
  EXPECT_TRUE(verifyWithKeyset({"bad!", otherKey}, msg, sig) == utilz::ErrInvalidSignature);
  EXPECT_EQ(verifyWithKeyset({otherKey, "bad!"}, msg, sig).Message(), "illegal base64 data at input byte 3");
  EXPECT_EQ(verifyWithKeyset({otherKey, utilz::EncodeBase64("short")}, msg, sig).Message(),
            "invalid ed25519 public key size");
  // The signature must be raw bytes; a base64-encoded one does not verify.
  EXPECT_TRUE(verifyWithKeyset({good}, msg, utilz::EncodeBase64(sig)) == utilz::ErrInvalidSignature);
}

}  // namespace
}  // namespace qz::relz
