// What the library needs from the operating system: civil time, creating
// directories and files with given permission bits, and the link to the
// current log file. Implemented in platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::loglib {

// Breaks t into calendar fields, in local time or UTC.
void civilTime(std::time_t t, bool local, std::tm& out);

// The instant of calendar fields read in local time or UTC; tm_isdst is
// left to the library for local time.
std::time_t fromCivil(std::tm& tm, bool local);

// Creates dir and its missing parents with the given permission bits.
// An existing directory is success.
qz::Error makeDirs(const std::string& dir, int mode);

// A file opened for appending. Closed by its destructor at the latest.
class appendFile {
 public:
  // Creates the file when missing (with mode before the process mask).
  // The error is "open <path>: <reason>"; notFound tells a missing
  // directory apart from other failures.
  static std::unique_ptr<appendFile> open(const std::string& path, int mode, qz::Error& err, bool& notFound);
  ~appendFile();
  appendFile(const appendFile&) = delete;
  appendFile& operator=(const appendFile&) = delete;

  qz::Error write(std::string_view bytes);
  qz::Error close();
  const std::string& path() const { return path_; }

 private:
  appendFile(std::string path, std::intptr_t h) : path_(std::move(path)), h_(h) {}
  std::string path_;
  std::intptr_t h_;
};

// Makes link a symbolic link to target (a bare file name), replacing
// whatever link was there. Failures are ignored: where links need rights
// the process lacks, the family works without one.
void relink(const std::string& link, const std::string& target);

}  // namespace qz::loglib
