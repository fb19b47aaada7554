/*
 * POSIX side of the platform layer: the reentrant time conversions, a directory walk that creates
 * each path prefix in turn, an append-only file on a raw descriptor kept in the intptr_t handle,
 * and a symbolic link replaced by unlink followed by symlink.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loglib/platform.h"

namespace qz::loglib {

void civilTime(std::time_t t, bool local, std::tm& out) {
  if (local) {
    localtime_r(&t, &out);
  } else {
    gmtime_r(&t, &out);
  }
}

std::time_t fromCivil(std::tm& tm, bool local) {
  if (local) {
    // -1 lets mktime decide whether daylight saving applies to the given fields.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }
  return timegm(&tm);
}

// pos starts at 0, so the first search begins at index 1 and a leading '/' never yields an empty
// prefix. For "/a/b" the prefixes created are "/a" and then "/a/b".
qz::Error makeDirs(const std::string& dir, int mode) {
  if (dir.empty()) return {};
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    cur = dir.substr(0, pos);
    if (cur.empty() || cur == "/") continue;
    // EEXIST is accepted even when the existing entry is a file; the stat afterwards catches a
    // final component that is not a directory.
    if (::mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return qz::NewError("mkdir " + cur + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return qz::NewError("mkdir " + dir + ": not a directory");
  }
  return {};
}

std::unique_ptr<appendFile> appendFile::open(const std::string& path, int mode, qz::Error& err, bool& notFound) {
  // O_APPEND makes each write land at the current end of file; O_CLOEXEC keeps the descriptor out
  // of programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    // ENOENT here means a missing directory, which lets rotateLocked recreate it and retry the
    // open.
    notFound = errno == ENOENT;
    err = qz::NewError("open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  return std::unique_ptr<appendFile>(new appendFile(path, fd));
}

appendFile::~appendFile() { (void)close(); }

qz::Error appendFile::write(std::string_view bytes) {
  if (h_ < 0) return qz::NewError("write " + path_ + ": file already closed");
  while (!bytes.empty()) {
    // Loops over short writes and retries calls interrupted by a signal.
    const ssize_t n = ::write(static_cast<int>(h_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return qz::NewError("write " + path_ + ": " + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

qz::Error appendFile::close() {
  if (h_ < 0) return {};
  const int fd = static_cast<int>(h_);
  // The handle is marked closed before ::close, so a failed close is not retried by the
  // destructor.
  h_ = -1;
  if (::close(fd) != 0) return qz::NewError("close " + path_ + ": " + std::strerror(errno));
  return {};
}

void relink(const std::string& link, const std::string& target) {
  ::unlink(link.c_str());
  (void)::symlink(target.c_str(), link.c_str());
}

}  // namespace qz::loglib
