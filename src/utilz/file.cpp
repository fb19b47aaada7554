/*
 * Shared stdio helpers: a FILE deleter, an explicit close that reports flush errors, whole-file
 * reads, path joining, a streamed SHA-512 of a file and the per-machine data folder path.
 */
#include "utilz/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/strings.h"
#include "utilz/crypto.h"

namespace qz::utilz {

void FileCloser::operator()(std::FILE* f) const {
  if (f) std::fclose(f);
}

Error CloseFile(FilePtr f, const std::string& path) {
  std::FILE* raw = f.release();
  // Releasing first keeps the deleter from closing the handle again; a nonzero fclose means
  // buffered data failed to flush.
  if (raw && std::fclose(raw) != 0) return NewError("close " + path + ": " + std::strerror(errno));
  return Error();
}

Expected<std::string> ReadFile(const std::string& path) {
  auto f = OpenFile(path, "rb");
  if (!f) return f.error();
  std::string out;
  std::vector<char> buf(std::size_t{64} * 1024);
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f->get());
    out.append(buf.data(), n);
    // A short block means end of file or an error, which ferror tells apart; a file of exactly 64
    // KiB ends on a second read of 0 bytes.
    if (n < buf.size()) {
      if (std::ferror(f->get())) return NewError("read " + path + ": " + std::strerror(errno));
      break;
    }
  }
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // No separator follows an empty dir or one already ending in either separator: ("", "a") gives
  // "a", ("/tmp/", "a") gives "/tmp/a".
  if (!out.empty() && out.back() != PathSeparator() && out.back() != '/') out += PathSeparator();
  out.append(name);
  return out;
}

Expected<std::string> FileSHA512(const std::string& fname) {
  auto f = OpenFile(fname, "rb");
  if (!f) return Wrap(f.error(), "SHA-512 of " + fname + " with error");
  // Unbuffered since the loop already reads 1 MiB blocks; stdio buffering would only add a copy.
  std::setvbuf(f->get(), nullptr, _IONBF, 0);
  SHA512 h;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f->get());
    h.Write(std::string_view(buf.data(), n));
    if (n < buf.size()) {
      if (std::ferror(f->get())) return NewError("read " + fname + ": " + std::strerror(errno));
      break;
    }
  }
  return h.Sum();
}

std::string StandardAppDataDir(std::string_view slug) {
  std::string base = GetEnv("ProgramData");
  if (base.empty()) base = "C:\\ProgramData";
  return JoinPath(JoinPath(base, "Brennivo"), slug);
}

}  // namespace qz::utilz
