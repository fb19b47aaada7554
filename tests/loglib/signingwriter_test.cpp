// Chain-signed lines: the SOA line and every mac computed independently
// here (libgcrypt's digest interface in HMAC mode), pieces across size
// rotations, per-file keys, anchors, and signing under concurrent writers,
// rotations and clean-up passes.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "loglib/chainverify.h"
#include "loglib/cleaner.h"
#include "loglib/signingwriter.h"
#include "loglib/sinks.h"
#include "loglib/helpers.h"
#include "utilz/crypto.h"

namespace qz::loglib {
namespace {

using namespace qz::loglib::testing;
using namespace std::chrono_literals;

std::string hex(std::string_view raw) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// HMAC-SHA-256 through gcry_md in HMAC mode: a second road to the value,
// not the code under test.
std::string testHMAC(std::string_view key, std::string_view data) {
  qz::utilz::EnsureCrypto();
  gcry_md_hd_t h = nullptr;
  EXPECT_EQ(gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC), 0u);
  const std::string k = key.empty() ? std::string(1, '\0') : std::string(key);
  EXPECT_EQ(gcry_md_setkey(h, k.data(), k.size()), 0u);
  gcry_md_write(h, data.data(), data.size());
  std::string out(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
  gcry_md_close(h);
  return out;
}

const std::string zeros(32, '\0');

struct signedLine {
  std::string signable;
  std::string mac;  // hex
};

signedLine split(const std::string& line) {
  EXPECT_GE(line.size(), 74u) << line;
  if (line.size() < 74) return {};
  EXPECT_EQ(line.substr(line.size() - 74, 8), ",\"mac\":\"") << line;
  EXPECT_EQ(line.substr(line.size() - 2), "\"}") << line;
  return {line.substr(0, line.size() - 74), line.substr(line.size() - 66, 64)};
}

std::vector<std::string> linesOf(const std::string& data) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) nl = data.size();
    out.push_back(data.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// The log files of a directory (not the link, not a file just begun and
// still empty), by name.
std::vector<std::string> logFiles(const scratchDir& dir) {
  std::vector<std::string> out;
  for (const auto& n : dir.names()) {
    if (n.find('T') != std::string::npos && n.size() > 6 && n.substr(n.size() - 6) == ".jsonl" &&
        std::filesystem::file_size(dir.path() / n) > 0) {
      out.push_back(n);
    }
  }
  return out;
}

std::vector<std::string> paths(const scratchDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(dir.file(n));
  return out;
}

TEST(Signing, FirstFileOpensWithTheSOALineAndEntriesKeepTheirBytes) {
  scratchDir dir;
  fakeClock clk(sampleTime());
  auto l = New("app", {OptDestination(DstFile), OptClock(clk.clock()), OptChainSecret("s3cret"),
                       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 5})});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  LoggerPtr log = *l;
  EXPECT_TRUE(log->ChainSignatureActive());
  log->Inf().Fn("x").Str("k", "a\"b<'\t").Write();
  ASSERT_FALSE(log->Close());
  EXPECT_FALSE(log->ChainSignatureActive());

