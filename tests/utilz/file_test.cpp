/*
 * Tests the file helpers on real files in the temporary directory: CopyFile must truncate a longer
 * target, keep content when copying a file onto itself and create nothing when the source is
 * missing; CreateTemp guards must delete their file unless released; StandardAppDataDir must
 * follow the ProgramData variable.
 */
#include "utilz/file.h"

#include <gtest/gtest.h>

#include "testutil/env.h"

namespace qz::utilz {
namespace {

TEST(CopyFile, CopiesAndReplaces) {
  const std::string src = JoinPath(TempDir(), "qz-utilz-copy-src.bin");
  const std::string dst = JoinPath(TempDir(), "qz-utilz-copy-dst.bin");
  std::string data;
  // Just over 3 MiB of varying bytes, so a copy that stops at a buffer boundary or repeats a
  // pattern would show.
  for (int i = 0; i < (3 << 20) + 5; ++i) data += static_cast<char>(i * 7);
  ASSERT_FALSE(WriteFile(src, data, 0644));
  ASSERT_FALSE(WriteFile(dst, std::string(5 << 20, 'o'), 0644));  // longer: must be truncated
  EXPECT_FALSE(CopyFile(src, dst, 0755));
  EXPECT_EQ(*ReadFile(dst), data);
  (void)RemoveFile(dst);
  // This time the target no longer exists, so creating it is checked as well as replacing it.
  EXPECT_FALSE(CopyFile(src, dst, 0644));
  EXPECT_EQ(*ReadFile(dst), data);
  (void)RemoveFile(src);
  (void)RemoveFile(dst);
}

TEST(CopyFile, OntoItselfKeepsContent) {
  const std::string src = JoinPath(TempDir(), "qz-utilz-copy-self.bin");
  ASSERT_FALSE(WriteFile(src, "keep me", 0644));
  EXPECT_FALSE(CopyFile(src, src, 0644));
  EXPECT_EQ(*ReadFile(src), "keep me");
  (void)RemoveFile(src);
}

TEST(CopyFile, MissingSourceLeavesDestinationAlone) {
  const std::string dst = JoinPath(TempDir(), "qz-utilz-copy-none.bin");
  Error e = CopyFile(JoinPath(TempDir(), "qz-utilz-no-such-file"), dst, 0644);
  EXPECT_TRUE(e);
  EXPECT_FALSE(FileExists(dst));
}

TEST(CreateTemp, GuardRemovesUnlessReleased) {
  std::string kept;
  {
    auto t = CreateTemp("qz-test-", ".tmp");
    ASSERT_TRUE(t);
    EXPECT_TRUE(FileExists(t->path));
    auto u = CreateTemp("qz-test-", ".tmp");
    ASSERT_TRUE(u);
    EXPECT_NE(t->path, u->path);
    kept = u->path;
    u->guard.Release();
    const std::string gone = t->path;
    t = CreateTemp("qz-test-", ".tmp");  // move-assignment runs the old guard
    EXPECT_FALSE(FileExists(gone));
  }
  EXPECT_TRUE(FileExists(kept));
  (void)RemoveFile(kept);
}

TEST(StandardAppDataDir, FromEnvironmentOrDefault) {
  const std::string sep(1, PathSeparator());
  {
    testutil::ScopedEnv env("ProgramData", std::nullopt);
    // With the variable unset, C:\ProgramData is the fallback root.
    EXPECT_EQ(StandardAppDataDir("qz-conn"), "C:\\ProgramData" + sep + "Brennivo" + sep + "qz-conn");
  }
  {
    testutil::ScopedEnv env("ProgramData", "D:\\Data");
    EXPECT_EQ(StandardAppDataDir("qz-conn"), "D:\\Data" + sep + "Brennivo" + sep + "qz-conn");
  }
}

}  // namespace
}  // namespace qz::utilz
