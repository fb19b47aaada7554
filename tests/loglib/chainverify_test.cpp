// The reader of chain-signed files: a chain written across several
// rotations verifies, and each kind of tampering is caught at its place.
#include "loglib/chainverify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "loglib/cleaner.h"
#include "loglib/helpers.h"
#include "logverify.h"

namespace qz::loglib {
namespace {

using namespace qz::loglib::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A chain of several files written by the library, kept as name and bytes.
struct chainSample {
  // Name and full content of each non-empty file, sorted by name as scratchDir::names returns
  // them. The tests treat index 0 as the head of the chain and higher indexes as later pieces.
  std::vector<std::pair<std::string, std::string>> files;  // by name
};

// Writes the sample chain once per process and gives every test the same bytes. Each test copies
// them into a scratch directory of its own, so tampering in one test never reaches another.
const chainSample& sample() {
  static const chainSample s = [] {
    chainSample out;
    // The directory lives only inside this lambda; once it is removed, the bytes kept in out are
    // all that remains.
    scratchDir dir;
    fakeClock clk(sampleTime());
    // A 700-byte size limit against 24 entries, each padded with 60 bytes, forces several
    // rotations. Keeping up to 100 files means no piece is deleted while the sample is written.
    auto l = New("app", {OptDestination(DstFile), OptClock(clk.clock()), OptChainSecret("k3y"),
                         OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 100, .MaxSizeInBytes = 700})});
    // On failure the sample stays empty, and the size check in AChainAcrossRotationsVerifies
    // reports it.
    if (!l.ok()) return out;
    LoggerPtr log = *l;
    for (int i = 0; i < 24; ++i) {
      // Moving the clock a second before each entry gives every entry, and every rotated file, a
      // later time than the one before.
      clk.advance(1s);
      log->Inf().Fn(std::string("e") + std::to_string(i)).Str("pad", std::string(60, 'p')).Write();
      (void)log->Flush();
    }
    (void)log->Close();
    // Empty files are left out, so every index used below names a file that has lines.
    for (const auto& n : dir.names()) {
      if (fs::file_size(dir.path() / n) > 0) out.files.emplace_back(n, dir.read(n));
    }
    return out;
  }();
  return s;
}

// Splits into lines that keep their '\n', so joinLines rebuilds the exact bytes. For example,
// "a\nb" gives "a\n" and "b", and an empty string gives no lines.
std::vector<std::string> splitLines(const std::string& data) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    // A last line without '\n' ends at the final byte, so a cut-off tail is kept as one line.
    if (nl == std::string::npos) nl = data.size() - 1;
    out.push_back(data.substr(pos, nl + 1 - pos));
    pos = nl + 1;
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Verifies the whole directory with the one secret. EXPECT is used rather than ASSERT so that this
// helper can return a report.
verifyReport verifyDir(const scratchDir& dir, const std::string& key) {
  chainKeys keys;
  keys.secret = key;
  auto files = ChainLogFiles(dir.str());
  EXPECT_TRUE(files.ok());
  return VerifyChainFiles(*files, keys, true);
}

TEST(ChainVerify, AChainAcrossRotationsVerifies) {
  const auto& s = sample();
  // At least five files are needed, because the tamper cases reach up to index 3 and one of them
  // removes a file.
  ASSERT_GE(s.files.size(), 5u);
  scratchDir dir;
  for (const auto& [n, d] : s.files) dir.put(n, d);
  verifyReport r = verifyDir(dir, "k3y");
  // The streamed message is built only when the assertion fails, so r.failure is read only when it
  // holds a value.
  ASSERT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
  EXPECT_EQ(r.chains, 1u);
  EXPECT_EQ(r.files, s.files.size());
  EXPECT_EQ(r.pieces, s.files.size());
  // There is one line per piece beyond the 24 entries; six files, for instance, give 30 lines.
  EXPECT_EQ(r.lines, 24u + s.files.size());
  EXPECT_TRUE(r.notes.empty());
  // Compressed by the clean-up pass, a piece still verifies.
  tryGzipFile(dir.file(s.files[1].first));
  // Without this check, a failed compression would leave the plain file, and the second run would
  // prove nothing about reading .gz pieces.
  ASSERT_TRUE(fs::exists(dir.path() / (s.files[1].first + ".gz")));
  r = verifyDir(dir, "k3y");
  ASSERT_FALSE(r.failure) << r.failure->file << ":" << r.failure->line << " " << r.failure->reason;
  EXPECT_EQ(r.files, s.files.size());
}

