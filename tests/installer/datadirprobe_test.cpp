/*
 * Table tests for two command-line helpers: parseDataDirArg, which pulls the --datadir value out
 * of a Windows command line, and splitWindowsCommandLine, which splits such a line into arguments.
 * Each case pairs an input line with the exact result expected, and the line is printed on a
 * mismatch.
 */
#include <gtest/gtest.h>

#include "installer/installer.h"

namespace qz::installer {
namespace {

// An empty value yields nothing even when a later --datadir follows, a following flag is not taken
// as the value, and single quotes around the value or the whole argument are dropped.
TEST(ParseDataDirArg, Table) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  } cases[] = {
      // Unquoted command lines behave exactly as the field rules say.
      {R"(C:\qz\qz-conn.exe svc run --datadir=D:\Data)", "D:\\Data"},
      {R"(C:\qz\qz-conn.exe svc run --datadir "D:\Data")", "D:\\Data"},
      {R"(C:\qz\qz-conn.exe --datadir= --datadir D:\Later)", std::nullopt},
      {R"(C:\qz\qz-conn.exe --datadir --debug)", std::nullopt},
      {R"(C:\qz\qz-conn.exe svc run)", std::nullopt},
      {R"(C:\qz\qz-conn.exe svc run --datadir)", std::nullopt},
      {R"(C:\qz\qz-conn.exe --datadir='D:\Data')", "D:\\Data"},
      {R"(C:\qz\qz-conn.exe '--datadir=D:\Data')", "D:\\Data"},
      {R"(C:\qz\qz-conn.exe --datadir="")", std::nullopt},
      {"C:\\qz\\qz-conn.exe\t--datadir\tD:\\Tabs", "D:\\Tabs"},
      {"", std::nullopt},
      // Quoted runs keep their blanks.
      {R"("C:\Program Files\qz\qz-conn.exe" svc run "--datadir=C:\My Data")", "C:\\My Data"},
      {R"("C:\Program Files\qz\qz-conn.exe" svc run --datadir "C:\My Data")", "C:\\My Data"},
      {R"("C:\Program Files\qz\qz-conn.exe" --datadir="C:\My Data\Sub Dir" --debug)", "C:\\My Data\\Sub Dir"},
      {R"("C:\Program Files\qz\qz-conn.exe" --datadir "C:\My Data\\")", "C:\\My Data\\"},
      // Unquoted blanks still end the value, as before.
      {R"(C:\qz\qz-conn.exe --datadir=C:\My Data)", "C:\\My"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDataDirArg(c.line), c.want) << c.line;
  }
}

// A backslash run stays literal unless a quote follows: "a\\" ends in one backslash, a\\\"b keeps
// one backslash and a literal quote, a doubled quote inside quotes gives one quote, and a blank
// line gives no arguments.
TEST(SplitWindowsCommandLine, BackslashAndQuoteRules) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" "a b" c)", {"C:\\Program Files\\x.exe", "a b", "c"}},
      {R"(C:\dir\x.exe a\\b a\"b)", {"C:\\dir\\x.exe", "a\\\\b", "a\"b"}},
      {R"(p "a\\" b)", {"p", "a\\", "b"}},
      {R"(p a\\\"b)", {"p", "a\\\"b"}},
      {R"(p "a""b")", {"p", "a\"b"}},
      {R"(p ab"c d"e)", {"p", "abc de"}},
      {R"(p "")", {"p", ""}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace qz::installer
