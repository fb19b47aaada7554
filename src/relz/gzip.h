// A gzip (RFC 1952) decompressing Source over a file or another source.
// Concatenated members are read as one stream, as gzip(1) does.
#pragma once

#include <memory>

#include "relz/tar.h"

namespace qz::relz {

class GzipSource final : public Source {
 public:
  // Reads and checks the gzip header ("gzip: invalid header", or
  // "unexpected EOF"/"EOF" for a short input).
  static Expected<std::unique_ptr<GzipSource>> Open(Source& in);
  ~GzipSource() override;
  Expected<size_t> Read(char* buf, size_t n) override;

 private:
  struct Impl;
  explicit GzipSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A Source over an open file.
class FileSource final : public Source {
 public:
  FileSource(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
  Expected<size_t> Read(char* buf, size_t n) override;

 private:
  std::FILE* f_;
  std::string path_;
};

}  // namespace qz::relz