TEST(ChainVerify, TamperingIsCaughtWhereItHappened) {
  using files = std::vector<std::pair<std::string, std::string>>;
  struct tamperCase {
    const char* name;
    std::function<void(files&)> tamper;
    int file;            // index of the file named in the report
    // Lines count from 1: the third line is reported as 3.
    std::uint64_t line;  // 0: the file as a whole
    const char* reason;  // a part of the reason
  };
  const std::vector<tamperCase> cases = {
      {"flip one byte", [](files& f) {
         auto lines = splitLines(f[2].second);
         lines[2][lines[2].find("ppp") + 1] = 'q';
         f[2].second = joinLines(lines);
       }, 2, 3, "mac does not match"},
      {"delete one line", [](files& f) {
         auto lines = splitLines(f[2].second);
         lines.erase(lines.begin() + 1);
         f[2].second = joinLines(lines);
       }, 2, 2, "mac does not match"},
      {"delete the last line of a piece", [](files& f) {
         auto lines = splitLines(f[2].second);
         // File 2 stays consistent on its own. Only the first line of file 3, which refers back to
         // the dropped line, exposes the loss.
         lines.pop_back();
         f[2].second = joinLines(lines);
       }, 3, 1, "prev_mac"},
      {"repeat a line", [](files& f) {
         auto lines = splitLines(f[1].second);
         lines.insert(lines.begin() + 2, lines[1]);
         f[1].second = joinLines(lines);
       }, 1, 3, "mac does not match"},
      {"swap two files", [](files& f) { std::swap(f[2].second, f[3].second); }, 2, 0, "swapped"},
      {"truncate a file inside a line", [](files& f) { f[2].second.resize(f[2].second.size() / 2); }, 2, 0,
       "cut short"},
      {"truncate a file to nothing", [](files& f) { f[2].second.clear(); }, 3, 1, "a piece is missing"},
      {"remove a file", [](files& f) { f.erase(f.begin() + 2); }, 2, 1, "a piece is missing"},
      {"damage the start-of-chain line", [](files& f) { f[3].second[20] = 'X'; }, 3, 1, "start-of-chain"},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one case's tampering out of the next.
    files f = sample().files;
    const files before = f;
    c.tamper(f);
    scratchDir dir;
    for (const auto& [n, d] : f) dir.put(n, d);
    verifyReport r = verifyDir(dir, "k3y");
    ASSERT_TRUE(r.failure) << c.name;
    // Cases that remove a file name the file after it by its old index.
    const std::string want = c.file < static_cast<int>(f.size()) ? f[c.file].first : "";
    // Only the file name is compared, since the report may carry a full path.
    EXPECT_EQ(fs::path(r.failure->file).filename().string(), want) << c.name << ": " << r.failure->reason;
    // Where a half-size cut lands depends on the sample's line lengths, so that case only requires
    // a line past the first.
    if (std::string(c.name) != "truncate a file inside a line") {
      EXPECT_EQ(r.failure->line, c.line) << c.name << ": " << r.failure->reason;
    } else {
      EXPECT_GT(r.failure->line, 1u) << c.name;
    }
    // Reasons are matched by substring, so extra detail in a message does not break a case.
    EXPECT_NE(r.failure->reason.find(c.reason), std::string::npos) << c.name << ": " << r.failure->reason;
  }
}

TEST(ChainVerify, AWrongKeyFailsAtTheFirstLine) {
  scratchDir dir;
  for (const auto& [n, d] : sample().files) dir.put(n, d);
  verifyReport r = verifyDir(dir, "other");
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(fs::path(r.failure->file).filename().string(), sample().files[0].first);
  EXPECT_EQ(r.failure->line, 1u);
}

TEST(ChainVerify, LaterPiecesAloneVerifyWithANote) {
  scratchDir dir;
  const auto& s = sample();
  // Starting at index 2 leaves out the head and the piece after it.
  for (std::size_t i = 2; i < s.files.size(); ++i) dir.put(s.files[i].first, s.files[i].second);
  // A one-line file without chain fields, placed beside the pieces.
  dir.put("app.error.jsonl", "{\"plain\":\"1\"}\n");
  verifyReport r = verifyDir(dir, "k3y");
  ASSERT_FALSE(r.failure) << r.failure->reason;
  EXPECT_EQ(r.notes.size(), 2u);  // the unsigned file and the missing head
  // Named one by one, an unsigned file is an error.
  chainKeys keys;
  keys.secret = "k3y";
  // Naming the file directly, with false in place of true, makes its missing signature a failure
  // rather than a note.
  r = VerifyChainFiles({dir.file("app.error.jsonl")}, keys, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->line, 1u);
}

