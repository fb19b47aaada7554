// Byte-string encodings used by keys, signatures and digests: standard
// base64 (RFC 4648 section 4, padding required) and lower-case hex.
//
//   auto key = qz::utilz::DecodeBase64("AAEC...=");
//   if (!key) return key.error();   // "illegal base64 data at input byte 7"
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

// Standard alphabet with "=" padding.
std::string EncodeBase64(std::string_view data);

// Strict decoding: standard alphabet only, padding required, no white space
// or line breaks inside. A failure names the zero-based offset of the first
// offending input byte.
Expected<std::string> DecodeBase64(std::string_view text);

// Lower-case hexadecimal digits, two per byte.
std::string HexLower(std::string_view data);

}  // namespace qz::utilz
