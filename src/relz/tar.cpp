/*
 * Reads tar archives forward-only from a Source in 512-byte blocks. Next skips what the caller
 * left of the previous entry and its padding, then reads headers. It folds pax records and GNU
 * long names into the next ordinary header, and sets remaining_ and padding_ so Read hands out
 * exactly that entry's content. readFull, skip and readSpecial turn the Source's short reads into
 * exact byte counts.
 */
#include "relz/tar.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

namespace qz::relz {

const Error ErrUnexpectedEOF = NewError("unexpected EOF");

namespace {

constexpr size_t kBlock = 512;
// Pax headers and GNU long names are held in memory; larger ones are refused.
constexpr int64_t kMaxSpecial = 1 << 20;

Error headerError(std::string_view why) { return NewError("archive/tar: invalid header: " + std::string(why)); }

std::string cstr(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Octal with optional blanks and NULs around it, or GNU base-256 when the
// first byte has its high bit set.
bool parseNumeric(const char* p, size_t n, int64_t& out) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // In base-256 the top bit marks the form and the next bit a negative sign; the low six bits
  // start the value.
  if (u[0] & 0x80) {
    if (u[0] & 0x40) return false;  // negative
    uint64_t v = u[0] & 0x3f;
    for (size_t i = 1; i < n; ++i) {
      // Below 2^55 before the shift means below 2^63 after taking one more byte.
      if (v >> 55) return false;
      v = (v << 8) | u[i];
    }
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v);
    return true;
  }
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i, ++digits) {
    // Below 2^60 keeps v * 8 + 7 under 2^63. "0000644\0" gives 420, and a field of only blanks or
    // NULs gives 0.
    if (v >> 60) return false;
    v = v * 8 + static_cast<uint64_t>(p[i] - '0');
  }
  for (; i < n; ++i) {
    if (p[i] != ' ' && p[i] != '\0') return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

bool checksumOK(const unsigned char* b) {
  int64_t stored;
  if (!parseNumeric(reinterpret_cast<const char*>(b) + 148, 8, stored)) return false;
  int64_t unsignedSum = 0, signedSum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    // The checksum field, bytes 148 to 155, counts as eight spaces; both the unsigned and the
    // signed byte sum are accepted.
    const unsigned char c = (i >= 148 && i < 156) ? ' ' : b[i];
    unsignedSum += c;
    signedSum += static_cast<signed char>(c);
  }
  return stored == unsignedSum || stored == signedSum;
}

// Records "LEN key=value\n"; only path and size matter to us.
Error parsePax(std::string_view data, std::optional<std::string>& path, std::optional<int64_t>& size) {
  while (!data.empty()) {
    const size_t sp = data.find(' ');
    // LEN counts the whole record, including its own digits and the newline; at most 20 digits are
    // read.
    if (sp == std::string_view::npos || sp == 0 || sp > 20) return headerError("malformed pax record");
    uint64_t len = 0;
    for (size_t i = 0; i < sp; ++i) {
      if (data[i] < '0' || data[i] > '9') return headerError("malformed pax record");
      len = len * 10 + static_cast<uint64_t>(data[i] - '0');
    }
    // For "16 path=a/b.bin\n", len 16 spans the record, rec becomes "path=a/b.bin", and the
    // newline at index 15 is checked.
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return headerError("malformed pax record");
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    data.remove_prefix(len);
    const size_t eq = rec.find('=');
    if (eq == std::string_view::npos || eq == 0) return headerError("malformed pax record");
    const std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    // Other keys are read past and ignored; a later record for the same key replaces the earlier
    // value.
    if (key == "path") {
      path = std::string(value);
    } else if (key == "size") {
      // Up to 18 decimal digits always fit in int64_t, so the sum cannot overflow.
      if (value.empty() || value.size() > 18) return headerError("invalid pax size");
      int64_t v = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return headerError("invalid pax size");
        v = v * 10 + (c - '0');
      }
      size = v;
    }
  }
  return Error();
}

}  // namespace

