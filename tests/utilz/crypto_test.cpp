/*
 * Tests the crypto helpers. Ed25519 signatures are checked against published vectors, against
 * malformed keys and signatures, across large messages and under concurrent verification. File
 * verification reads a raw signature over the file's SHA-512 digest. The SHA-512, SHA-256,
 * HMAC-SHA256 and random-byte helpers are checked against known values or basic properties.
 * Ed25519 checks return an Error that is false on success, so EXPECT_FALSE means accepted.
 */
#include "utilz/crypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "utilz/encoding.h"
#include "utilz/file.h"
#include "utilz/sign.h"

namespace qz::utilz {
namespace {

// Reads pairs of hex digits into bytes; a trailing odd digit is ignored.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

// RFC 8032 section 7.1, test 1.
const std::string kPub = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kSig = unhex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
    "55141438e7a100b");
const std::string kOrder = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// S + n*L with S the signature's scalar half, little-endian.
std::string withScalarPlus(const std::string& sig, const std::string& add) {
  std::string out = sig;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned v = static_cast<uint8_t>(out[32 + i]) + static_cast<uint8_t>(add[i]) + carry;
    out[32 + i] = static_cast<char>(v & 0xff);
    carry = v >> 8;
  }
  return out;
}

TEST(Ed25519, RFC8032Vector) { EXPECT_FALSE(Ed25519VerifyBytes(kPub, "", kSig)); }

TEST(Ed25519, Refusals) {
  std::string flipped = kSig;
  // Byte 10 lies in the signature's first 32-byte half.
  flipped[10] ^= 1;
  std::string sL = kSig;
  // Replaces the scalar half with kOrder itself, the case named "S equal to L".
  for (int i = 0; i < 32; ++i) sL[32 + i] = kOrder[i];
  struct Case {
    const char* name;
    std::string key, msg, sig;
    // Selects which error a case expects: ErrInvalidSignature, or the key-size message.
    bool invalidSig;  // else: key size error
  } cases[] = {
      {"31-byte key", kPub.substr(0, 31), "", kSig, false},
      {"33-byte key", kPub + "x", "", kSig, false},
      {"63-byte signature", kPub, "", kSig.substr(0, 63), true},
      {"65-byte signature", kPub, "", kSig + "\n", true},
      {"other message", kPub, "x", kSig, true},
      {"flipped bit", kPub, "", flipped, true},
      {"S plus L", kPub, "", withScalarPlus(kSig, kOrder), true},
      {"S equal to L", kPub, "", sL, true},
      {"empty signature", kPub, "", "", true},
      {"key not on the curve", std::string(32, '\xff'), "", kSig, true},
  };
  for (const auto& c : cases) {
    // Key length is the only fault reported with its own message; wrong-length or empty
    // signatures, a changed message and a key off the curve all give ErrInvalidSignature.
    Error e = Ed25519VerifyBytes(c.key, c.msg, c.sig);
    if (c.invalidSig) {
      EXPECT_TRUE(e == ErrInvalidSignature) << c.name << ": " << e.Message();
    } else {
      EXPECT_EQ(e.Message(), "invalid ed25519 public key size") << c.name;
    }
  }
}

// RFC 8032 section 7.1, test 3 (two-byte message), signed with our own code.
TEST(Ed25519, SignMatchesRFC8032) {
  const std::string seed = unhex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7");
  const std::string pub = unhex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
  // FromBytes takes the 32-byte seed followed by the 32-byte public key.
  auto key = Ed25519PrivateKey::FromBytes(seed + pub);
  ASSERT_TRUE(key);
  // Ed25519 signing is deterministic, so the exact signature bytes can be compared.
  EXPECT_EQ(HexLower(*key->Sign(unhex("af82"))),
            "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027bec"
            "eea1ec40a");
  EXPECT_FALSE(Ed25519VerifyBytes(pub, unhex("af82"), *key->Sign(unhex("af82"))));
}

TEST(Ed25519, LargeMessages) {
  auto key = Ed25519PrivateKey::Generate();
  ASSERT_TRUE(key);
  // The lengths sit on each side of 65536 and at 1 MiB; a change to one middle byte must then be
  // refused.
  for (size_t n : {65535u, 65536u, 1048576u}) {
    std::string m(n, 'a');
    auto sig = key->Sign(m);
    ASSERT_TRUE(sig) << n;
    EXPECT_FALSE(Ed25519VerifyBytes(key->Public(), m, *sig)) << n;
    m[n / 2] = 'b';
    EXPECT_TRUE(Ed25519VerifyBytes(key->Public(), m, *sig) == ErrInvalidSignature) << n;
  }
}

TEST(Ed25519, Base64Key) {
  EXPECT_FALSE(Ed25519VerifyBytesB64(EncodeBase64(kPub), "", kSig));
  // The error names byte 3, the space, which is the first character outside the base64 alphabet.
  EXPECT_EQ(Ed25519VerifyBytesB64("not base64!", "", kSig).Message(), "illegal base64 data at input byte 3");
  EXPECT_EQ(Ed25519VerifyBytesB64(EncodeBase64(kPub.substr(0, 31)), "", kSig).Message(),
            "invalid ed25519 public key size");
}

