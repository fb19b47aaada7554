/*
 * Tests how the setup program proves itself against a detached Ed25519 signature file beside it
 * before it runs. The fixture writes a program file, makes two throw-away keys and trusts only
 * `release` through QZ_SETUP_RELEASE_PUBKEY, so anything `other` signs comes from an untrusted
 * maker. verifySelfAt(path, required) returns an Error that is empty on success, and the tests pin
 * which candidate sidecar is read, the refusal wording and how the key list is parsed.
 */
#include "installer/selfverify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/installer.h"
#include "installer/signing.h"
#include "testutil/env.h"
#include "utilz/crypto.h"

namespace qz::installer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SelfVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::writeFile(exe, "the setup program");
    other = ReleaseKey::Make();
  }

  testutil::TempDir dir;
  ReleaseKey release = ReleaseKey::Make();
  ReleaseKey other;
  // Declared after `release` because members are built in declaration order, so release.pub is
  // already filled when the variable is set.
  testutil::ScopedEnv trust{"QZ_SETUP_RELEASE_PUBKEY", release.pub};
  std::string exe = dir.file("qz-setup.exe");
};

// Candidates are the full name plus ".sig", the name with its extension swapped for ".sig", then
// the fixed qz-setup.sig in the same folder, without duplicates. For C:\dl\qz-setup.exe the last
// two coincide, giving two. For /opt/dl.d/qz-setup all three coincide, because the dot in the
// folder name is no extension.
TEST(SidecarCandidates, Table) {
  struct Case {
    std::string exe;
    std::vector<std::string> want;
  } cases[] = {
      {"C:\\dl\\qz-setup.exe", {"C:\\dl\\qz-setup.exe.sig", "C:\\dl\\qz-setup.sig"}},
      {"C:\\dl\\setup (1).exe", {"C:\\dl\\setup (1).exe.sig", "C:\\dl\\setup (1).sig", "C:\\dl\\qz-setup.sig"}},
      {"/opt/dl.d/qz-setup", {"/opt/dl.d/qz-setup.sig"}},
      {"/opt/dl/setup", {"/opt/dl/setup.sig", "/opt/dl/qz-setup.sig"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sidecarCandidates(c.exe), c.want) << c.exe;
}

TEST_F(SelfVerify, MatchingSidecarProvesTheProgram) {
  release.writeSidecar(exe, dir.file("qz-setup.sig"));
  EXPECT_FALSE(verifySelfAt(exe, true));
}

TEST_F(SelfVerify, BrowserRenamedProgramIsProvedThroughTheFixedName) {
  const std::string renamed = dir.file("setup (1).exe");
  testutil::writeFile(renamed, "the setup program");
  release.writeSidecar(renamed, dir.file("qz-setup.sig"));
  // Neither "setup (1).exe.sig" nor "setup (1).sig" exists, so the third candidate, the fixed
  // name, is the one checked.
  EXPECT_FALSE(verifySelfAt(renamed, true));
}

// The first candidate exists but was signed by the untrusted key, so the valid qz-setup.sig after
// it is never consulted and verification fails.
TEST_F(SelfVerify, OnlyTheFirstExistingCandidateCounts) {
  other.writeSidecar(exe, exe + ".sig");
  release.writeSidecar(exe, dir.file("qz-setup.sig"));
  Error e = verifySelfAt(exe, true);
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Message(), StartsWith("the signature qz-setup.exe.sig does not match qz-setup.exe, refusing to run "
                                      "(invalid signature); the two files must come from the same download, so "
                                      "fetch the archive again from "));
  EXPECT_TRUE(Is(e, utilz::ErrInvalidSignature));
}

TEST_F(SelfVerify, MissingSidecarIsRefusedOnlyWhenRequired) {
  Error e = verifySelfAt(exe, true);
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Message(), StartsWith("qz-setup.exe is not next to its signature file qz-setup.exe.sig, so this "
                                      "installer cannot prove what it is; download the archive again from "));
  EXPECT_THAT(e.Message(), HasSubstr(" and extract BOTH files into the same folder before running it"));
  EXPECT_FALSE(verifySelfAt(exe, false));
}

TEST_F(SelfVerify, MismatchingSidecarIsRefusedEvenWhenOptional) {
  other.writeSidecar(exe, dir.file("qz-setup.sig"));
  // A sidecar that is present but wrong fails even when one is not required.
  EXPECT_TRUE(verifySelfAt(exe, false));
}

// writeSidecar signs the file's SHA-512 digest. These cases instead sign the raw content, wrap a
// signature in base64, or hold 63 bytes, one short of an Ed25519 signature.
TEST_F(SelfVerify, SidecarsOfTheWrongFormAreInvalidSignatures) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"over the content", release.sign("the setup program")},
      {"in base64", utilz::EncodeBase64(release.sign("x"))},
      {"63 bytes", std::string(63, 'a')},
  };
  for (const auto& c : cases) {
    testutil::writeFile(dir.file("qz-setup.sig"), c.content);
    Error e = verifySelfAt(exe, true);
    ASSERT_TRUE(e) << c.name;
    EXPECT_THAT(e.Message(), HasSubstr("refusing to run (invalid signature)")) << c.name;
  }
}

TEST_F(SelfVerify, EnvironmentKeyReplacesTheBuiltInSet) {
  release.writeSidecar(exe, dir.file("qz-setup.sig"));
  {
    // A '#' line and newline separators are accepted, yet with only `other` trusted the release
    // signature no longer verifies.
    testutil::ScopedEnv distrust("QZ_SETUP_RELEASE_PUBKEY", "# another maker\n" + other.pub + "\n");
    EXPECT_TRUE(verifySelfAt(exe, true));
  }
  {
    testutil::ScopedEnv both("QZ_SETUP_RELEASE_PUBKEY", other.pub + ", " + release.pub);
    EXPECT_FALSE(verifySelfAt(exe, true)) << "any one key of the set may verify";
  }
  {
    testutil::ScopedEnv shortKey("QZ_SETUP_RELEASE_PUBKEY", utilz::EncodeBase64(std::string(16, 'k')));
    Error e = verifySelfAt(exe, true);
    ASSERT_TRUE(e);
    EXPECT_THAT(e.Message(), HasSubstr("refusing to run (invalid ed25519 public key size)"));
  }
}

TEST_F(SelfVerify, DirectoryAsSidecarIsFoundThenFailsToRead) {
  // A directory counts as an existing candidate, so it is chosen and then fails to read, which is
  // not an invalid-signature error.
  std::filesystem::create_directories(exe + ".sig");
  Error e = verifySelfAt(exe, false);
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Message(), StartsWith("the signature qz-setup.exe.sig does not match qz-setup.exe, refusing to run ("));
  EXPECT_FALSE(Is(e, utilz::ErrInvalidSignature));
}

TEST(SelfVerifyRules, ReleaseBuildsRequireTheSidecarUnlessOptional) {
  ASSERT_TRUE(selfIsRelease()) << "this build's version is a release version";
  EXPECT_TRUE(requireSidecarFor(Config{}));
  EXPECT_FALSE(requireSidecarFor(Config{.SidecarOptional = true}));
}

}  // namespace
}  // namespace qz::installer::testing