  const auto files = logFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  const auto lines = linesOf(dir.read(files[0]));
  ASSERT_EQ(lines.size(), 2u);
  const std::string id = rawField(lines[0], "chain_id");
  ASSERT_EQ(id.size(), 32u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  const std::string soaText = "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"info\",\"service\":\"app\","
                              "\"chain_init\":\"1\",\"chain_v\":\"2\",\"chain_id\":\"" + id + "\",\"chain_seq\":\"0\"";
  const std::string soaMac = testHMAC("s3cret", soaText + zeros);
  EXPECT_EQ(lines[0], soaText + ",\"mac\":\"" + hex(soaMac) + "\"}");
  EXPECT_EQ(lines[0].find("prev_mac"), std::string::npos);

  // The entry's own bytes stay as they are; mac is appended as the last member.
  const std::string entryText = "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"info\",\"service\":\"app\","
                                "\"fn\":\"x\",\"k\":\"a\\\"b\\u003c\\u0027\\t\"";
  EXPECT_EQ(lines[1], entryText + ",\"mac\":\"" + hex(testHMAC("s3cret", entryText + soaMac)) + "\"}");
}

// Writes n entries of about 150 bytes, one second apart, each flushed so
// that every rotation lands at a known line.
void writeEntries(LoggerPtr& log, fakeClock& clk, int from, int n) {
  for (int i = from; i < from + n; ++i) {
    clk.advance(1s);
    std::string fn = "e";
    fn += std::to_string(i);  // not "e" + ...: GCC 12 warns falsely on that inlined
    log->Inf().Fn(fn).Str("pad", std::string(80, 'p')).Write();
    ASSERT_FALSE(log->Flush());
  }
}

TEST(Signing, SizeRotationLinksThePiecesAndKeepsTheTriggeringLineInTheOldFile) {
  scratchDir dir;
  fakeClock clk(sampleTime());
  std::mutex mu;
  std::vector<ChainAnchor> anchors;
  auto l = New("app", {OptDestination(DstFile), OptClock(clk.clock()), OptChainSecret("k"),
                       OptChainAnchorSink([&](const ChainAnchor& a) {
                         std::lock_guard lock(mu);
                         anchors.push_back(a);
                       }),
                       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 50, .MaxSizeInBytes = 1000})});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  LoggerPtr log = *l;
  writeEntries(log, clk, 0, 6);
  const auto files = logFiles(dir);
  ASSERT_EQ(files.size(), 2u);
  const auto first = linesOf(dir.read(files[0]));
  const auto second = linesOf(dir.read(files[1]));
  // The line that crossed the limit ends the old file; the next entry
  // follows the new file's SOA line.
  EXPECT_GT(dir.read(files[0]).size(), 1000u);
  EXPECT_LE(dir.read(files[0]).size() - first.back().size() - 1, 1000u);
  const std::string lastFn = rawField(first.back(), "fn");
  ASSERT_EQ(lastFn.substr(0, 1), "e");
  const int last = std::stoi(lastFn.substr(1));
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(rawField(second[1], "fn"), std::string("e") + std::to_string(last + 1));

  EXPECT_EQ(rawField(second[0], "chain_seq"), "1");
  EXPECT_EQ(rawField(second[0], "chain_id"), rawField(first[0], "chain_id"));
  EXPECT_EQ(rawField(second[0], "prev_mac"), split(first.back()).mac);
  const signedLine soa = split(second[0]);
  EXPECT_EQ(soa.mac, hex(testHMAC("k", soa.signable + zeros)));

  // One final anchor for the finished piece, with the SOA line counted.
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_TRUE(anchors[0].Final);
    EXPECT_EQ(anchors[0].Seq, 0u);
    EXPECT_EQ(anchors[0].LineCount, first.size());
    EXPECT_EQ(anchors[0].ChainMAC, split(first.back()).mac);
    EXPECT_EQ(anchors[0].ChainID, rawField(first[0], "chain_id"));
    EXPECT_LE(anchors[0].First, anchors[0].Last);
  }
  // Close delivers the final anchor of the current piece, a second Close nothing.
  ASSERT_FALSE(log->Close());
  ASSERT_FALSE(log->Close());
  const auto second2 = linesOf(dir.read(files[1]));
  std::lock_guard lock(mu);
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_TRUE(anchors[1].Final);
  EXPECT_EQ(anchors[1].Seq, 1u);
  EXPECT_EQ(anchors[1].LineCount, second2.size());
  EXPECT_EQ(anchors[1].ChainMAC, split(second2.back()).mac);

  chainKeys keys;
  keys.secret = "k";
  verifyReport r = VerifyChainFiles(paths(dir, files), keys, false);
  EXPECT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
  EXPECT_EQ(r.pieces, 2u);
}

TEST(Signing, PerFileKeySourceThatGivesNothingKeepsThePreviousKey) {
  scratchDir dir;
  fakeClock clk(sampleTime());
  std::mutex mu;
  std::vector<std::uint64_t> asked;
  auto keyFor = [&](const std::string&, std::uint64_t seq) -> std::string {
    std::lock_guard lock(mu);
    asked.push_back(seq);
    if (seq == 0) return "key-zero";
    if (seq == 2) return "key-two";
    return "";
  };
  auto l = New("app", {OptDestination(DstFile), OptClock(clk.clock()), OptChainKeyForFile(keyFor),
                       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 50, .MaxSizeInBytes = 600})});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  LoggerPtr log = *l;
  writeEntries(log, clk, 0, 12);
  ASSERT_FALSE(log->Close());
  const auto files = logFiles(dir);
  ASSERT_GE(files.size(), 3u);
  const signedLine soa1 = split(linesOf(dir.read(files[1]))[0]);
  EXPECT_EQ(soa1.mac, hex(testHMAC("key-zero", soa1.signable + zeros)));
  const signedLine soa2 = split(linesOf(dir.read(files[2]))[0]);
  EXPECT_EQ(soa2.mac, hex(testHMAC("key-two", soa2.signable + zeros)));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(std::vector<std::uint64_t>(asked.begin(), asked.begin() + 3), (std::vector<std::uint64_t>{0, 1, 2}));
  }

  // The reader's rule is the same: a piece without a key of its own uses
  // the key of the piece before.
  chainKeys keys;
  keys.perPiece = {{{"", 0}, "key-zero"}, {{"", 2}, "key-two"}};
  verifyReport r = VerifyChainFiles(paths(dir, files), keys, false);
  EXPECT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
  keys.perPiece = {{{"", 0}, "key-zero"}};
  r = VerifyChainFiles(paths(dir, files), keys, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->file, dir.file(files[2]));
  EXPECT_EQ(r.failure->line, 1u);
}

