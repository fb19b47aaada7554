// Checks chain-signed log files: every piece of each chain in sequence
// order, the prev_mac links across rotations and every line's mac, under
// the chain secret and any per-piece keys. The first break is reported
// with its file and line number.
//
//   chainKeys keys;
//   keys.secret = secret;
//   verifyReport r = VerifyChainFiles(ChainLogFiles(dir), keys, true);
//   if (r.failure) std::cerr << r.failure->file << ":" << r.failure->line << ": " << r.failure->reason;
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qz::loglib {

// The keys a reader holds: the configured secret, and the keys a per-file
// key source gave for given pieces. The key of piece n is the key named
// for n, else the key of piece n-1; the secret for piece 0.
struct chainKeys {
  std::optional<std::string> secret;
  // (chain id, sequence) to key; an empty chain id names every chain.
  std::map<std::pair<std::string, std::uint64_t>, std::string> perPiece;

  std::optional<std::string> keyFor(const std::string& chainID, std::uint64_t seq) const;
};

// Reads a keys file: one key a line as "SEQ HEX" or "CHAIN_ID SEQ HEX",
// blank lines and lines starting with "#" ignored.
Expected<std::map<std::pair<std::string, std::uint64_t>, std::string>> ParseKeysFile(std::string_view text);

struct verifyFailure {
  std::string file;
  std::uint64_t line = 0;  // 1-based; 0 when the file as a whole is at fault
  std::string reason;
};

struct verifyReport {
  std::optional<verifyFailure> failure;  // the first break, if any
  std::size_t chains = 0, files = 0, pieces = 0, lines = 0;
  std::vector<std::string> notes;  // what was skipped or could not be checked
};

// The candidate files of a directory: regular files (not links) named
// *.jsonl or *.jsonl.gz, sorted by name.
Expected<std::vector<std::string>> ChainLogFiles(const std::string& dir);

// Verifies the files. With skipUnsigned, files that carry no chain at all
// are noted and skipped (a directory may hold unsigned logs); otherwise
// every file must be chain-signed.
verifyReport VerifyChainFiles(const std::vector<std::string>& paths, const chainKeys& keys, bool skipUnsigned);

// As VerifyChainFiles over contents already read: (path, bytes) pairs,
// decompressed.
verifyReport VerifyChainContents(std::vector<std::pair<std::string, std::string>> files, const chainKeys& keys,
                                 bool skipUnsigned);

}  // namespace qz::loglib
