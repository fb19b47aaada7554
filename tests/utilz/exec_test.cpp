/*
 * Runs the test binary itself as the child process of ExecuteCommandEx, picking the child's
 * behaviour with a mode word after "child", to check argument passing, output capture, exit codes,
 * the working directory, standard input, a missing program and the deadline.
 * BuildWindowsCommandLine and ExitStatusError are also checked directly.
 */
#include "utilz/exec.h"

#include <gtest/gtest.h>

#include "selfexe.h"
#include "utilz/file.h"

namespace qz::utilz {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Splits at each NUL and drops anything after the last one; the child ends every argument with a
// NUL, so "a\0\0" gives {"a", ""} and empty arguments survive.
std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

TEST(ExecuteCommandEx, EachArgumentArrivesWhole) {
  const std::vector<std::string> args = {"child", "args", "plain", "two words", "", "quote\"inside",
                                         "trailing\\", "trailing two\\\\", "\\\"mixed\\\\\"", "tab\there",
                                         "C:\\Program Files\\x\\", "ünïcode"};
  auto r = ExecuteCommandEx(seconds(60), true, testing::SelfExe(), args);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.exitCode, 0);
  // The child echoes its argv from index 3 on, which is args[2] here; "child" and "args" are only
  // its mode words.
  EXPECT_EQ(splitNul(r.output), std::vector<std::string>(args.begin() + 2, args.end()));
}

TEST(ExecuteCommandEx, LargeOutputWithoutDeadlock) {
  // 8 MiB plus 3 is not a multiple of the child's 4096-byte chunks, so the short last write is
  // checked, and it is far more than a pipe buffer holds, so output must be drained while the
  // child still runs.
  const long n = 8 * 1024 * 1024 + 3;
  auto r = ExecuteCommandEx(seconds(60), false, testing::SelfExe(), {"child", "big", std::to_string(n)});
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.output.size(), static_cast<size_t>(n));
  EXPECT_EQ(r.output.find("stderr"), std::string::npos);
}

TEST(ExecuteCommandEx, ExitCodesAndTexts) {
  auto r = ExecuteCommandEx(seconds(60), true, testing::SelfExe(), {"child", "exit", "3"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err.Message(), "exit status 3");
  EXPECT_EQ(r.output, "bye");
  EXPECT_EQ(ExitStatusError(0).Message(), "");
  EXPECT_EQ(ExitStatusError(65535).Message(), "exit status 65535");
  // Values above 65535 are printed in hex, so 65536 reads as 0x10000.
  EXPECT_EQ(ExitStatusError(65536).Message(), "exit status 0x10000");
  EXPECT_EQ(ExitStatusError(0xC0000005).Message(), "exit status 0xc0000005");
}

TEST(ExecuteCommandEx, WorkingDirectoryAndEmptyStdin) {
  const std::string exe = testing::SelfExe();
  auto r = ExecuteCommandEx(seconds(60), true, exe, {"child", "cwd"});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.output, exe.substr(0, exe.find_last_of("\\/")));
  auto in = ExecuteCommandEx(seconds(60), true, exe, {"child", "stdin"});
  EXPECT_EQ(in.output, "eof");
}

TEST(ExecuteCommandEx, MissingProgramGivesMinusOne) {
  auto r = ExecuteCommandEx(seconds(5), true, JoinPath(TempDir(), "qz-no-such-program.exe"), {});
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_TRUE(r.err);
}

TEST(ExecuteCommandEx, DeadlineTerminates) {
  const auto start = std::chrono::steady_clock::now();
  auto r = ExecuteCommandEx(milliseconds(300), true, testing::SelfExe(), {"child", "hang"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, -1);
  EXPECT_EQ(r.err.Message().rfind("exit status ", 0), 0u) << r.err.Message();
}

TEST(BuildWindowsCommandLine, Quoting) {
  EXPECT_EQ(BuildWindowsCommandLine({"a", "b c", "", "d\"e", "f\\", "g h\\"}),
            "a \"b c\" \"\" \"d\\\"e\" f\\ \"g h\\\\\"");
}

}  // namespace
}  // namespace qz::utilz
