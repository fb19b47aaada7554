/*
 * Checks which files of one log family a cleaner pass deletes or compresses: by count, by total
 * bytes and by age, and how empty files, signed pieces and the live piece are treated. runPass
 * lists the family members the way the file sink does, hands them to fileCleaner and waits on
 * backgroundTasks, because deletions and compression run there and the directory may only be
 * inspected afterwards. One test reaches the same pass through a real logger. readRetentionEntry,
 * began and tryGzipFile are also checked on their own. Names come from stampName, so sorting by
 * name sorts by hour.
 */
#include "loglib/cleaner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "loglib/helpers.h"

namespace qz::loglib {
namespace {

using testing::fakeClock;
using testing::scratchDir;
namespace fs = std::filesystem;

// Builds a family name stamped with the given hour and minute on one fixed day; hour 4 gives a
// name ending in T04-00-00.jsonl.
std::string stampName(const std::string& prefix, int hour, int minute = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s.2026-08-26T%02d-%02d-00.jsonl", prefix.c_str(), hour, minute);
  return buf;
}

// One pass the way the file sink runs it: the family, oldest first.
void runPass(const scratchDir& dir, cleanerSettings cs, const std::string& base = "qz-setup.jsonl") {
  // Membership comes from the base name. The error file, other prefixes, the base file itself and
  // .gz.tmp leftovers are not members, as ForeignErrorAndLinkFilesAreLeftAlone shows.
  fileFamily fam(dir.file(base));
  std::vector<familyFile> files;
  for (const auto& de : fs::directory_iterator(dir.path())) {
    const std::string name = de.path().filename().string();
    if (de.is_regular_file() && fam.member(name)) {
      files.push_back({name, static_cast<std::int64_t>(de.file_size()), de.last_write_time()});
    }
  }
  // Set here so that callers only give the limits they test.
  cs.logDir = dir.str();
  backgroundTasks tasks;
  fileCleaner(cs, dir.file(base), files, tasks);
  // Without waiting, the checks could run before the queued deletions and compressions finish.
  tasks.Wait();
}

TEST(Cleaner, InstallerSettingsSeventhFileDeletesTheOldest) {
  scratchDir dir;
  for (int h = 1; h <= 6; ++h) dir.put(stampName("qz-setup", h), "{\"time\":\"x\"}\n");
  // The seventh run: a new file and its first pass.
  fakeClock clk(testing::sampleTime());  // 16:11, after every file above
  auto l = New("qz-setup", {OptDestination(DstFile), OptSeverity(SeverityInfo),
                            OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 5, .MaxSizeInBytes = 5242880}),
                            OptClock(clk.clock())});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Svc("installer").Write();
  ASSERT_FALSE((*l)->Close());
  // Six older files against a limit of five, with the new file not counted, give one deletion:
  // hour 1, the oldest.
  std::vector<std::string> want;
  for (int h = 2; h <= 6; ++h) want.push_back(stampName("qz-setup", h));
  want.push_back("qz-setup.2026-08-26T16-11-00.jsonl");
  EXPECT_EQ(dir.names(), want);
}

TEST(Cleaner, ForeignErrorAndLinkFilesAreLeftAlone) {
  scratchDir dir;
  dir.put("qz-setup.error.jsonl", "e\n");
  dir.put("other.2026-01-01T00-00-00.jsonl", "o\n");
  dir.put("qz-setup.jsonl", "not a link here\n");
  dir.put("qz-setup.2026-08-26T01-00-00.jsonl.gz.tmp", "t\n");
  dir.put(stampName("qz-setup", 1), "a\n");
  dir.put(stampName("qz-setup", 2), "b\n");
  // A limit of zero still leaves the newest member. Only hour 1 is deleted, and every non-member
  // survives.
  runPass(dir, {.maxFilesToKeep = 0});
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"other.2026-01-01T00-00-00.jsonl", "qz-setup.2026-08-26T01-00-00.jsonl.gz.tmp",
                                      stampName("qz-setup", 2), "qz-setup.error.jsonl", "qz-setup.jsonl"}));
}

TEST(Cleaner, EmptyFilesAreProtectedButCounted) {
  scratchDir dir;
  dir.put(stampName("qz-setup", 1), "");
  dir.put(stampName("qz-setup", 2), "b\n");
  dir.put(stampName("qz-setup", 3), "c\n");
  dir.put(stampName("qz-setup", 4), "d\n");
  runPass(dir, {.maxFilesToKeep = 1});  // excess 2: the empty oldest is skipped
  // Hours 2 and 3 go. The empty file still counts toward the limit, so skipping it does not add a
  // third deletion.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 1), stampName("qz-setup", 4)}));
}

