// Retention of a rotating file family: which older files a clean-up pass
// deletes (by count, total size and age) and which it compresses. The pass
// understands chain-signed files: the pieces of one chain stay together,
// ordered by sequence, and the piece being signed now is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loglib/rotatingfile.h"

namespace qz::loglib {

// At most this much of a file is read to find its first line.
inline constexpr std::size_t startLineLimit = 65536;

struct retentionEntry {
  std::string name;
  std::int64_t size = 0;
  bool empty = false;
  bool isSigned = false;
  std::string chainID;
  std::uint64_t seq = 0;
  std::string start;
};

// "2026-08-26 16:11:00" from a name holding 2026-08-26T16-11-00; empty
// when the name holds no stamp.
std::string nameTime(const std::string& name);

// The raw text of the first "field":"..." member of line, as written (no
// unescaping);
// empty when missing.
std::string rawField(std::string_view line, std::string_view field);

// With gone given, it is set when the file could not be opened because it no
// longer exists.
retentionEntry readRetentionEntry(const std::string& dir, const std::string& name, std::int64_t size,
                                  bool* gone = nullptr);

// The start of e in zone local/UTC, or nullopt when unknown.
std::optional<std::chrono::system_clock::time_point> began(const retentionEntry& e, bool local);

// What a pass reads from the logger, under its lock, once per pass.
struct cleanerSettings {
  std::string logDir;
  int maxFilesToKeep = 0;
  std::int64_t maxTotalBytes = 0;
  std::chrono::milliseconds maxAge{0};
  bool gzipOnRotation = false;
  bool useLocalTime = false;
  std::optional<std::pair<std::string, std::uint64_t>> livePiece;  // the signer's position
  std::chrono::system_clock::time_point now;
};

// One clean-up pass over files of the family at basePath.
void fileCleaner(const cleanerSettings& cs, const std::string& basePath, const std::vector<familyFile>& files,
                 backgroundTasks& tasks);

// Replaces f by f.gz (level 9), writing through f.gz.tmp so that no reader
// ever sees a partial archive under the final name. Failures leave f as it
// was and no temporary file behind.
void tryGzipFile(const std::string& f);

}  // namespace qz::loglib
