// The channel index and manifest documents, and selection over them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relz/documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto ci = qz::relz::DecodeChannelIndex(in)) {
    (void)ci->Select("stable", "windows", "amd64", "");
    // What we write we must read back the same.
    auto again = qz::relz::DecodeChannelIndex(qz::relz::EncodeChannelIndex(*ci));
    if (!again || again->Channels != ci->Channels) __builtin_trap();
  }
  if (auto m = qz::relz::DecodeManifest(in)) {
    auto again = qz::relz::DecodeManifest(qz::relz::EncodeManifest(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  (void)qz::relz::IsRFC3339(in);
  return 0;
}
