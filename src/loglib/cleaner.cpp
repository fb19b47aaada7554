/*
 * Plans retention for a family of rotated log files and compresses the files it keeps. fileCleaner
 * reads the start of each listed file through readRetentionEntry to learn whether it opens a chain
 * piece. It orders the files oldest first, keeping each chain's pieces together, and deletes from
 * the front while the file count, the total size or a file's age is over its limit. The live
 * target, the newest name, empty files and the live piece are spared. Each kept uncompressed file
 * is then passed to backgroundTasks::Run for tryGzipFile, and a process-wide set allows only one
 * compression per path at a time.
 */
#include "loglib/cleaner.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <regex>
#include <system_error>

#include "loglib/platform.h"
#include "base/strings.h"

namespace qz::loglib {

namespace fs = std::filesystem;

namespace {
const std::regex& nameStamp() {
  // Finds a "YYYY-MM-DDTHH-MM-SS" stamp anywhere in a name, capturing the date and the three time
  // parts.
  static const std::regex re(R"((\d{4}-\d{2}-\d{2})T(\d{2})-(\d{2})-(\d{2}))");
  return re;
}

// The .gz suffix is matched in any letter case.
bool endsWithGz(const std::string& name) {
  const std::string lower = qz::ToLowerASCII(name);
  return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  // An empty directory leaves the name as a relative path.
  if (dir.empty()) return name;
  return (fs::path(dir) / name).string();
}

// Only "no such file" counts: a file that exists but cannot be read stays a
// file of the family.
bool gone(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present.
  return fs::symlink_status(fs::path(path), ec).type() == fs::file_type::not_found;
}

// Parses "YYYY-MM-DD HH:MM:SS" with an optional ".mmm".
std::optional<std::chrono::system_clock::time_point> parseStamp(const std::string& s, bool local, bool withMillis) {
  int y, mo, d, h, mi, se, ms = 0;
  char tail = 0;
  int n = 0;
  if (withMillis) {
    // %n records how many characters were consumed, so exactly 23 must be used with nothing left
    // over. The milliseconds are added after the conversion.
    if (s.size() != 23 || std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%n", &y, &mo, &d, &h, &mi, &se, &ms, &n) != 7 ||
        n != 23)
      return std::nullopt;
  } else {
    // The trailing %c must not match, so a 19-character string converts exactly six fields.
    if (s.size() != 19 || std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6)
      return std::nullopt;
  }
  // A second of 60 is accepted. The day is only checked to lie between 1 and 31.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  const std::time_t t = fromCivil(tm, local);
  // A result of -1 from fromCivil is taken as failure.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

// Reads at most limit bytes of a gzip stream.
bool readGzipPrefix(std::ifstream& in, std::string& out, std::size_t limit) {
  // out is sized to limit and filled in place. Compressed input is read 16 KiB at a time, and only
  // when the decompressor has used up the previous chunk.
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  struct guard {
    z_stream* z;
    ~guard() { inflateEnd(z); }
  } g{&zs};
  char inBuf[16384];
  out.resize(limit);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(limit);
  bool any = false;
  // The loop stops when the output is full, at the end of the stream, on any zlib error, or when
  // the file has no more bytes. The function returns false only if no inflate call succeeded.
  while (zs.avail_out > 0) {
    if (zs.avail_in == 0) {
      in.read(inBuf, sizeof inBuf);
      const auto got = in.gcount();
      if (got <= 0) break;
      zs.next_in = reinterpret_cast<Bytef*>(inBuf);
      zs.avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      any = true;
      break;
    }
    if (rc != Z_OK) break;
    any = true;
  }
  // Trims out to the bytes actually produced.
  out.resize(limit - zs.avail_out);
  return any;
}
}  // namespace

// Rewrites the first stamp found as "YYYY-MM-DD HH:MM:SS", the shape of a line's time field
// without its milliseconds. Returns empty when the name has no stamp.
std::string nameTime(const std::string& name) {
  std::smatch m;
  if (!std::regex_search(name, m, nameStamp())) return {};
  return m[1].str() + " " + m[2].str() + ":" + m[3].str() + ":" + m[4].str();
}

// Returns the text between the first "field":" and the next double quote. It is empty when the
// member is missing or has no closing quote, so an empty value looks the same as a missing one.
std::string rawField(std::string_view line, std::string_view field) {
  std::string needle;
  needle.reserve(field.size() + 4);
  needle.push_back('"');
  needle.append(field);
  needle.append("\":\"");
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + needle.size();
  const std::size_t to = line.find('"', from);
  if (to == std::string_view::npos) return {};
  return std::string(line.substr(from, to - from));
}

// isGone is set only when the file cannot be opened and no longer exists. Any other open failure
// returns an entry that is neither signed nor empty.
retentionEntry readRetentionEntry(const std::string& dir, const std::string& name, std::int64_t size, bool* isGone) {
  retentionEntry e;
  e.name = name;
  e.size = size;
  const std::string path = joinPath(dir, name);
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) {
    if (isGone) *isGone = gone(path);
    return e;
  }
  std::string head;
  if (endsWithGz(name)) {
    // A .gz file that yields no decompressed bytes is marked empty.
    if (!readGzipPrefix(in, head, startLineLimit)) {
      e.empty = true;
      return e;
    }
  } else {
    head.resize(startLineLimit);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const std::size_t nl = head.find('\n');
  // Only the first line, with its newline, is inspected. If there is no newline within
  // startLineLimit bytes, the whole prefix is inspected.
  if (nl != std::string::npos) head.resize(nl + 1);
  if (head.empty()) {
    e.empty = true;
    return e;
  }
  // A lighter test than the verifier's regex. It needs the init marker, a non-empty chain_v, a
  // chain id, and a decimal chain_seq that fits in 64 bits.
  if (head.find("\"chain_init\":\"1\"") == std::string::npos || rawField(head, "chain_v").empty()) return e;
  const std::string id = rawField(head, "chain_id");
  const std::string seqText = rawField(head, "chain_seq");
  if (id.empty() || seqText.empty() || seqText.size() > 20) return e;
  std::uint64_t seq = 0;
  for (char c : seqText) {
    if (c < '0' || c > '9') return e;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (seq > (UINT64_MAX - digit) / 10) return e;
    seq = seq * 10 + digit;
  }
  e.isSigned = true;
  e.chainID = id;
  e.seq = seq;
  // start keeps the time text as written; began parses it with milliseconds.
  e.start = rawField(head, "time");
  return e;
}

// A signed piece uses its first line's time, and falls back to the name stamp when that time does
// not parse. Returns nullopt when neither gives a time.
std::optional<std::chrono::system_clock::time_point> began(const retentionEntry& e, bool local) {
  if (e.isSigned && !e.start.empty()) {
    if (auto t = parseStamp(e.start, local, true)) return t;
  }
  const std::string nt = nameTime(e.name);
  if (!nt.empty()) return parseStamp(nt, local, false);
  return std::nullopt;
}

void fileCleaner(const cleanerSettings& cs, const std::string& basePath, const std::vector<familyFile>& files,
                 backgroundTasks& tasks) {
  std::string liveTarget;
  {
    std::error_code ec;
    // When basePath is a symlink, the file it points to is the live file and is never deleted or
    // compressed.
    const fs::path target = fs::read_symlink(fs::path(basePath), ec);
    if (!ec) liveTarget = target.filename().string();
  }
  std::vector<retentionEntry> entries;
  entries.reserve(files.size());
  std::int64_t total = 0;
  std::string newest;
  for (const auto& f : files) {
    bool isGone = false;
    retentionEntry e = readRetentionEntry(cs.logDir, f.name, f.size, &isGone);
    // Passes run unordered over listings taken earlier, so a listed file may
    // already be gone. Read as an unsigned file it would be ordered by its
    // name's time, after the pieces of a chain born before it, and the
    // deletions it should have absorbed would fall on live pieces instead.
    // A file that is gone counts as deleted before the walk begins.
    if (isGone) continue;
    entries.push_back(std::move(e));
    total += f.size;
    // newest is the greatest name in string order; that file is also spared.
    if (f.name > newest) newest = f.name;
  }
  // The birth of a chain is the earliest start among its pieces.
  std::map<std::string, std::string> birth;
  for (const auto& e : entries) {
    if (!e.isSigned) continue;
    auto it = birth.find(e.chainID);
    // Times compare correctly as strings because the format is fixed width.
    if (it == birth.end() || e.start < it->second) birth[e.chainID] = e.start;
  }
  // The sort key is the time, a NUL, then the chain id or the file name. All pieces of a chain
  // share their birth time and id, so they stay together and the sort below orders them by
  // sequence. An unsigned file without a name stamp gets an empty time and sorts ahead of
  // everything else.
  auto key = [&birth](const retentionEntry& e) {
    std::string k = e.isSigned ? birth[e.chainID] : nameTime(e.name);
    k.push_back('\0');
    k += e.isSigned ? e.chainID : e.name;
    return k;
  };
  std::vector<std::pair<std::string, retentionEntry>> sorted;
  sorted.reserve(entries.size());
  for (auto& e : entries) sorted.emplace_back(key(e), std::move(e));
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.seq != b.second.seq) return a.second.seq < b.second.seq;
    return a.second.name < b.second.name;
  });

  // The number of files over the count limit, with spared files included in the count. Example: 12
  // files with maxFilesToKeep 10 gives excess 1, so the first deletable file in order is removed.
  // A value of zero or less never causes a deletion.
  long long excess = static_cast<long long>(sorted.size()) - cs.maxFilesToKeep - 1;
  std::vector<std::string> compress;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const retentionEntry& e = sorted[i].second;
    const bool live = cs.livePiece && e.isSigned && e.chainID == cs.livePiece->first && e.seq == cs.livePiece->second;
    // Spared files are skipped without changing excess or total, so the deletions fall on the next
    // files in order.
    if (e.name == liveTarget || e.name == newest || e.empty || live) continue;
    bool tooOld = false;
    // The last file in order has no successor and is never too old, and age does not apply when
    // the successor's start is unknown. Example: with maxAge of seven days, a successor that began
    // eight days before now marks the file too old.
    if (cs.maxAge.count() > 0 && i + 1 < sorted.size()) {
      // A file stopped receiving lines when its successor began.
      if (auto next = began(sorted[i + 1].second, cs.useLocalTime)) tooOld = cs.now - *next > cs.maxAge;
    }
    // Any one of the three limits deletes the file. Count and size only go down when the removal
    // succeeds.
    if (excess > 0 || (cs.maxTotalBytes > 0 && total > cs.maxTotalBytes) || tooOld) {
      std::error_code ec;
      fs::remove(fs::path(joinPath(cs.logDir, e.name)), ec);
      if (!ec) {
        --excess;
        total -= e.size;
        continue;
      }
      continue;  // failed deletions are retried by the next pass
    }
    // Kept uncompressed files are only collected here; after the walk each one gets its own
    // background task.
    if (cs.gzipOnRotation && !endsWithGz(e.name)) compress.push_back(joinPath(cs.logDir, e.name));
  }
  for (auto& path : compress) tasks.Run([path] { tryGzipFile(path); });
}

