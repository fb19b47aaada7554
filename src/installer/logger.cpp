/*
 * Picks a usable log directory and opens the installer's rotating file log in it, falling back to
 * a discarding logger so callers always have a log. The directory is returned only when the file
 * log really opened.
 */
#include "installer/logger.h"

#include <filesystem>
#include <system_error>

namespace qz::installer {

namespace fs = std::filesystem;

std::string logDirFrom(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    const fs::path dir = c == "." ? fs::path(logDirName) : fs::path(c) / logDirName;
    std::error_code ec;
    const bool created = fs::create_directories(dir, ec);
    // create_directories reports no error for a directory that already exists, so it is
    // is_directory that rejects a candidate whose name is taken by a plain file.
    if (ec || !fs::is_directory(dir, ec)) continue;
    if (created) {
      // Only a newly made directory gets its mode set, and a failure here does not reject the
      // candidate.
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                      ec);
    }
    return dir.string();
  }
  return {};
}

std::string logDir() {
  std::vector<std::string> candidates;
  std::error_code ec;
  // The process runs elevated, so this is the elevated user's directory.
  const fs::path tmp = fs::temp_directory_path(ec);
  // An unknown temporary directory becomes an empty candidate, which logDirFrom skips, leaving the
  // working directory as the only choice.
  candidates.push_back(ec ? std::string() : tmp.string());
  candidates.push_back(".");
  return logDirFrom(candidates);
}

FileLogger NewFileLogger() {
  const std::string dir = logDir();
  if (dir.empty()) return {loglib::NewDiscard(), {}};
  Expected<loglib::LoggerPtr> log =
      loglib::New("qz-setup", {loglib::OptDestination(loglib::DstFile), loglib::OptSeverity(loglib::SeverityInfo),
                               loglib::OptFileOptions({.LogDir = dir, .MaxFilesToKeep = 5, .MaxSizeInBytes = 5242880})});
  if (!log) return {loglib::NewDiscard(), {}};
  return {*log, dir};
}

}  // namespace qz::installer
