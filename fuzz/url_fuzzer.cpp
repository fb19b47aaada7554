// URL policy, loopback recognition and IP address text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utilz/ipaddr.h"
#include "utilz/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)qz::utilz::CheckSecureURL("release base url", in);
  (void)qz::utilz::IsLoopbackHost(in);
  // Any address that parses must print to text that parses again to the same text; otherwise the
  // trap makes the fuzzer report the input.
  if (auto ip = qz::utilz::IPAddr::Parse(in)) {
    auto again = qz::utilz::IPAddr::Parse(ip->String());
    if (!again || again->String() != ip->String()) __builtin_trap();
  }
  return 0;
}
