/*
 * Verifies chain-signed log files by recomputing every line's HMAC. VerifyChainContents reads each
 * file's first line to group the files by chain id. It orders each chain's pieces by chain_seq and
 * the chains by the time of their first line, rejects duplicate sequences, and hands each chain to
 * a new chainChecker. The checker walks every line, and each start-of-chain line opens a new
 * piece: its version, chain id, sequence and prev_mac link are checked and its key comes from
 * chainKeys::keyFor. Each line's mac covers its text without the mac member, followed by the
 * previous line's raw mac. The first failure is stored in the report and ends the whole run.
 */
#include "loglib/chainverify.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>

#include "loglib/cleaner.h"
#include "loglib/signingwriter.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"

namespace qz::loglib {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view macOpen = ",\"mac\":\"";
constexpr std::size_t macTail = 8 + 64 + 2;  // ,"mac":" + hex + "}

// Accepts only the characters 0-9 and a-f; an empty view returns true.
bool isLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Decodes hex digits of either case into raw bytes, two digits per byte. An odd length or any
// other character yields nullopt; an empty view yields an empty string.
std::optional<std::string> fromHex(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = val(s[i]), lo = val(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::optional<std::uint64_t> parseU64(std::string_view s) {
  // Twenty digits is the length of the largest uint64. The test inside the loop rejects any value
  // that would wrap, so 18446744073709551616, one past the maximum, returns nullopt.
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Inflates a whole gzip file held in memory, 64 KiB of output per step.
Expected<std::string> gunzip(const std::string& in) {
  z_stream zs{};
  // In zlib, 15 + 16 asks for a 32 KiB window with a gzip header and trailer.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return qz::NewError("gzip: cannot start the decompressor");
  struct guard {
    z_stream* z;
    ~guard() { inflateEnd(z); }
  } g{&zs};
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    // Handles several concatenated gzip members: when one member ends with input left, the stream
    // is reset and the next member is inflated into the same output.
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      if (inflateReset(&zs) != Z_OK) return qz::NewError("gzip: bad member");
      continue;
    }
    if (rc != Z_OK) return qz::NewError("gzip: the data is damaged or cut short");
    // All input is used, the output buffer is not full and the stream has not ended, so the data
    // stopped inside a member.
    if (zs.avail_in == 0 && zs.avail_out != 0) return qz::NewError("gzip: the data is cut short");
  }
}

// Reads the whole file into memory. A path ending in .gz, in any letter case, is decompressed
// first.
Expected<std::string> readLogFile(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return qz::NewError("cannot open the file");
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return qz::NewError("cannot read the file");
  std::string data = ss.str();
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (endsWith(lower, ".gz")) return gunzip(data);
  return data;
}

// The fields of a start-of-chain line, from its signable text.
struct soaFields {
  std::string chainID;
  std::uint64_t seq = 0;
  std::string version;
  std::optional<std::string> prevMac;  // hex
};

// Recognises the exact shape the signer writes; anything else (a forged
// member of a normal line included) is not a start of chain.
std::optional<soaFields> parseSOA(std::string_view signable) {
  // A cheap substring test, so the regular expression only runs on lines that name chain_init.
  if (signable.find("\"chain_init\":\"1\"") == std::string_view::npos) return std::nullopt;
  // Anchored at both ends, so a line with any extra member, or with its members in another order,
  // fails. Group 4 is the optional prev_mac member and group 5 is its hex.
  static const std::regex re(
      R"re(^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}","level":"info","service":"[A-Za-z0-9._-]*","chain_init":"1","chain_v":"([0-9]+)","chain_id":"([0-9a-f]{32})","chain_seq":"([0-9]+)"(,"prev_mac":"([0-9a-f]{64})")?$)re");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(signable.begin(), signable.end(), m, re)) return std::nullopt;
  soaFields f;
  f.version = m[1].str();
  f.chainID = m[2].str();
  // The regex accepts any run of digits; parseU64 rejects a sequence that does not fit in 64 bits.
  auto seq = parseU64(m[3].str());
  if (!seq) return std::nullopt;
  f.seq = *seq;
  if (m[5].matched) f.prevMac = m[5].str();
  return f;
}

// Returns the text before the first newline, or everything when there is none. A trailing carriage
// return is kept.
std::string firstLine(const std::string& data) {
  const std::size_t nl = data.find('\n');
  return nl == std::string::npos ? data : data.substr(0, nl);
}

// Whether a file's first line shows any sign of a chain: a damaged SOA
// line must not let a file pass as an unsigned one.
bool looksSigned(const std::string& line) {
  if (line.find("\"chain_init\"") != std::string::npos) return true;
  std::string l = line;
  if (!l.empty() && l.back() == '\r') l.pop_back();
  // A line also counts as signed-looking when, after one carriage return is dropped, the mac
  // member opens exactly where the tail length puts it, even if the rest of the line does not
  // parse.
  return l.size() >= macTail && l.compare(l.size() - macTail, macOpen.size(), macOpen) == 0;
}

// One file of a chain: its whole decompressed content and the start-of-chain fields of its first
// line.
struct chainFile {
  std::string path;
  std::string data;
  soaFields soa;  // of the first line
};

// Holds the state of one chain across its files: the chain id, the next expected sequence, the
// current piece key, and prev_, the last raw mac. A new checker is built for each chain, so no
// state carries from one chain to another.
class chainChecker {
 public:
  chainChecker(const chainKeys& keys, verifyReport& report) : keys_(keys), report_(report) {}

  // Walks the files of one chain, in sequence order. False at the first break.
  bool check(const std::vector<chainFile>& files) {
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
      const chainFile& f = files[fi];
      if (fi > 0) {
        // Pieces are ordered by their signed sequence; file names carry the
        // opening time, so a later piece in an earlier-named file means
        // files were renamed or their contents swapped.
        const std::string a = nameTime(fs::path(files[fi - 1].path).filename().string());
        const std::string b = nameTime(fs::path(f.path).filename().string());
        // The times are fixed-width "YYYY-MM-DD HH:MM:SS" text, so string order is time order. A
        // name without a stamp skips this test.
        if (!a.empty() && !b.empty() && b < a) {
          return fail(f.path, 0,
                      "the file is named before " + fs::path(files[fi - 1].path).filename().string() +
                          ", which holds an earlier piece: files were renamed or swapped");
        }
      }
      if (!checkFile(f)) return false;
      ++report_.files;
    }
    return true;
  }

 private:
  bool fail(const std::string& file, std::uint64_t line, std::string reason) {
    report_.failure = verifyFailure{file, line, std::move(reason)};
    return false;
  }

  // Splits the content on newlines and requires every line to end in a mac member. A
  // start-of-chain line opens a new piece, and every line's mac is checked against the running
  // prev_.
  bool checkFile(const chainFile& f) {
    const std::string& d = f.data;
    std::size_t pos = 0;
    std::uint64_t lineNo = 0;
    while (pos < d.size()) {
      ++lineNo;
      const std::size_t nl = d.find('\n', pos);
      // Every line, the last one included, must end in a newline. Bytes after the last newline
      // fail the file.
      if (nl == std::string::npos) return fail(f.path, lineNo, "incomplete last line: the file was cut short");
      const std::string_view line(d.data() + pos, nl - pos);
      pos = nl + 1;
      if (line.empty()) continue;  // too short to be signed; nothing to check
      // The tail must be exactly ,"mac":" followed by 64 lowercase hex digits and "}. The 66 in
      // the substrings counts those digits plus the closing quote and brace.
      if (line.size() < macTail || line.compare(line.size() - macTail, macOpen.size(), macOpen) != 0 ||
          line.substr(line.size() - 2) != "\"}" || !isLowerHex(line.substr(line.size() - 66, 64))) {
        return fail(f.path, lineNo, "the line does not end with a mac member");
      }
      const std::string_view signable = line.substr(0, line.size() - macTail);
      const std::string_view macHex = line.substr(line.size() - 66, 64);
      // A start-of-chain line can also appear inside a file. It opens a new piece with a new key
      // and a zeroed prev_ before its own mac is checked.
      if (auto soa = parseSOA(signable)) {
        if (!startPiece(f.path, lineNo, *soa)) return false;
      } else if (lineNo == 1) {
        return fail(f.path, lineNo, "the file does not begin with a start-of-chain line");
      }
      // key_ stays empty until a piece has been started in this chain.
      if (!key_) return fail(f.path, lineNo, "no start-of-chain line before this line");
      // The mac is HMAC-SHA256 over the signable text followed by the previous raw 32-byte mac.
      // Removing, inserting or reordering a line therefore also breaks the mac of the line after
      // it.
      qz::utilz::HMACSHA256 h(*key_);
      h.Write(signable);
      h.Write(prev_);
      const std::string mac = h.Sum();
      if (utilz::HexLower(mac) != macHex) {
        return fail(f.path, lineNo,
                    "mac does not match: the line was changed, or a line before it was removed, added or changed");
      }
      // prev_ keeps the raw mac. startPiece compares the next piece's prev_mac against it before
      // resetting it.
      prev_ = mac;
      ++report_.lines;
    }
    // Only a file with no bytes at all reaches this point with lineNo still 0.
    if (lineNo == 0) return fail(f.path, 0, "the file is empty");
    return true;
  }

  // Checks a start-of-chain line against the chain so far and, if it passes, makes it the current
  // piece.
  bool startPiece(const std::string& file, std::uint64_t lineNo, const soaFields& soa) {
    if (soa.version != chainFormatVersion) {
      return fail(file, lineNo, "unsupported chain format version " + soa.version);
    }
    if (!chainID_.empty() && soa.chainID != chainID_) {
      return fail(file, lineNo, "start of chain " + soa.chainID + " inside chain " + chainID_);
    }
    // After the first piece of this chain, each new piece must carry exactly the next sequence and
    // link to the last mac seen.
    if (expectedSeq_) {
      if (soa.seq != *expectedSeq_) {
        return fail(file, lineNo,
                    "chain_seq " + std::to_string(soa.seq) + " where " + std::to_string(*expectedSeq_) +
                        " was expected: a piece is missing or out of order");
      }
      if (!soa.prevMac || *soa.prevMac != utilz::HexLower(prev_)) {
        return fail(file, lineNo, "prev_mac does not match the last mac of the previous piece");
      }
    } else {
      // For the first piece seen, sequence 0 must have no prev_mac and any later sequence must
      // have one. That link cannot be checked, so it is only noted.
      if (soa.seq == 0 && soa.prevMac) return fail(file, lineNo, "the first piece of a chain carries a prev_mac");
      if (soa.seq > 0) {
        if (!soa.prevMac) return fail(file, lineNo, "a later piece of a chain lacks its prev_mac");
        report_.notes.push_back("chain " + soa.chainID + " begins at sequence " + std::to_string(soa.seq) +
                                " in " + file + ": the earlier pieces are not present and their link is unchecked");
      }
    }
    // The key is looked up for each piece, so the key can change at every rotation.
    key_ = keys_.keyFor(soa.chainID, soa.seq);
    if (!key_) {
      return fail(file, lineNo, "no key for chain " + soa.chainID + " sequence " + std::to_string(soa.seq));
    }
    chainID_ = soa.chainID;
    expectedSeq_ = soa.seq + 1;
    // Each piece's mac chain starts from 32 zero bytes.
    prev_.assign(32, '\0');
    ++report_.pieces;
    return true;
  }

  const chainKeys& keys_;
  verifyReport& report_;
  std::string chainID_;
  // Empty before the first piece; after that, the sequence the next start-of-chain line must
  // carry.
  std::optional<std::uint64_t> expectedSeq_;
  std::optional<std::string> key_;
  std::string prev_;
};
}  // namespace

