/*
 * Tests of the rotating file sink: lazy directory and file creation, timestamped file names with a
 * link to the current file, size-based and daily rotation, and name-family matching. Loggers run
 * on a fakeClock, so the second stamped into each file name is controlled by the test. The
 * scratchDir helper lists and reads the files afterwards. Most checks run after Flush or Close,
 * once the asynchronous pipeline has written everything.
 */
#include <gtest/gtest.h>

#include <thread>

#include "loglib/helpers.h"
#include "loglib/rotatingfile.h"

namespace qz::loglib {
namespace {

using testing::fakeClock;
using testing::scratchDir;

// Each piece keeps its newline, and a tail without one is taken whole as the last piece. For
// example, "a\nb" gives "a\n" and "b", and an empty string gives no pieces.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < s.size()) {
    std::size_t nl = s.find('\n', from);
    if (nl == std::string::npos) nl = s.size() - 1;
    out.push_back(s.substr(from, nl + 1 - from));
    from = nl + 1;
  }
  return out;
}

// Any LogDir passed in is replaced with the scratch directory. On failure the test is marked
// failed and null is returned.
LoggerPtr fileLogger(const scratchDir& dir, fakeClock& clk, FileOptions fo, std::string_view name = "app") {
  fo.LogDir = dir.str();
  auto l = New(name, {OptDestination(DstFile), OptFileOptions(fo), OptClock(clk.clock())});
  EXPECT_TRUE(l.ok()) << l.error().Message();
  return l.ok() ? *l : nullptr;
}

// The file name is the logger name, the stamp and .jsonl, and the link name drops the stamp. The
// link target is relative.
TEST(Rotation, FirstWriteCreatesDirectoryStampedFileAndLink) {
  scratchDir dir;
  fakeClock clk(testing::sampleTime());
  FileOptions fo;
  fo.LogDir = dir.file("a/b");
  auto l = New("qz-setup", {OptDestination(DstFile), OptFileOptions(fo), OptClock(clk.clock())});
  ASSERT_TRUE(l.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/b")));  // nothing before the first line
  (*l)->Inf().Str("k", "v").Write();
  ASSERT_FALSE((*l)->Close());
  const auto file = dir.path() / "a/b/qz-setup.2026-08-26T16-11-00.jsonl";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(dir.path() / "a/b/qz-setup.jsonl", ec);
  // The target is compared only if the link could be read.
  if (!ec) {  // links may be unavailable
    EXPECT_EQ(target.string(), "qz-setup.2026-08-26T16-11-00.jsonl");
  }
}

// The size check runs after a line is written. The line that pushes a file past 300 bytes stays in
// it, and the next line opens a new file.
TEST(Rotation, BySizeTheCrossingLineStaysInTheOldFile) {
  scratchDir dir;
  fakeClock clk(testing::sampleTime());
  LoggerPtr log = fileLogger(dir, clk, {.MaxFilesToKeep = 100, .MaxSizeInBytes = 300});
  for (int i = 0; i < 20; ++i) {
    log->Inf().Num("i", i).Write();
    ASSERT_FALSE(log->Flush());
    // The link moves with the rotation itself, before any clean-up pass runs.
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(dir.path() / "app.jsonl", ec);
    if (!ec) {
      EXPECT_EQ(target.string(), dir.names().back()) << "after line " << i;
    }
    // Without this step, rotations within the same second would append to the same file, as the
    // next test shows.
    clk.advance(std::chrono::seconds(1));  // a new second for every possible file
  }
  ASSERT_FALSE(log->Close());
  auto names = dir.names();
  ASSERT_GT(names.size(), 3u);
  int seen = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string content = dir.read(names[k]);
    auto lines = splitLines(content);
    // The last crossing line can open a new file that receives nothing before Close.
    if (k + 1 == names.size() && lines.empty()) break;  // opened by the last crossing line
    ASSERT_FALSE(lines.empty()) << names[k];
    for (const auto& line : lines) {
      // seen runs across files, so the lines must continue in order from one file to the next.
      EXPECT_NE(line.find("\"i\":\"" + std::to_string(seen++) + "\""), std::string::npos);
    }
    if (k + 1 < names.size()) {
      // A finished file exceeds the limit only because of its last line.
      EXPECT_GT(content.size(), 300u) << names[k];
      EXPECT_LE(content.size() - lines.back().size(), 300u) << names[k];
    }
  }
  EXPECT_EQ(seen, 20);
}

// A 50-byte limit is smaller than any line, so each write rotates, but the stamp never changes, so
// all five land in one file.
TEST(Rotation, TwoRotationsInOneSecondAppendToOneFile) {
  scratchDir dir;
  fakeClock clk(testing::sampleTime());
  LoggerPtr log = fileLogger(dir, clk, {.MaxFilesToKeep = 100, .MaxSizeInBytes = 50});
  for (int i = 0; i < 5; ++i) log->Inf().Num("i", i).Write();  // every line rotates
  ASSERT_FALSE(log->Close());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"app.2026-08-26T16-11-00.jsonl"}));
  EXPECT_EQ(splitLines(dir.read("app.2026-08-26T16-11-00.jsonl")).size(), 5u);
}

