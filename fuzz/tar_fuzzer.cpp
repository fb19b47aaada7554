// The tar reader alone, on uncompressed input, reading every entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relz/tar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::relz::MemorySource src(std::string(reinterpret_cast<const char*>(data), size));
  qz::relz::TarReader tr(src);
  char buf[4096];
  // At most 1000 entries per input; a failed Next or an empty header ends the walk, and each entry
  // is drained until Read fails or returns 0.
  for (int entries = 0; entries < 1000; ++entries) {
    auto h = tr.Next();
    if (!h || !*h) break;
    for (;;) {
      auto n = tr.Read(buf, sizeof buf);
      if (!n || *n == 0) break;
    }
  }
  return 0;
}