// Destinations other than files: one piece on the caller's sink, JSON
// lines even where the unsigned form would be the console's.
TEST(Signing, RawAndCustomWritersCarryOneSignedPiece) {
  for (Destination d : {DstRawWriter, DstIOWriter}) {
    auto w = std::make_shared<memWriter>();
    auto l = New("app", {OptDestination(d), OptIOWriter(w), OptChainSecret("")});
    ASSERT_TRUE(l.ok()) << l.error().Message();
    LoggerPtr log = *l;
    // The SOA line is written during configuration, before any entry.
    ASSERT_EQ(w->lines().size(), 1u) << d;
    EXPECT_EQ(rawField(w->lines()[0], "chain_seq"), "0");
    log->Wrn().Fn("one").Write();
    log->Inf().Fn("two").Write();
    ASSERT_FALSE(log->Close());
    EXPECT_EQ(w->closes(), 1) << d;
    scratchDir dir;
    dir.put("x.jsonl", w->data());
    chainKeys keys;
    keys.secret = "";
    verifyReport r = VerifyChainFiles({dir.file("x.jsonl")}, keys, false);
    EXPECT_FALSE(r.failure) << d << " " << r.failure->reason;
    EXPECT_EQ(r.lines, 3u) << d;
  }
}

TEST(Signing, EveryReconfigurationStartsANewChain) {
  auto w = std::make_shared<memWriter>();
  auto l = New("app", {OptDestination(DstRawWriter), OptIOWriter(w), OptChainSecret("k")});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  ASSERT_FALSE(log->Reconfigure({OptIOWriter(w)}));
  const auto lines = w->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(rawField(lines[0], "chain_id"), rawField(lines[1], "chain_id"));
  EXPECT_EQ(rawField(lines[1], "chain_seq"), "0");
}

TEST(Signing, RequestAnchorThroughTheLogger) {
  auto w = std::make_shared<memWriter>();
  std::vector<ChainAnchor> anchors;
  auto l = New("app", {OptDestination(DstRawWriter), OptIOWriter(w), OptChainSecret("k"),
                       OptChainAnchorSink([&](const ChainAnchor& a) { anchors.push_back(a); })});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  log->Inf().Fn("one").Write();
  ASSERT_FALSE(log->Flush());
  log->RequestAnchor();
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_FALSE(anchors[0].Final);
  EXPECT_EQ(anchors[0].LineCount, 2u);
  EXPECT_EQ(anchors[0].ChainMAC, split(w->lines()[1]).mac);
  log->RequestAnchor();
  EXPECT_EQ(anchors.size(), 1u);
  ASSERT_FALSE(log->Close());
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_TRUE(anchors[1].Final);
  EXPECT_EQ(anchors[1].LineCount, 2u);
  log->RequestAnchor();
  EXPECT_EQ(anchors.size(), 2u);
  // Without a receiver nothing is built or delivered, and nothing breaks.
  auto quiet = New("app", {OptDestination(DstRawWriter), OptIOWriter(w), OptChainSecret("k")});
  ASSERT_TRUE(quiet.ok());
  (*quiet)->RequestAnchor();
  ASSERT_FALSE((*quiet)->Close());
}

TEST(Signing, SingleFileAndDiscardDoNotSign) {
  scratchDir dir;
  auto l = New("app", {OptDestination(DstSingleFile), OptSingleFile(dir.file("one.jsonl")), OptChainSecret("k")});
  ASSERT_TRUE(l.ok());
  EXPECT_FALSE((*l)->ChainSignatureActive());
  auto d = New("app", {OptDestination(DstDiscard), OptChainSecret("k")});
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE((*d)->ChainSignatureActive());
}

