// IP addresses as 16 bytes (IPv4 held in its IPv4-mapped IPv6 form), with
// the strict textual forms the URL rules accept and the classification the
// address list needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::utilz {

class IPAddr {
 public:
  // Dotted-decimal IPv4 (four parts 0..255, no leading zeros) or textual
  // IPv6 without a zone; nothing else.
  static std::optional<IPAddr> Parse(std::string_view text);
  static IPAddr FromV4(const uint8_t b[4]);
  static IPAddr FromV6(const uint8_t b[16]);

  bool IsV4() const;  // IPv4, also when it was written IPv4-mapped
  bool IsLoopback() const;
  bool IsGlobalUnicast() const;
  // Canonical text: dotted decimal for IPv4, RFC 5952 for IPv6.
  std::string String() const;

 private:
  std::array<uint8_t, 16> b_{};
};

}  // namespace qz::utilz
