/*
 * Decompresses gzip data pulled from a Source, with FileSource as the plain byte supplier beneath
 * it. Open reads and checks the ten fixed header bytes, then gives those same bytes to zlib as its
 * first input, so zlib parses the full header itself. Read then inflates on demand, refilling the
 * one 256 KiB input buffer from the underlying source. Concatenated members are decoded back to
 * back: the inflater is reset whenever a member ends and more input begins with the gzip magic
 * byte.
 */
#include "relz/gzip.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qz::relz {

Expected<size_t> FileSource::Read(char* buf, size_t n) {
  const size_t r = std::fread(buf, 1, n, f_);
  // fread returns 0 both at end of file and on error; only ferror tells them apart, so a clean end
  // yields 0 and a failure yields an error naming the path.
  if (r == 0 && std::ferror(f_)) return NewError("read " + path_ + ": " + std::strerror(errno));
  return r;
}

struct GzipSource::Impl {
  Source* in = nullptr;
  z_stream z{};
  bool inited = false;
  bool eof = false;  // the last member ended and no input follows
  std::vector<unsigned char> inbuf = std::vector<unsigned char>(std::size_t{256} * 1024);
  ~Impl() {
    if (inited) inflateEnd(&z);
  }
  // Replaces the input window with one read from the source; a 0-byte read leaves avail_in at 0,
  // which callers take as the end of input.
  Error fill() {
    auto r = in->Read(reinterpret_cast<char*>(inbuf.data()), inbuf.size());
    if (!r) return r.error();
    z.next_in = inbuf.data();
    z.avail_in = static_cast<uInt>(*r);
    return Error();
  }
};

GzipSource::GzipSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GzipSource::~GzipSource() = default;

Expected<std::unique_ptr<GzipSource>> GzipSource::Open(Source& in) {
  auto impl = std::make_unique<Impl>();
  impl->in = &in;
  // The fixed part of the header: magic, method deflate.
  size_t got = 0;
  // Short reads are repeated until ten bytes arrive or the source reports 0.
  while (got < 10) {
    auto r = in.Read(reinterpret_cast<char*>(impl->inbuf.data()) + got, 10 - got);
    if (!r) return r.error();
    if (*r == 0) break;
    got += *r;
  }
  // Zero bytes means an empty input ("EOF"); one to nine bytes is a truncated header.
  if (got == 0) return NewError("EOF");
  if (got < 10) return ErrUnexpectedEOF;
  const unsigned char* h = impl->inbuf.data();
  if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8) return NewError("gzip: invalid header");
  // Window bits 15 + 16 make zlib expect a gzip wrapper, including the optional header fields and
  // the trailer check.
  if (inflateInit2(&impl->z, 15 + 16) != Z_OK) return NewError("gzip: cannot start decompression");
  impl->inited = true;
  impl->z.next_in = impl->inbuf.data();
  impl->z.avail_in = 10;
  return std::unique_ptr<GzipSource>(new GzipSource(std::move(impl)));
}

Expected<size_t> GzipSource::Read(char* buf, size_t n) {
  Impl& s = *impl_;
  if (s.eof || n == 0) return size_t{0};
  s.z.next_out = reinterpret_cast<Bytef*>(buf);
  // One call is capped at 2^30 bytes so the count fits zlib's uInt; a larger request simply gets
  // fewer bytes.
  s.z.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
  while (s.z.avail_out > 0) {
    if (s.z.avail_in == 0) {
      if (Error e = s.fill()) return e;
      if (s.z.avail_in == 0) {
        // The input ended inside a member.
        if (s.z.next_out != reinterpret_cast<Bytef*>(buf)) break;
        return ErrUnexpectedEOF;
      }
    }
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow; only the end of the input ends the stream.
      if (s.z.avail_in == 0) {
        if (Error e = s.fill()) return e;
      }
      if (s.z.avail_in == 0) {
        s.eof = true;
        break;
      }
      // After a member, the next byte must start another gzip header; trailing bytes of any other
      // kind are an error, not ignored.
      if (s.z.next_in[0] != 0x1f) return NewError("gzip: invalid header");
      inflateReset(&s.z);
      continue;
    }
    // No input left is just a need for more; the loop refills and retries.
    if (rc == Z_BUF_ERROR && s.z.avail_in == 0) continue;
    if (rc != Z_OK) {
      return NewError(std::string("gzip: ") + (s.z.msg ? s.z.msg : "invalid compressed data"));
    }
    if (s.z.next_out != reinterpret_cast<Bytef*>(buf)) break;  // hand out what we have
  }
  return static_cast<size_t>(s.z.next_out - reinterpret_cast<Bytef*>(buf));
}

}  // namespace qz::relz