// The signer on its own: short lines pass unsigned, requested anchors
// only when lines were added, and nothing after Close.
TEST(Signing, ShortLinesRequestedAnchorsAndClose) {
  auto w = std::make_shared<memWriter>();
  std::vector<ChainAnchor> anchors;
  signingWriterConfig cfg;
  cfg.inner = newRawSink(w);
  cfg.secret = "k";
  cfg.serviceName = "svc";
  cfg.anchorSink = [&](const ChainAnchor& a) { anchors.push_back(a); };
  signingWriter s(std::move(cfg));
  s.writeSOAToInner();
  s.RequestAnchor();
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_FALSE(anchors[0].Final);
  EXPECT_EQ(anchors[0].LineCount, 1u);
  s.RequestAnchor();  // nothing new since
  EXPECT_EQ(anchors.size(), 1u);
  ASSERT_FALSE(s.WriteLine(SeverityInfo, "\n"));
  ASSERT_FALSE(s.WriteLine(SeverityInfo, "{\"a\":\"b\"}\n"));
  s.RequestAnchor();
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[1].LineCount, 2u);  // the SOA line and the one signed line
  const auto lines = linesOf(w->data());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(anchors[1].ChainMAC, split(lines[2]).mac);
  EXPECT_EQ(split(lines[2]).mac, hex(testHMAC("k", "{\"a\":\"b\"" + unhex(split(lines[0]).mac))));
  ASSERT_FALSE(s.Close());
  ASSERT_EQ(anchors.size(), 3u);
  EXPECT_TRUE(anchors[2].Final);
  ASSERT_FALSE(s.Close());
  s.RequestAnchor();
  EXPECT_EQ(anchors.size(), 3u);
  EXPECT_EQ(w->closes(), 1);
}

// A sink that refuses writes while told to.
class failingSink final : public Sink {
 public:
  qz::Error WriteLine(Severity, std::string_view line) override {
    if (fail.load()) return qz::NewError("disk full");
    data.append(line);
    return {};
  }
  std::atomic<bool> fail{false};
  std::string data;
};

// A failed write loses its line but the chain moves on, so a reader sees
// the break; a failed SOA line after a rotation still starts the piece.
TEST(Signing, WriteErrorsAdvanceTheChain) {
  auto sink = std::make_shared<failingSink>();
  std::vector<ChainAnchor> anchors;
  signingWriterConfig cfg;
  cfg.inner = sink;
  cfg.secret = "k";
  cfg.serviceName = "svc";
  cfg.anchorSink = [&](const ChainAnchor& a) { anchors.push_back(a); };
  signingWriter s(std::move(cfg));
  s.writeSOAToInner();
  ASSERT_FALSE(s.WriteLine(SeverityInfo, "{\"n\":\"1\"}\n"));
  s.markRotated();
  sink->fail = true;
  qz::Error err = s.WriteLine(SeverityInfo, "{\"n\":\"2\"}\n");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "disk full");
  EXPECT_EQ(s.position().second, 1u);
  ASSERT_EQ(anchors.size(), 1u);  // the finished piece, delivered despite the error
  EXPECT_EQ(anchors[0].LineCount, 2u);
  sink->fail = false;
  ASSERT_FALSE(s.WriteLine(SeverityInfo, "{\"n\":\"3\"}\n"));
  ASSERT_FALSE(s.Close());
  const auto lines = linesOf(sink->data);
  ASSERT_EQ(lines.size(), 3u);  // SOA, n=1, n=3: the new piece's SOA line never arrived
  scratchDir dir;
  dir.put("x.jsonl", sink->data);
  chainKeys keys;
  keys.secret = "k";
  verifyReport r = VerifyChainFiles({dir.file("x.jsonl")}, keys, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->line, 3u);
}

TEST(Signing, ChainIDFallsBackToTheServiceNameAndTheClock) {
  const auto t = sampleTime();
  const std::string id = newChainID("svc", [](void*, std::size_t) { return false; }, t);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::string digest(32, '\0');
  const std::string text = std::string("svc") + std::to_string(ns);
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), text.data(), text.size());
  EXPECT_EQ(id, hex(digest.substr(0, 16)));
  const std::string a = newChainID("svc", qz::utilz::RandomBytes, t);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, newChainID("svc", qz::utilz::RandomBytes, t));
}

