/*
 * Writes a release package: a gzip-compressed ustar archive holding manifest.json, manifest.sig
 * and the binary, in that order. gzipWriter streams compressed bytes into an open file,
 * ustarHeader builds each 512-byte header, and WritePackage writes everything under a ".partial"
 * name, renaming it onto the target only after the gzip stream is finished and the file closed.
 */
#include "relz/pack.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/strings.h"
#include "utilz/file.h"

namespace qz::relz {
namespace {

class gzipWriter {
 public:
  gzipWriter(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {
    // Window bits 15 + 16 make zlib write a gzip wrapper; memory level 9.
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    if (ok_) {
      header_.os = 255;  // unknown: the same bytes whichever system packs
      // A zero time stores no timestamp, so the bytes do not depend on when packing runs.
      header_.time = 0;
      deflateSetHeader(&z_, &header_);
    }
  }
  ~gzipWriter() {
    if (ok_) deflateEnd(&z_);
  }
  gzipWriter(const gzipWriter&) = delete;
  gzipWriter& operator=(const gzipWriter&) = delete;

  Error Write(const char* data, size_t n) { return pump(data, n, Z_NO_FLUSH); }
  Error Finish() { return pump(nullptr, 0, Z_FINISH); }

 private:
  // A plain write loops until deflate has taken all input and left output room, meaning nothing is
  // pending; a finish loops until Z_STREAM_END, so the trailer is written.
  Error pump(const char* data, size_t n, int flush) {
    if (!ok_) return NewError("gzip: cannot start compression");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(n);
    unsigned char out[64 * 1024];
    for (;;) {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) return NewError("gzip: compression failed");
      const size_t have = sizeof out - z_.avail_out;
      if (have > 0 && std::fwrite(out, 1, have, f_) != have) {
        return NewError("write " + path_ + ": " + std::strerror(errno));
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return Error();
    }
  }
  z_stream z_{};
  gz_header header_{};
  std::FILE* f_;
  std::string path_;
  bool ok_ = false;
};

// Builds a 512-byte ustar header: name cut at 100 bytes, zero uid, gid and mtime, type '0' for a
// regular file, owner and group "root".
std::string ustarHeader(const std::string& name, int64_t size, unsigned mode) {
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
  // Six octal digits plus the terminating null exactly fill the 8-byte field; the size below does
  // the same with 11 digits in 12 bytes.
  std::memcpy(h.data() + 100, Sprintf("%07o", mode).c_str(), 8);
  std::memcpy(h.data() + 108, "0000000", 8);
  std::memcpy(h.data() + 116, "0000000", 8);
  // Eleven octal digits hold sizes up to 8 GiB less one byte.
  std::memcpy(h.data() + 124, Sprintf("%011llo", static_cast<unsigned long long>(size)).c_str(), 12);
  std::memcpy(h.data() + 136, "00000000000", 12);
  h[156] = '0';
  std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  std::memcpy(h.data() + 265, "root", 4);
  std::memcpy(h.data() + 297, "root", 4);
  // The checksum is summed with its own field as eight spaces, as ustar requires, then stored as
  // six octal digits and a null, keeping the eighth space.
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::memcpy(h.data() + 148, Sprintf("%06o", sum).c_str(), 7);
  return h;
}

Error writeEntry(gzipWriter& gz, const std::string& name, const std::string& data, unsigned mode) {
  const std::string h = ustarHeader(name, static_cast<int64_t>(data.size()), mode);
  if (Error e = gz.Write(h.data(), h.size())) return e;
  if (Error e = gz.Write(data.data(), data.size())) return e;
  // Pads the data to a 512-byte boundary: 700 bytes get 324 zeros, 1024 bytes get none.
  const std::string pad((512 - data.size() % 512) % 512, '\0');
  return gz.Write(pad.data(), pad.size());
}

}  // namespace

Error WritePackage(const std::string& out, const std::string& manifestBytes, const std::string& sigBytes,
                   const std::string& binaryName, const std::string& binaryPath) {
  // 100 bytes is the size of the ustar name field, so a longer name would be cut.
  if (binaryName.empty() || binaryName.size() > 100) return NewError("binary name must have 1 to 100 bytes");
  auto in = utilz::OpenFile(binaryPath, "rb");
  if (!in) return in.error();
  // Written under a temporary name beside the target, then renamed, so a
  // failure never leaves a half package under the final name.
  const std::string tmp = out + ".partial";
  utilz::RemoveGuard guard(tmp);  // declared first: the file closes before it is removed
  auto f = utilz::OpenFile(tmp, "wb");
  if (!f) return f.error();
  gzipWriter gz(f->get(), tmp);
  if (Error e = writeEntry(gz, "manifest.json", manifestBytes, 0644)) return e;
  if (Error e = writeEntry(gz, "manifest.sig", sigBytes, 0644)) return e;

  // The size is measured by seeking to the end and rewinding; the loop below writes exactly that
  // many bytes.
  if (std::fseek(in->get(), 0, SEEK_END) != 0) return NewError("seek " + binaryPath + ": " + std::strerror(errno));
  const long long size = std::ftell(in->get());
  std::rewind(in->get());
  if (size < 0) return NewError("size of " + binaryPath + ": " + std::strerror(errno));
  const std::string h = ustarHeader(binaryName, size, 0755);
  if (Error e = gz.Write(h.data(), h.size())) return e;
  std::vector<char> buf(1 << 20);
  long long done = 0;
  while (done < size) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in->get());
    // The file ended before the measured size.
    if (n == 0) return NewError("read " + binaryPath + ": file changed while packing");
    // Bytes beyond the measured size are dropped, so the header's size stays true.
    const size_t use = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), size - done));
    if (Error e = gz.Write(buf.data(), use)) return e;
    done += static_cast<long long>(use);
  }
  // Pads the binary to 512 bytes and adds the two zero blocks, 1024 bytes, that end a tar archive.
  const std::string pad(static_cast<size_t>((512 - size % 512) % 512) + 1024, '\0');  // and the end blocks
  if (Error e = gz.Write(pad.data(), pad.size())) return e;
  if (Error e = gz.Finish()) return e;
  // Closing before the rename flushes buffered bytes and catches a failed close.
  if (Error e = utilz::CloseFile(std::move(*f), tmp)) return e;
  if (Error e = utilz::RenameFile(tmp, out)) return e;
  // The guard is disarmed only after a successful rename; any earlier return removes the partial
  // file.
  guard.Release();
  return Error();
}

}  // namespace qz::relz