std::optional<std::string> chainKeys::keyFor(const std::string& chainID, std::uint64_t seq) const {
  // The newest key named at or before seq, for this chain or for every
  // chain; on a tie the chain's own entry wins.
  std::optional<std::pair<std::uint64_t, const std::string*>> best;
  // Searches the all-chains entries (empty id) first and the chain's own entries second, so the >=
  // below lets a chain entry win a tie. Example: with ("",0)→A and (id,5)→B, seq 7 picks B; seq 3
  // finds no chain entry at or below 3 and picks A.
  for (const std::string& id : {std::string(), chainID}) {
    // upper_bound followed by one step back gives the greatest entry at or below (id, seq). The id
    // test below rejects an entry that belongs to a smaller id.
    auto it = perPiece.upper_bound({id, seq});
    if (it == perPiece.begin()) continue;
    --it;
    if (it->first.first != id) continue;
    if (!best || it->first.second >= best->first) best = {{it->first.second, &it->second}};
  }
  if (best) return *best->second;
  // No entry applies, so the key falls back to the secret. The secret may be unset too, which
  // leaves the piece with no key.
  return secret;
}

Expected<std::map<std::pair<std::string, std::uint64_t>, std::string>> ParseKeysFile(std::string_view text) {
  std::map<std::pair<std::string, std::uint64_t>, std::string> out;
  std::istringstream in{std::string(text)};
  int n = 0;
  // Each line is split on whitespace, and a first word that starts with '#' makes the line a
  // comment. With two words the chain id is empty, so the key applies to every chain. Example: "7
  // ab12" maps ("",7) to the two bytes 0xab 0x12.
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::vector<std::string> words;
    for (std::string w; ls >> w;) words.push_back(w);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string where = "keys file line " + std::to_string(n) + ": ";
    if (words.size() != 2 && words.size() != 3) return qz::NewError(where + "want SEQ HEX or CHAIN_ID SEQ HEX");
    const std::string id = words.size() == 3 ? words[0] : std::string();
    if (words.size() == 3 && (id.size() != 32 || !isLowerHex(id))) {
      return qz::NewError(where + "a chain id is 32 lowercase hexadecimal digits");
    }
    auto seq = parseU64(words[words.size() - 2]);
    if (!seq) return qz::NewError(where + "the sequence is not a decimal number");
    auto key = fromHex(words.back());
    if (!key || key->empty()) return qz::NewError(where + "the key is not hexadecimal");
    // A second key for the same (chain id, sequence) is an error; it does not override the first.
    if (!out.emplace(std::make_pair(id, *seq), *key).second) return qz::NewError(where + "a key for this piece was already given");
  }
  return out;
}