// With no link to follow and a foreign newer name in the directory, the
// piece being signed is kept by the signer's position alone.
TEST(Signing, CleanupKeepsTheLivePieceByPosition) {
  scratchDir dir;
  std::filesystem::create_directories(dir.path() / "app.jsonl" / "blocker");  // no link can be made
  dir.put("app.2099-01-01T00-00-00.jsonl", "unsigned\n");
  fakeClock clk(sampleTime());
  auto l = New("app", {OptDestination(DstFile), OptClock(clk.clock()), OptChainSecret("k"),
                       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 0, .MaxSizeInBytes = 600})});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  writeEntries(log, clk, 0, 15);
  ASSERT_FALSE(log->Flush());
  auto files = logFiles(dir);
  files.erase(std::remove(files.begin(), files.end(), "app.2099-01-01T00-00-00.jsonl"), files.end());
  // Passes ran after every rotation; what is left ends with the live piece.
  ASSERT_GE(files.size(), 1u);
  ASSERT_LE(files.size(), 2u);
  const auto live = linesOf(dir.read(files.back()));
  EXPECT_GE(std::stoi(rawField(live[0], "chain_seq")), 3);
  log->Inf().Fn("after").Write();
  ASSERT_FALSE(log->Close());
  files = logFiles(dir);
  files.erase(std::remove(files.begin(), files.end(), "app.2099-01-01T00-00-00.jsonl"), files.end());
  chainKeys keys;
  keys.secret = "k";
  verifyReport r = VerifyChainFiles(paths(dir, files), keys, false);
  EXPECT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
  EXPECT_EQ(r.notes.size(), 1u);  // the chain no longer starts at 0
}

// Four writers of 300 lines each into chain-signed 4000-byte files, keeping
// `keep` older files, with anchor requests and every rotation's clean-up
// pass at once. A second passes every 40 clock readings: many files, some
// rotations within one second (which append a new piece to the same file).
// Returns the files left once the logger and its last passes are gone.
std::vector<std::string> writeConcurrently(const scratchDir& dir, int keep, std::vector<LoggerOption> extra = {}) {
  std::atomic<int> calls{0};
  const auto start = sampleTime();
  Clock clock = [&calls, start] { return start + std::chrono::seconds(calls.fetch_add(1) / 40); };
  std::vector<LoggerOption> opts{OptDestination(DstFile), OptChainSecret("k"), OptBufferSize(64), OptClock(clock),
                                 OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = keep, .MaxSizeInBytes = 4000})};
  opts.insert(opts.end(), extra.begin(), extra.end());
  {
    auto l = New("app", opts);
    EXPECT_TRUE(l.ok());
    if (!l.ok()) return {};
    LoggerPtr log = *l;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::string fn = "w";
        fn += std::to_string(t);
        for (int i = 0; i < 300; ++i) {
          log->Inf().Fn(fn).Num("i", i).Write();
          if (i % 50 == 0) log->RequestAnchor();
          (void)log->ChainSignatureActive();
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(log->Close());
  }  // the file sink waits for its last clean-up passes as it goes
  auto files = ChainLogFiles(dir.str());
  EXPECT_TRUE(files.ok());
  return files.ok() ? *files : std::vector<std::string>{};
}

void expectUnbroken(const std::vector<std::string>& files) {
  chainKeys keys;
  keys.secret = "k";
  verifyReport r = VerifyChainFiles(files, keys, true);
  EXPECT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
}

TEST(Signing, ConcurrentWritersRotationsAndCleanups) {
  scratchDir dir;
  std::atomic<int> anchors{0}, finals{0};
  // Every piece is kept, so the chain is checked from sequence 0.
  auto files = writeConcurrently(dir, 1000, {OptChainAnchorSink([&](const ChainAnchor& a) {
                                   anchors.fetch_add(1);
                                   if (a.Final) finals.fetch_add(1);
                                 })});
  expectUnbroken(files);
  EXPECT_GT(files.size(), 6u);
  EXPECT_GT(anchors.load(), 2);
  // Every finished piece was anchored: there were many rotations.
  EXPECT_GT(finals.load(), 10);
}

// Count retention under concurrent rotations: passes run unordered, each
// over its own listing, yet what remains is the newest part of the chain
// without a gap (only the oldest pieces go).
TEST(Signing, ConcurrentRotationsWithRetentionLeaveAnUnbrokenTail) {
  scratchDir dir;
  auto files = writeConcurrently(dir, 3);
  expectUnbroken(files);
  EXPECT_GE(files.size(), 2u);
}

}  // namespace
}  // namespace qz::loglib