TEST(Cleaner, TotalBytesBudget) {
  scratchDir dir;
  for (int h = 1; h <= 4; ++h) dir.put(stampName("qz-setup", h), std::string(99, 'x') + "\n");
  // Four 100-byte files total 400. Deleting from the oldest gives 300, then 200, the first total
  // within 250, so hours 3 and 4 stay; the newest file counts toward the bytes.
  runPass(dir, {.maxFilesToKeep = 100, .maxTotalBytes = 250});
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 3), stampName("qz-setup", 4)}));
}

TEST(Cleaner, AgeLimitUsesTheSuccessorsStart) {
  scratchDir dir;
  // now is 16:11; successors began at 14:00 (2h+ ago) and 16:00 (11 min ago).
  dir.put(stampName("qz-setup", 12), "a\n");
  dir.put(stampName("qz-setup", 14), "b\n");
  dir.put(stampName("qz-setup", 16), "c\n");
  // Only hour 12 goes: measured from its successor's start it is over two hours old, against a
  // one-hour limit.
  runPass(dir, {.maxFilesToKeep = 100, .maxAge = std::chrono::hours(1), .now = testing::sampleTime()});
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 14), stampName("qz-setup", 16)}));
  // The last file has no successor and is never deleted by age.
  runPass(dir, {.maxFilesToKeep = 100, .maxAge = std::chrono::milliseconds(1),
                .now = testing::sampleTime() + std::chrono::hours(100)});
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 16)}));
}

// Reads a whole gzip file. The loop stops at end of file or on a read error, and a file that
// cannot be opened gives a marker that no test content equals.
std::string gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<unreadable>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(gz);
  return out;
}

TEST(Cleaner, GzipReplacesClosedFiles) {
  scratchDir dir;
  const std::string content = "{\"time\":\"2026-08-26 01:00:00.000\",\"level\":\"info\"}\n";
  dir.put(stampName("qz-setup", 1), content);
  dir.put(stampName("qz-setup", 2), content);
  runPass(dir, {.maxFilesToKeep = 5, .gzipOnRotation = true});
  // The older file is replaced by its .gz, and the newest is left uncompressed.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 1) + ".gz", stampName("qz-setup", 2)}));
  EXPECT_EQ(gunzip(dir.file(stampName("qz-setup", 1) + ".gz")), content);
  // The compressed file stays a family member whose first line can be read.
  retentionEntry e = readRetentionEntry(dir.str(), stampName("qz-setup", 1) + ".gz", 10);
  // A .gz that decodes reads as non-empty, unlike the undecodable broken.gz in ReadRetentionEntry.
  EXPECT_FALSE(e.empty);
}

TEST(Cleaner, ConcurrentCompressionsOfOneFileKeepItWhole) {
  scratchDir dir;
  std::string content;
  // Lines keep being added until the content passes a million bytes.
  for (int i = 0; content.size() < 1000000; ++i) content += "{\"i\":\"" + std::to_string(i * 7919 % 100003) + "\"}\n";
  dir.put("x.jsonl", content);
  std::vector<std::thread> ts;
  // Six threads compress the same file at once. They are joined before the test ends, so dir
  // outlives every reference to it.
  for (int t = 0; t < 6; ++t) ts.emplace_back([&dir] { tryGzipFile(dir.file("x.jsonl")); });
  for (auto& t : ts) t.join();
  // There is exactly one result: no original, temporary file or second archive is left.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"x.jsonl.gz"}));
  EXPECT_EQ(gunzip(dir.file("x.jsonl.gz")), content);
}

TEST(Cleaner, TryGzipFileOnMissingFileLeavesNothing) {
  scratchDir dir;
  tryGzipFile(dir.file("missing.jsonl"));
  // A missing source leaves no .gz or temporary file behind.
  EXPECT_TRUE(dir.names().empty());
}

// Builds a first line carrying a chain version, an init marker, an id, a sequence and a start
// time, which readRetentionEntry reads back.
std::string soaLine(const std::string& chain, int seq, const std::string& time) {
  return "{\"time\":\"" + time + "\",\"chain_v\":\"1\",\"chain_init\":\"1\",\"chain_id\":\"" + chain +
         "\",\"chain_seq\":\"" + std::to_string(seq) + "\"}\n";
}

TEST(Cleaner, SignedPiecesSortBySequenceAndLivePieceIsKept) {
  scratchDir dir;
  // Names order the pieces 2, 1, 0; their sequence orders them 0, 1, 2.
  dir.put(stampName("qz-setup", 1), soaLine("c1", 2, "2026-08-26 03:00:00.000"));
  dir.put(stampName("qz-setup", 2), soaLine("c1", 1, "2026-08-26 02:00:00.000"));
  dir.put(stampName("qz-setup", 3), soaLine("c1", 0, "2026-08-26 01:00:00.000"));
  dir.put(stampName("qz-setup", 4), "plain\n");
  runPass(dir, {.maxFilesToKeep = 2});  // excess 1: piece 0 goes
  // Hour 4 is the newest and the limit leaves it out. Of the three signed files, sequence 0 in
  // hour 3 is the oldest and goes.
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{stampName("qz-setup", 1), stampName("qz-setup", 2), stampName("qz-setup", 4)}));
  // The piece the signer is writing now is never deleted or compressed.
  runPass(dir, {.maxFilesToKeep = 0, .gzipOnRotation = true, .livePiece = std::make_pair(std::string("c1"), 1ull)});
  // The live piece is c1 sequence 1, in hour 2. With a limit of zero, hour 1 (sequence 2) is
  // deleted, hour 2 stays as live and hour 4 as newest, and neither is compressed.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{stampName("qz-setup", 2), stampName("qz-setup", 4)}));
}