TEST(Ed25519, SignRoundTripAndConcurrentVerify) {
  auto key = Ed25519PrivateKey::Generate();
  ASSERT_TRUE(key) << key.error().Message();
  std::vector<std::string> sigs;
  for (int i = 0; i < 20; ++i) {
    auto sig = key->Sign(std::string(static_cast<size_t>(i), 'm'));
    ASSERT_TRUE(sig);
    ASSERT_EQ(sig->size(), 64u);
    sigs.push_back(*sig);
  }
  const std::string pub = key->Public();
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so the threads never write the same counter.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // A returned Error is true on failure, so every count must stay 0.
        if (Ed25519VerifyBytes(pub, std::string(static_cast<size_t>(i), 'm'), sigs[static_cast<size_t>(i)])) bad[t]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

class VerifyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto k = Ed25519PrivateKey::Generate();
    ASSERT_TRUE(k);
    key = std::move(*k);
    file = JoinPath(TempDir(), "qz-utilz-verify-file.bin");
    sigfile = file + ".sig";
    ASSERT_FALSE(WriteFile(file, "the program's bytes", 0644));
  }
  void TearDown() override {
    (void)RemoveFile(file);
    (void)RemoveFile(sigfile);
  }
  Ed25519PrivateKey key;
  std::string file, sigfile;
};

TEST_F(VerifyFileTest, SignatureOverDigest) {
  auto v = NewEd25519Verifier(EncodeBase64(key.Public()));
  ASSERT_TRUE(v);
  auto digest = FileSHA512(file);
  ASSERT_TRUE(digest);
  // The signature is over the file's SHA-512 digest, not its contents.
  const std::string good = *key.Sign(*digest);

  ASSERT_FALSE(WriteFile(sigfile, good, 0644));
  EXPECT_FALSE((*v)->VerifyFile(file, sigfile));

  // The signature file must hold exactly the raw 64 bytes; a trailing newline, a signature over
  // the contents or a base64 form is each refused.
  ASSERT_FALSE(WriteFile(sigfile, good + "\n", 0644));
  EXPECT_TRUE((*v)->VerifyFile(file, sigfile) == ErrInvalidSignature);

  ASSERT_FALSE(WriteFile(sigfile, *key.Sign("the program's bytes"), 0644));  // over content, not digest
  EXPECT_TRUE((*v)->VerifyFile(file, sigfile) == ErrInvalidSignature);

  ASSERT_FALSE(WriteFile(sigfile, EncodeBase64(good), 0644));
  EXPECT_TRUE((*v)->VerifyFile(file, sigfile) == ErrInvalidSignature);

  (void)RemoveFile(sigfile);
  Error missing = (*v)->VerifyFile(file, sigfile);
  EXPECT_TRUE(missing);
  // A missing signature file is an error other than ErrInvalidSignature, so callers can tell it
  // apart from a bad signature.
  EXPECT_FALSE(missing == ErrInvalidSignature);

  Error noFile = (*v)->VerifyFile(file + ".none", sigfile);
  // rfind with position 0 checks the message starts with this prefix, which names the unreadable
  // file.
  EXPECT_EQ(noFile.Message().rfind("SHA-512 of " + file + ".none with error: ", 0), 0u) << noFile.Message();
}

TEST_F(VerifyFileTest, KeyChecks) {
  auto bad = NewEd25519Verifier("AAAA*");
  ASSERT_FALSE(bad);
  // The first character outside the base64 alphabet is reported, here '*' at byte 4.
  EXPECT_EQ(bad.error().Message(), "illegal base64 data at input byte 4");
  // The size is only checked when verifying.
  auto shortKey = NewEd25519Verifier(EncodeBase64(std::string(31, 'k')));
  ASSERT_TRUE(shortKey);
  auto digest = FileSHA512(file);
  ASSERT_FALSE(WriteFile(sigfile, *key.Sign(*digest), 0644));
  // The key-size error only appears when a file is verified.
  EXPECT_EQ((*shortKey)->VerifyFile(file, sigfile).Message(), "invalid ed25519 public key size");
}

TEST(SHA512, KnownDigests) {
  EXPECT_EQ(HexLower(SHA512Bytes("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643"
            "ce80e2a9ac94fa54ca49f");
  const std::string path = JoinPath(TempDir(), "qz-utilz-sha.bin");
  // The size, 3 MiB plus 17 bytes, is not a multiple of 1 MiB, so hashing the file must match
  // hashing the same bytes in one piece.
  std::string big(3 * (1 << 20) + 17, 'q');
  ASSERT_FALSE(WriteFile(path, big, 0644));
  auto d = FileSHA512(path);
  (void)RemoveFile(path);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, SHA512Bytes(big));
}

TEST(SHA256, KnownDigest) {
  EXPECT_EQ(HexLower(SHA256Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 4231 case 2, the same message in two writes and again on the same
// object, and the empty key.
TEST(HMACSHA256, KnownValues) {
  HMACSHA256 h("Jefe");
  h.Write("what do ya want ");
  h.Write("for nothing?");
  EXPECT_EQ(HexLower(h.Sum()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  h.Write("what do ya want ");
  // Sum can be called again on the same object after more writes; the expected value is fixed.
  EXPECT_EQ(HexLower(h.Sum()), "b4f901c96804e22a9b5e2e9d945c655c01d5987121cec6f55ff5f5beaed22e4f");
  HMACSHA256 empty("");
  empty.Write("line");
  // An empty key is accepted and gives a fixed digest.
  EXPECT_EQ(HexLower(empty.Sum()), "aa6c608a51a264f768caedf81862fcff9b8713d66f0aa3f01dcf4a4441d4ed68");
}

TEST(RandomBytes, FillsAndDiffers) {
  std::string a(16, '\0'), b(16, '\0');
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // The buffers start zeroed, so this checks the call actually wrote into them.
  EXPECT_NE(a, std::string(16, '\0'));
}

}  // namespace
}  // namespace qz::utilz
