// A forward-only reader of tar archives: POSIX ustar, pax extended headers
// (path and size) and GNU long names, over any byte source.
//
//   TarReader tr(src);
//   while (true) {
//     auto h = tr.Next();            // error: damaged archive
//     if (!h) ...; if (!*h) break;   // end of archive
//     tr.Read(buf, n) ...            // the entry's content
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace qz::relz {

// A stream of bytes. Read returns how many bytes it placed in buf, 0 only
// at the end.
class Source {
 public:
  virtual ~Source() = default;
  virtual Expected<size_t> Read(char* buf, size_t n) = 0;
};

// An in-memory source (tests and fuzzers).
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  Expected<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

struct TarHeader {
  std::string name;  // as stored, after pax and GNU long-name overrides
  char type = '0';
  int64_t size = 0;
};

extern const Error ErrUnexpectedEOF;  // "unexpected EOF"

class TarReader {
 public:
  explicit TarReader(Source& src) : src_(src) {}

  // Skips what is left of the current entry and reads the next header;
  // nullopt at the end of the archive.
  Expected<std::optional<TarHeader>> Next();

  // Reads the current entry's content; 0 at its end. A source that ends
  // inside the content gives ErrUnexpectedEOF.
  Expected<size_t> Read(char* buf, size_t n);

 private:
  Error readFull(char* buf, size_t n);  // ErrUnexpectedEOF when the source ends early
  Error skip(int64_t n);
  Expected<std::string> readSpecial(int64_t size);

  Source& src_;
  int64_t remaining_ = 0;  // content bytes left in the current entry
  int64_t padding_ = 0;    // zero bytes after the content up to the block boundary
  bool done_ = false;
};

}  // namespace qz::relz
