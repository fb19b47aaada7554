/*
 * POSIX versions of the file.h helpers, on raw descriptors, with errors formatted as "OP PATH:
 * strerror". Writes and copies loop over partial writes and EINTR, and they close explicitly so
 * close failures are reported. Temporary files are created exclusively under random names and
 * retried on collision.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/strings.h"
#include "utilz/file.h"

namespace qz::utilz {
namespace {

Error osError(std::string_view op, const std::string& path, int err) {
  return NewError(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Owns a descriptor; release() hands it back so the caller can close it and check the result
// instead of the silent close in the destructor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// Twelve characters from a 36-letter alphabet, each drawn from std::random_device.
std::string randomPart() {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 12; ++i) s += kChars[rd() % 36];
  return s;
}

}  // namespace

char PathSeparator() { return '/'; }

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Expected<FilePtr> OpenFile(const std::string& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return osError("open", path, errno);
  return FilePtr(f);
}

Error RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return osError("remove", path, errno);
  return Error();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Error RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return NewError("rename " + from + " " + to + ": " + std::strerror(errno));
  return Error();
}

Error WriteFile(const std::string& path, std::string_view data, unsigned perm) {
  // perm applies only when the file is created, and the process umask still clears bits from it.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perm)));
  if (fd.get() < 0) return osError("open", path, errno);
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    // write may accept fewer bytes than offered; the rest goes on the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd.release()) != 0) return osError("close", path, errno);
  return Error();
}

std::string TempDir() {
  std::string d = GetEnv("TMPDIR");
  if (d.empty()) d = "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

Expected<TempFile> CreateTemp(std::string_view prefix, std::string_view suffix) {
  const std::string dir = TempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = JoinPath(dir, std::string(prefix) + randomPart() + std::string(suffix));
    // O_EXCL fails with EEXIST instead of opening an existing file, so each attempt either makes a
    // fresh file or moves to a new name; 0600 limits it to the owner.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return osError("open", path, errno);
    }
    // fdopen neither truncates nor reopens, so "wb" only sets the stream mode on the new empty
    // file.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      // errno is saved first because close and unlink can overwrite it.
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return osError("open", path, err);
    }
    TempFile t{path, RemoveGuard(path), FilePtr(f)};
    return t;
  }
  return NewError("create temporary file in " + dir + ": too many name collisions");
}

Error CopyFile(const std::string& src, const std::string& dst, unsigned perm) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return osError("open", src, errno);
  struct stat sst;
  if (::fstat(in.get(), &sst) != 0) return osError("stat", src, errno);
  // No O_TRUNC yet: if dst is src under another name, truncating first
  // would destroy the very bytes we are about to copy.
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(perm)));
  if (out.get() < 0) return osError("open", dst, errno);
  struct stat dstst;
  if (::fstat(out.get(), &dstst) != 0) return osError("stat", dst, errno);
  // Same device and inode means dst is src; returning here leaves it whole, while the ftruncate
  // below would empty it.
  if (sst.st_dev == dstst.st_dev && sst.st_ino == dstst.st_ino) return Error();
  if (::ftruncate(out.get(), 0) != 0) return osError("truncate", dst, errno);
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", src, errno);
    }
    if (n == 0) break;
    const char* p = buf.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = ::write(out.get(), p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return osError("write", dst, errno);
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  if (::close(out.release()) != 0) return osError("close", dst, errno);
  return Error();
}

}  // namespace qz::utilz
