// Key lists and the strict base64 decoder behind every key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relz/keys.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& k : qz::relz::ParseKeyList(in)) {
    if (k.empty() || k.find(',') != std::string::npos) __builtin_trap();
    (void)qz::utilz::Ed25519VerifyBytesB64(k, "message", std::string(64, '\0'));
  }
  if (auto d = qz::utilz::DecodeBase64(in)) {
    auto again = qz::utilz::DecodeBase64(qz::utilz::EncodeBase64(*d));
    if (!again || *again != *d) __builtin_trap();
  }
  if (size >= 96) {  // a key and a signature straight from the input
    (void)qz::utilz::Ed25519VerifyBytes(in.substr(0, 32), in.substr(96), in.substr(32, 64));
  }
  return 0;
}