namespace {
// Passes are not serialized, so two of them may pick the same closed file.
// Both would write the same .gz.tmp at once and the loser could rename a
// half-written archive over the winner's and delete the original: one
// compression per file at a time.
struct compressingSet {
  std::mutex mu;
  std::set<std::string> paths;
};
compressingSet& compressing() {
  static compressingSet* s = new compressingSet;  // outlives detached work at exit
  return *s;
}
// Claims a path in the shared set for the object's lifetime. owned is false when another claim
// already holds the path, and only the owner erases the path when destroyed.
struct compressClaim {
  std::string path;
  bool owned = false;
  explicit compressClaim(std::string p) : path(std::move(p)) {
    std::lock_guard lock(compressing().mu);
    owned = compressing().paths.insert(path).second;
  }
  ~compressClaim() {
    if (!owned) return;
    std::lock_guard lock(compressing().mu);
    compressing().paths.erase(path);
  }
  compressClaim(const compressClaim&) = delete;
  compressClaim& operator=(const compressClaim&) = delete;
};
}  // namespace

// Writes the archive to f.gz.tmp, renames it to f.gz, and only then removes f. A failure at any
// step leaves the original in place, and at most the temporary file is removed.
void tryGzipFile(const std::string& f) {
  compressClaim claim(f);
  if (!claim.owned) return;  // another pass is compressing it right now
  std::ifstream in(fs::path(f), std::ios::binary);
  if (!in) return;
  const std::string tmp = f + ".gz.tmp";
  bool ok = false;
  {
    std::ofstream out(fs::path(tmp), std::ios::binary | std::ios::trunc);
    if (!out) return;
    z_stream zs{};
    // Compression level 9, gzip wrapper (15 + 16 window bits), memory level 8.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
      char inBuf[65536];
      char outBuf[65536];
      int flush = Z_NO_FLUSH;
      ok = true;
      while (ok && flush != Z_FINISH) {
        in.read(inBuf, sizeof inBuf);
        const auto got = in.gcount();
        if (in.bad()) {
          ok = false;
          break;
        }
        // When this read reaches end of file, the chunk is the last one and is sent with Z_FINISH.
        flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(inBuf);
        zs.avail_in = static_cast<uInt>(got);
        // Repeats deflate until it leaves room in the output buffer, which shows it has taken all
        // input for this chunk.
        do {
          zs.next_out = reinterpret_cast<Bytef*>(outBuf);
          zs.avail_out = sizeof outBuf;
          if (deflate(&zs, flush) == Z_STREAM_ERROR) {
            ok = false;
            break;
          }
          out.write(outBuf, static_cast<std::streamsize>(sizeof outBuf - zs.avail_out));
          if (!out) ok = false;
        } while (ok && zs.avail_out == 0);
      }
      deflateEnd(&zs);
    }
    out.close();
    // A failed close, such as a failed final flush, also discards the archive.
    if (!out) ok = false;
  }
  std::error_code ec;
  if (ok) fs::rename(fs::path(tmp), fs::path(f + ".gz"), ec);
  // On any failure the temporary file is removed and the original is kept.
  if (!ok || ec) {
    fs::remove(fs::path(tmp), ec);
    return;
  }
  // The input stream is closed before the original is removed. A failed removal is ignored, which
  // leaves both the original and its .gz archive in place.
  in.close();
  fs::remove(fs::path(f), ec);
}

}  // namespace qz::loglib