Expected<size_t> MemorySource::Read(char* buf, size_t n) {
  const size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

Error TarReader::readFull(char* buf, size_t n) {
  size_t got = 0;
  // Source may return fewer bytes than asked, so reading repeats until n bytes arrive; a 0 means
  // the stream ended too early.
  while (got < n) {
    auto r = src_.Read(buf + got, n - got);
    if (!r) return r.error();
    if (*r == 0) return ErrUnexpectedEOF;
    got += *r;
  }
  return Error();
}

Error TarReader::skip(int64_t n) {
  // The source only goes forward, so skipping reads into a scratch buffer and discards it.
  char buf[64 * 1024];
  while (n > 0) {
    const size_t k = static_cast<size_t>(std::min<int64_t>(n, sizeof buf));
    if (Error e = readFull(buf, k)) return e;
    n -= static_cast<int64_t>(k);
  }
  return Error();
}

Expected<std::string> TarReader::readSpecial(int64_t size) {
  if (size > kMaxSpecial) return headerError("extended header too large");
  std::string data(static_cast<size_t>(size), '\0');
  if (Error e = readFull(data.data(), data.size())) return e;
  // Zeros follow the data up to the next 512-byte boundary: 100 bytes skip 412 more, and 512 bytes
  // skip none.
  if (Error e = skip((static_cast<int64_t>(kBlock) - size % static_cast<int64_t>(kBlock)) % static_cast<int64_t>(kBlock))) return e;
  return data;
}

Expected<std::optional<TarHeader>> TarReader::Next() {
  // Once the archive has ended, later calls report the end again without touching the source.
  if (done_) return std::optional<TarHeader>();
  // Unread content plus its padding is skipped so the source sits at the next header.
  if (Error e = skip(remaining_ + padding_)) return e;
  remaining_ = padding_ = 0;

  std::optional<std::string> paxPath, longName;
  std::optional<int64_t> paxSize;
  unsigned char b[kBlock];
  for (;;) {
    // The source may end cleanly at a header boundary; that ends the archive.
    auto first = src_.Read(reinterpret_cast<char*>(b), kBlock);
    if (!first) return first.error();
    if (*first == 0) {
      // Ending after a pax or long-name header, but before the header it applies to, counts as
      // damage.
      if (paxPath || paxSize || longName) return ErrUnexpectedEOF;
      done_ = true;
      return std::optional<TarHeader>();
    }
    if (*first < kBlock) {
      if (Error e = readFull(reinterpret_cast<char*>(b) + *first, kBlock - *first)) return e;
    }
    if (std::all_of(b, b + kBlock, [](unsigned char c) { return c == 0; })) {
      // End of archive: a second zero block, or the end of the source.
      auto r = src_.Read(reinterpret_cast<char*>(b), kBlock);
      if (!r) return r.error();
      if (*r > 0 && *r < kBlock) {
        if (Error e = readFull(reinterpret_cast<char*>(b) + *r, kBlock - *r)) return e;
      }
      // After one zero block, only the source's end or a second zero block is accepted.
      if (*r > 0 && !std::all_of(b, b + kBlock, [](unsigned char c) { return c == 0; })) {
        return headerError("data after a zero block");
      }
      done_ = true;
      return std::optional<TarHeader>();
    }
    if (!checksumOK(b)) return headerError("checksum mismatch");
    int64_t size;
    if (!parseNumeric(reinterpret_cast<const char*>(b) + 124, 12, size)) return headerError("invalid size");
    const char type = static_cast<char>(b[156]);
    // Pax and long-name headers are not returned; their values wait in the locals while the loop
    // reads on to the header they describe.
    if (type == 'x') {
      auto data = readSpecial(size);
      if (!data) return data.error();
      if (Error e = parsePax(*data, paxPath, paxSize)) return e;
      continue;
    }
    if (type == 'L') {
      auto data = readSpecial(size);
      if (!data) return data.error();
      longName = cstr(data->data(), data->size());
      continue;
    }
    if (type == 'K') {  // GNU long link name: not used
      auto data = readSpecial(size);
      if (!data) return data.error();
      continue;
    }
    TarHeader h;
    h.type = type;
    h.name = cstr(reinterpret_cast<const char*>(b), 100);
    // POSIX ustar splits long names into prefix "/" name; GNU uses those
    // bytes for other things.
    if (std::memcmp(b + 257, "ustar\0", 6) == 0) {
      const std::string prefix = cstr(reinterpret_cast<const char*>(b) + 345, 155);
      if (!prefix.empty()) h.name = prefix + "/" + h.name;
    }
    // Overrides apply in rising precedence: ustar prefix, then GNU long name, then pax path.
    if (longName) h.name = *longName;
    if (paxPath) h.name = *paxPath;
    h.size = paxSize ? *paxSize : size;
    // Links, directories and devices carry no content whatever the size field says.
    if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6') h.size = 0;
    remaining_ = h.size;
    // Padding rounds the content to the block size: 1000 bytes leave 24, and 1024 leave none.
    padding_ = (static_cast<int64_t>(kBlock) - h.size % static_cast<int64_t>(kBlock)) % static_cast<int64_t>(kBlock);
    return std::optional<TarHeader>(std::move(h));
  }
}

Expected<size_t> TarReader::Read(char* buf, size_t n) {
  if (remaining_ <= 0 || n == 0) return size_t{0};
  // Requests are capped at remaining_, so reading never runs into the padding or the next header.
  const size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(n)));
  auto r = src_.Read(buf, want);
  if (!r) return r.error();
  if (*r == 0) return ErrUnexpectedEOF;
  remaining_ -= static_cast<int64_t>(*r);
  return *r;
}

}  // namespace qz::relz