// A listing error is returned to the caller. An entry whose type cannot be read is skipped. The
// suffix test is case-sensitive, and the result is sorted by full path.
Expected<std::vector<std::string>> ChainLogFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir), ec);
  if (ec) return qz::NewError("list " + dir + ": " + ec.message());
  for (const auto& de : it) {
    std::error_code e2;
    if (de.is_symlink(e2) || !de.is_regular_file(e2)) continue;
    const std::string name = de.path().filename().string();
    if (endsWith(name, ".jsonl") || endsWith(name, ".jsonl.gz")) out.push_back(de.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

verifyReport VerifyChainFiles(const std::vector<std::string>& paths, const chainKeys& keys, bool skipUnsigned) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const auto& path : paths) {
    Expected<std::string> data = readLogFile(path);
    if (!data) {
      verifyReport report;
      report.failure = verifyFailure{path, 0, data.error().Message()};
      return report;
    }
    contents.emplace_back(path, std::move(*data));
  }
  return VerifyChainContents(std::move(contents), keys, skipUnsigned);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): each content is moved out below
verifyReport VerifyChainContents(std::vector<std::pair<std::string, std::string>> files, const chainKeys& keys,
                                 bool skipUnsigned) {
  verifyReport report;
  std::map<std::string, std::vector<chainFile>> chains;
  for (auto& [path, content] : files) {
    const std::string head = firstLine(content);
    std::string_view signable = head;
    std::optional<soaFields> soa;
    // The first line is assumed to end in the mac tail and is cut there. A line shorter than the
    // tail is never a start of chain.
    if (signable.size() >= macTail) soa = parseSOA(signable.substr(0, signable.size() - macTail));
    if (!soa) {
      // With skipUnsigned, only files that show no chain marker at all are skipped. A file that
      // looks signed but does not parse is a failure.
      if (skipUnsigned && !looksSigned(head)) {
        report.notes.push_back(path + ": not chain-signed, skipped");
        continue;
      }
      report.failure = verifyFailure{path, 1, content.empty() ? "the file is empty"
                                                             : "the file does not begin with a start-of-chain line"};
      return report;
    }
    // Files are grouped by chain id, and each chainFile takes over its file's content.
    chains[soa->chainID].push_back(chainFile{path, std::move(content), *soa});
  }
  // Chains in the order of their first piece's time; pieces by sequence.
  std::vector<std::vector<chainFile>*> order;
  for (auto& [id, files] : chains) {
    // Within a chain, pieces are ordered by sequence. The path only breaks ties, so the duplicate
    // check below finds equal sequences next to each other.
    std::stable_sort(files.begin(), files.end(), [](const chainFile& a, const chainFile& b) {
      if (a.soa.seq != b.soa.seq) return a.soa.seq < b.soa.seq;
      return a.path < b.path;
    });
    order.push_back(&files);
  }
  // rawField finds the first time member in the whole content, which is the first line's. This
  // order only decides which chain is checked first, and so which failure is reported.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return rawField(a->front().data, "time") < rawField(b->front().data, "time");
  });
  for (auto* files : order) {
    for (std::size_t i = 1; i < files->size(); ++i) {
      // Two files claiming the same piece are a failure before any mac is checked.
      if ((*files)[i].soa.seq == (*files)[i - 1].soa.seq) {
        report.failure = verifyFailure{(*files)[i].path, 1,
                                       "a second piece with chain_seq " + std::to_string((*files)[i].soa.seq) +
                                           " (also in " + (*files)[i - 1].path + ")"};
        return report;
      }
    }
    // A new checker is built for each chain, while the report's counters and first failure are
    // shared by all chains. Checking stops at the first chain that fails.
    chainChecker checker(keys, report);
    ++report.chains;
    if (!checker.check(*files)) return report;
  }
  return report;
}

}  // namespace qz::loglib
