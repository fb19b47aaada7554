// The installer's own log: rotating JSON-lines files in a directory under
// the temporary directory (or the working directory when that fails).
//
//   auto [log, dir] = installer::NewFileLogger();
//   ... on failure: if (!dir.empty()) print("The log is in " + dir);
#pragma once

#include <string>
#include <vector>

#include "loglib/logger.h"

namespace qz::installer {

struct FileLogger {
  loglib::LoggerPtr Log;  // never null: a discarding logger when no file log can be had
  std::string Dir;        // the log directory; empty without a file log
};

// A logger named "qz-setup" writing into logDir(), keeping the current
// file and five older ones of at most 5 MiB each.
FileLogger NewFileLogger();

// The first of <temporary directory>/qz-setup-logs and qz-setup-logs (in
// the working directory) that exists or can be created; empty when neither.
std::string logDir();

// logDir over given candidates; "." yields the relative "qz-setup-logs".
std::string logDirFrom(const std::vector<std::string>& candidates);

// Name of the log directory inside each candidate.
inline constexpr const char* logDirName = "qz-setup-logs";

}  // namespace qz::installer
