/*
 * Checks chain-signed log files from the command line and reports the first break or a summary.
 * Run parses the options, loads the chain secret from a key file or the caller-supplied
 * environment value plus any per-piece keys, expands directories into their log files, then passes
 * the list and keys to loglib's VerifyChainFiles. Notes from the report go to stderr, followed
 * either by the failure with its file and line or by counts of chains, files, pieces and lines on
 * stdout. Exit codes are 0 for success, 1 for a read or verification failure, 2 for a usage error.
 */
#include "logverify.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "loglib/chainverify.h"
#include "utilz/file.h"

namespace qz::logverify {

namespace {
// Printed to stdout for help, and to stderr after a usage error message.
constexpr const char* usage =
    "usage: qz-logverify [--key-file FILE] [--keys-file FILE] PATH...\n"
    "\n"
    "Checks chain-signed log files: each PATH is a log file or a directory of them\n"
    "(*.jsonl and *.jsonl.gz). Every piece of each chain is checked in sequence\n"
    "order, with the links between pieces and the mac of every line.\n"
    "\n"
    "  --key-file FILE   the chain secret: the file's bytes, without one final line end\n"
    "  --keys-file FILE  keys of given pieces, one a line: SEQ HEX or CHAIN_ID SEQ HEX;\n"
    "                    a piece without its own key uses the key of the piece before\n"
    "\n"
    "Without --key-file the secret is taken from the environment variable QZ_LOG_KEY.\n"
    "The key is never given on the command line, where other users could read it.\n"
    "Exit status: 0 when everything verifies, 1 at the first break, 2 for a usage error.\n";

int usageError(const std::string& msg) {
  std::fprintf(stderr, "qz-logverify: %s\n%s", msg.c_str(), usage);
  return 2;
}

// Example: plural(1, "chain") gives "1 chain" and plural(3, "line") gives "3 lines".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
}  // namespace

// envKey holds the QZ_LOG_KEY value supplied by the caller, nullopt when unset; it is used only
// without --key-file.
int Run(const std::vector<std::string>& args, const std::optional<std::string>& envKey) {
  std::optional<std::string> keyFile, keysFile;
  std::vector<std::string> paths;
  bool onlyPaths = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" every argument is a path, so a file whose name starts with "-" can still be
    // given.
    if (onlyPaths || a.empty() || a[0] != '-') {
      paths.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPaths = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    std::optional<std::string>* target = nullptr;
    std::string name = a, value;
    bool inlineValue = false;
    // Accepts both "--key-file=F" and "--key-file F"; with "=", everything after the first "=" is
    // the value, even if empty.
    if (const std::size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (name == "--key-file") target = &keyFile;
    if (name == "--keys-file") target = &keysFile;
    // Rejected even in the "--key=..." form, so a key never reaches the argument list unnoticed.
    if (name == "--key" || name == "-k") {
      return usageError("a key is never given on the command line: use --key-file or QZ_LOG_KEY");
    }
    if (!target) return usageError("unknown option " + name);
    if (!inlineValue) {
      if (i + 1 >= args.size()) return usageError(name + " needs a file");
      value = args[++i];
    }
    *target = value;
  }
  if (paths.empty()) return usageError("no log file or directory given");

  loglib::chainKeys keys;
  if (keyFile) {
    Expected<std::string> k = utilz::ReadFile(*keyFile);
    if (!k) {
      std::fprintf(stderr, "qz-logverify: read key file: %s\n", k.error().Message().c_str());
      return 1;
    }
    std::string key = std::move(*k);
    // Removes one "\n" and then one "\r": "abc\r\n" becomes "abc", while "abc\n\n" keeps one "\n".
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    keys.secret = std::move(key);
  } else if (envKey) {
    keys.secret = *envKey;
  }
  if (keysFile) {
    Expected<std::string> text = utilz::ReadFile(*keysFile);
    if (!text) {
      std::fprintf(stderr, "qz-logverify: read keys file: %s\n", text.error().Message().c_str());
      return 1;
    }
    auto parsed = loglib::ParseKeysFile(*text);
    if (!parsed) {
      std::fprintf(stderr, "qz-logverify: %s\n", parsed.error().Message().c_str());
      return 1;
    }
    keys.perPiece = std::move(*parsed);
  }
  // Either a secret or per-piece keys suffice; only having neither is a usage error.
  if (!keys.secret && keys.perPiece.empty()) {
    return usageError("no key: give --key-file or --keys-file, or set QZ_LOG_KEY");
  }

  std::vector<std::string> files;
  bool anyFile = false;
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code form makes a missing or unreadable path test as not a directory, so it is
    // passed on as a file.
    if (std::filesystem::is_directory(std::filesystem::path(p), ec)) {
      auto listed = loglib::ChainLogFiles(p);
      if (!listed) {
        std::fprintf(stderr, "qz-logverify: %s\n", listed.error().Message().c_str());
        return 1;
      }
      files.insert(files.end(), listed->begin(), listed->end());
    } else {
      files.push_back(p);
      // Any path named directly turns off skipping of unsigned logs for the whole run.
      anyFile = true;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "qz-logverify: no log files found\n");
    return 1;
  }
  // Files named one by one must all be signed; a directory may also hold
  // unsigned logs, which are skipped.
  loglib::verifyReport r = loglib::VerifyChainFiles(files, keys, !anyFile);
  for (const auto& note : r.notes) std::fprintf(stderr, "qz-logverify: note: %s\n", note.c_str());
  if (r.failure) {
    if (r.failure->line > 0) {
      std::fprintf(stderr, "qz-logverify: %s:%llu: %s\n", r.failure->file.c_str(),
                   static_cast<unsigned long long>(r.failure->line), r.failure->reason.c_str());
    } else {
      std::fprintf(stderr, "qz-logverify: %s: %s\n", r.failure->file.c_str(), r.failure->reason.c_str());
    }
    return 1;
  }
  // Reached without a failure when, for instance, the directories held only unsigned logs that
  // were skipped.
  if (r.chains == 0) {
    std::fprintf(stderr, "qz-logverify: no chain-signed log files found\n");
    return 1;
  }
  std::printf("ok: %s, %s, %s, %s verified\n", plural(r.chains, "chain").c_str(), plural(r.files, "file").c_str(),
              plural(r.pieces, "piece").c_str(), plural(r.lines, "line").c_str());
  return 0;
}

}  // namespace qz::logverify