TEST(ChainVerify, KeysFile) {
  // Comment lines, blank lines and a CRLF ending are accepted. The text gives keys for sequences 0
  // and 2, and a key for one chain id from sequence 2.
  auto k = ParseKeysFile("# keys\n0 6b30\n\n2 6b32\r\n0123456789abcdef0123456789abcdef 2 6332\n");
  ASSERT_TRUE(k.ok()) << k.error().Message();
  chainKeys keys;
  keys.secret = "s";
  keys.perPiece = *k;
  const std::string chain = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(keys.keyFor("x", 0), "k0");
  // A key holds from its sequence until the next given one: sequence 1 uses the key given for 0,
  // and sequence 5 uses the one for 2.
  EXPECT_EQ(keys.keyFor("x", 1), "k0");
  EXPECT_EQ(keys.keyFor("x", 5), "k2");
  // The chain's own key starts at sequence 2, so its sequence 1 still falls back to the general
  // key for 0.
  EXPECT_EQ(keys.keyFor(chain, 1), "k0");
  EXPECT_EQ(keys.keyFor(chain, 2), "c2");
  EXPECT_EQ(keys.keyFor(chain, 9), "c2");
  // With no per-piece keys, every sequence uses the secret.
  keys.perPiece.clear();
  EXPECT_EQ(keys.keyFor("x", 7), "s");

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"0\n", "keys file line 1: want SEQ HEX or CHAIN_ID SEQ HEX"},
      {"x 6b\n", "keys file line 1: the sequence is not a decimal number"},
      {"1 zz\n", "keys file line 1: the key is not hexadecimal"},
      {"\nABC 1 6b\n", "keys file line 2: a chain id is 32 lowercase hexadecimal digits"},
      {"1 6b\n1 6c\n", "keys file line 2: a key for this piece was already given"},
  };
  for (const auto& [text, want] : bad) {
    auto r = ParseKeysFile(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().Message(), want);
  }
}

TEST(ChainVerify, Tool) {
  scratchDir dir;
  for (const auto& [n, d] : sample().files) dir.put(n, d);
  scratchDir keys;
  keys.put("key", "k3y\n");
  keys.put("wrong", "nope");
  keys.put("pieces", "0 6b3379\n");
  const std::string d = dir.str();
  // The exit status is 0 for a verified chain, 1 for a failed check, a missing key file or an
  // empty directory, and 2 for bad usage.
  EXPECT_EQ(qz::logverify::Run({"--key-file", keys.file("key"), d}, std::nullopt), 0);
  // A key file takes precedence over the key passed as the second argument.
  EXPECT_EQ(qz::logverify::Run({"--key-file=" + keys.file("key"), d}, "ignored"), 0);
  // With no key option, the second argument serves as the key; with neither, the run exits 2.
  EXPECT_EQ(qz::logverify::Run({d}, std::string("k3y")), 0);
  // A keys file with one key from sequence 0 covers every piece.
  EXPECT_EQ(qz::logverify::Run({"--keys-file", keys.file("pieces"), d}, std::nullopt), 0);
  EXPECT_EQ(qz::logverify::Run({"--key-file", keys.file("wrong"), d}, std::nullopt), 1);
  // A single piece named by its path, here the second, verifies alone.
  EXPECT_EQ(qz::logverify::Run({dir.file(sample().files[1].first)}, std::string("k3y")), 0);
  // --key is not an accepted option.
  EXPECT_EQ(qz::logverify::Run({"--key", "k3y", d}, std::nullopt), 2);
  EXPECT_EQ(qz::logverify::Run({d}, std::nullopt), 2);
  // A key with no directory or file to check is a usage error.
  EXPECT_EQ(qz::logverify::Run({"--key-file", keys.file("key")}, std::nullopt), 2);
  EXPECT_EQ(qz::logverify::Run({"--key-file", keys.file("missing"), d}, std::nullopt), 1);
  scratchDir empty;
  EXPECT_EQ(qz::logverify::Run({empty.str()}, std::string("k3y")), 1);
}

}  // namespace
}  // namespace qz::loglib