// Eight threads race across midnight, yet only one file is opened for the new day. It holds 8 × 50
// = 400 lines plus the later line, 401 in all.
TEST(Rotation, DailyRotatesOnceAtMidnightUnderRacingWriters) {
  scratchDir dir;
  // 2026-08-26 23:59:59.500 UTC
  fakeClock clk(std::chrono::system_clock::time_point(std::chrono::milliseconds(1787788799500LL)));
  LoggerPtr log = fileLogger(dir, clk, {.MaxFilesToKeep = 100, .RotateDaily = true});
  log->Inf().Str("day", "1").Write();
  ASSERT_FALSE(log->Flush());
  clk.advance(std::chrono::seconds(1));  // 2026-08-27 00:00:00.500
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([&log] {
      for (int i = 0; i < 50; ++i) log->Inf().Str("day", "2").Write();
    });
  }
  for (auto& t : ts) t.join();
  clk.advance(std::chrono::seconds(5));
  log->Inf().Str("day", "2").Write();  // same day, later second: no rotation
  ASSERT_FALSE(log->Close());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"app.2026-08-26T23-59-59.jsonl", "app.2026-08-27T00-00-00.jsonl"}));
  EXPECT_EQ(splitLines(dir.read("app.2026-08-26T23-59-59.jsonl")).size(), 1u);
  EXPECT_EQ(splitLines(dir.read("app.2026-08-27T00-00-00.jsonl")).size(), 401u);
}

// With no size limit and no daily flag, even 30 hours do not rotate.
TEST(Rotation, NoDailyRotationWithoutTheFlag) {
  scratchDir dir;
  fakeClock clk(std::chrono::system_clock::time_point(std::chrono::milliseconds(1787788799500LL)));
  LoggerPtr log = fileLogger(dir, clk, {.MaxFilesToKeep = 100});
  log->Inf().Write();
  clk.advance(std::chrono::hours(30));
  log->Inf().Write();
  ASSERT_FALSE(log->Close());
  EXPECT_EQ(dir.names().size(), 1u);
}

// The directory would sit under a regular file, so it cannot be created. New still succeeds
// because the directory is made on first write, and the failure only shows in Close.
TEST(Rotation, UnwritableDirectoryEndsInCloseError) {
  scratchDir dir;
  dir.put("blocker", "x");
  fakeClock clk(testing::sampleTime());
  FileOptions fo;
  fo.LogDir = dir.file("blocker/sub");
  auto l = New("app", {OptDestination(DstFile), OptFileOptions(fo), OptClock(clk.clock())});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Write();
  EXPECT_TRUE((*l)->Close());
}

// The single-file path also gets the stamp inserted before its extension.
TEST(Rotation, SingleFileDestination) {
  scratchDir dir;
  fakeClock clk(testing::sampleTime());
  auto l = New("app", {OptDestination(DstSingleFile), OptSingleFile(dir.file("one.jsonl")), OptClock(clk.clock())});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Str("k", "v").Write();
  ASSERT_FALSE((*l)->Close());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"one.2026-08-26T16-11-00.jsonl"}));
}

// A member is named prefix, a stamp and the extension, optionally followed by .gz. The bare link
// name, other middle parts, .tmp names and other prefixes or extensions are not members.
TEST(Rotation, FamilyMembership) {
  fileFamily fam("/logs/qz-setup.jsonl");
  EXPECT_EQ(fam.prefix, "qz-setup");
  EXPECT_EQ(fam.ext, ".jsonl");
  struct {
    const char* name;
    bool member;
  } cases[] = {
      {"qz-setup.2026-08-26T16-11-00.jsonl", true},
      {"qz-setup.2026-08-26T16-11-00.jsonl.gz", true},
      {"qz-setup.2026-08-26T16-11-00.jsonl.gz.tmp", false},
      {"qz-setup.jsonl", false},
      {"qz-setup.error.jsonl", false},
      {"other.2026-01-01T00-00-00.jsonl", false},
      {"qz-setup-2026.jsonl", false},
      {"qz-setup.2026-08-26T16-11-00.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fam.member(c.name), c.member) << c.name;
  // With no extension, ext is empty and a member is just the prefix and the stamp.
  fileFamily bare("noext");
  EXPECT_EQ(bare.prefix, "noext");
  EXPECT_EQ(bare.ext, "");
  EXPECT_TRUE(bare.member("noext.2026-01-01T00-00-00"));
}

}  // namespace
}  // namespace qz::loglib
