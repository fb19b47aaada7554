// Package archives: gzip, tar (ustar, pax, GNU long names), entry limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relz/package.h"
#include "relz/tar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::relz::MemorySource src(std::string(reinterpret_cast<const char*>(data), size));
  auto p = qz::relz::openPackageStream(src, "qz-conn");
  if (p) p->Close();
  return 0;
}