// Passes run unordered: a listing may name files that another pass has
// deleted since. Those count as deleted already; read as unsigned files they
// would sort after the chain (by their names' times) and the deletions they
// stand for would fall on newer pieces that must stay.
TEST(Cleaner, FilesGoneSinceTheListingCountAsDeleted) {
  scratchDir dir;
  // Pieces with sequences 0, 3, 4 and 5 exist in hours 1, 4, 5 and 6; hours 2 and 3 are absent.
  for (int seq : {0, 3, 4, 5}) {
    char time[64];
    std::snprintf(time, sizeof time, "2026-08-26 %02d:00:00.000", seq + 1);
    dir.put(stampName("qz-setup", seq + 1), soaLine("c1", seq, time));
  }
  std::vector<familyFile> listing;
  // The listing names six files, though only four exist.
  for (int h = 1; h <= 6; ++h) listing.push_back({stampName("qz-setup", h), 100, {}});  // 2 and 3 are gone
  const auto before = dir.names();
  backgroundTasks tasks;
  // Six listed files, five counted with the live piece left out, against three kept give an excess
  // of two. The two vanished names make up that excess, so nothing present is deleted.
  fileCleaner({.logDir = dir.str(), .maxFilesToKeep = 3, .livePiece = std::make_pair(std::string("c1"), 5ull)},
              dir.file("qz-setup.jsonl"), listing, tasks);
  tasks.Wait();
  EXPECT_EQ(dir.names(), before) << "four files are left: three kept and the current one";
}

TEST(Cleaner, ReadRetentionEntry) {
  scratchDir dir;
  dir.put("signed", soaLine("abc", 7, "2026-08-26 01:02:03.004") + "next\n");
  dir.put("unsigned", "{\"time\":\"x\"}\n");
  // The sequence field becomes "x1", which is not a number, so the file reads as unsigned.
  dir.put("badseq", soaLine("abc", 1, "t").replace(soaLine("abc", 1, "t").find("\"1\"}"), 3, "\"x1\""));
  dir.put("empty", "");
  dir.put("broken.gz", "not gzip at all");
  // A single 70000-byte line with no newline.
  dir.put("long", std::string(70000, 'a'));
  retentionEntry s = readRetentionEntry(dir.str(), "signed", 1);
  EXPECT_TRUE(s.isSigned);
  EXPECT_EQ(s.chainID, "abc");
  EXPECT_EQ(s.seq, 7u);
  EXPECT_EQ(s.start, "2026-08-26 01:02:03.004");
  EXPECT_FALSE(readRetentionEntry(dir.str(), "unsigned", 1).isSigned);
  EXPECT_FALSE(readRetentionEntry(dir.str(), "badseq", 1).isSigned);
  EXPECT_TRUE(readRetentionEntry(dir.str(), "empty", 0).empty);
  // A .gz that cannot be decoded reads as empty.
  EXPECT_TRUE(readRetentionEntry(dir.str(), "broken.gz", 15).empty);
  EXPECT_FALSE(readRetentionEntry(dir.str(), "long", 70000).empty);
  retentionEntry missing = readRetentionEntry(dir.str(), "missing", 3);
  EXPECT_EQ(missing.name, "missing");
  // A missing file keeps its name and is not marked empty.
  EXPECT_FALSE(missing.empty);
}

TEST(Cleaner, BeganPrefersTheSignedStart) {
  retentionEntry e{.name = "qz-setup.2026-08-26T16-11-00.jsonl"};
  // Unsigned, the start comes from the name: the sample time's second, without its .123
  // milliseconds.
  EXPECT_EQ(began(e, false), std::chrono::system_clock::time_point(std::chrono::seconds(1787760660)));
  e.isSigned = true;
  e.start = "2026-08-26 16:11:00.123";
  // Signed, the start line is used, so the milliseconds match sampleTime exactly.
  EXPECT_EQ(began(e, false), testing::sampleTime());
  e.start = "garbage";
  // An unparsable start falls back to the name's time.
  EXPECT_EQ(began(e, false), std::chrono::system_clock::time_point(std::chrono::seconds(1787760660)));
  // With neither a signed start nor a stamped name, there is no time.
  EXPECT_FALSE(began(retentionEntry{.name = "x.jsonl"}, false).has_value());
}

}  // namespace
}  // namespace qz::loglib
