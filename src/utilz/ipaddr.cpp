#include "utilz/ipaddr.h"

#include <cstring>

#include "base/strings.h"

namespace qz::utilz {
namespace {

constexpr uint8_t kV4Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool parseV4(std::string_view s, uint8_t out[4]) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      if (n > 0 && s[0] == '0') return false;  // leading zero
      v = v * 10 + static_cast<unsigned>(s[n] - '0');
      // Checked after each digit, so a long digit run fails before v can overflow.
      if (v > 255) return false;
      ++n;
    }
    if (n == 0) return false;
    out[part] = static_cast<uint8_t>(v);
    s.remove_prefix(n);
  }
  return s.empty();
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups are written left to right, and ellipsis records the byte offset where "::" stood; the
// bytes after it then slide right to fill 16. For "1::2", group 1 fills bytes 0-1, ellipsis is 2,
// group 2 fills 2-3 and i is 4; those two bytes move to 14-15 and bytes 2-13 are zeroed.
bool parseV6(std::string_view s, uint8_t out[16]) {
  std::memset(out, 0, 16);
  int ellipsis = -1;
  int i = 0;  // bytes written
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  while (i < 16) {
    size_t n = 0;
    unsigned v = 0;
    // Reading up to five digits lets a five-digit group be seen and rejected below instead of
    // split.
    while (n < s.size() && n < 5 && hexVal(s[n]) >= 0) {
      v = v * 16 + static_cast<unsigned>(hexVal(s[n]));
      ++n;
    }
    if (n == 0 || n > 4) return false;
    if (n < s.size() && s[n] == '.') {
      // An embedded IPv4 address ends the text.
      if (ellipsis < 0 && i != 12) return false;
      if (i + 4 > 16) return false;
      uint8_t v4[4];
      if (!parseV4(s, v4)) return false;
      std::memcpy(out + i, v4, 4);
      i += 4;
      s = {};
      break;
    }
    out[i] = static_cast<uint8_t>(v >> 8);
    out[i + 1] = static_cast<uint8_t>(v);
    i += 2;
    s.remove_prefix(n);
    if (s.empty()) break;
    // A lone trailing ':' fails, and a second "::" fails below.
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return false;
  if (i < 16) {
    if (ellipsis < 0) return false;
    const int n = 16 - i;
    std::memmove(out + ellipsis + n, out + ellipsis, static_cast<size_t>(i - ellipsis));
    std::memset(out + ellipsis, 0, static_cast<size_t>(n));
  } else if (ellipsis >= 0) {
    return false;  // "::" must stand for at least one group
  }
  return true;
}

}  // namespace

std::optional<IPAddr> IPAddr::Parse(std::string_view text) {
  uint8_t v4[4];
  if (parseV4(text, v4)) return FromV4(v4);
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  uint8_t v6[16];
  if (parseV6(text, v6)) return FromV6(v6);
  return std::nullopt;
}

IPAddr IPAddr::FromV4(const uint8_t b[4]) {
  IPAddr a;
  std::memcpy(a.b_.data(), kV4Prefix, 12);
  std::memcpy(a.b_.data() + 12, b, 4);
  return a;
}

IPAddr IPAddr::FromV6(const uint8_t b[16]) {
  IPAddr a;
  std::memcpy(a.b_.data(), b, 16);
  return a;
}

bool IPAddr::IsV4() const { return std::memcmp(b_.data(), kV4Prefix, 12) == 0; }

bool IPAddr::IsLoopback() const {
  if (IsV4()) return b_[12] == 127;
  static constexpr uint8_t kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(b_.data(), kLoop, 16) == 0;
}

bool IPAddr::IsGlobalUnicast() const {
  if (IsV4()) {
    const uint8_t* v = b_.data() + 12;
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return false;      // unspecified
    if (v[0] == 255 && v[1] == 255 && v[2] == 255 && v[3] == 255) return false;  // limited broadcast
    if (v[0] == 127) return false;                                          // loopback
    if (v[0] == 169 && v[1] == 254) return false;                           // link-local
    if (v[0] >= 224 && v[0] <= 239) return false;                           // multicast
    return true;
  }
  static constexpr uint8_t kZero[16] = {};
  if (std::memcmp(b_.data(), kZero, 16) == 0) return false;
  if (IsLoopback()) return false;
  if (b_[0] == 0xff) return false;                           // multicast, link-local multicast included
  if (b_[0] == 0xfe && (b_[1] & 0xc0) == 0x80) return false;  // fe80::/10
  return true;
}

std::string IPAddr::String() const {
  if (IsV4()) return Sprintf("%u.%u.%u.%u", b_[12], b_[13], b_[14], b_[15]);
  // RFC 5952: the longest run of two or more zero groups becomes "::".
  uint16_t g[8];
  // Eight big-endian 16-bit groups.
  for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>((b_[2 * static_cast<std::size_t>(i)] << 8) | b_[(2 * static_cast<std::size_t>(i)) + 1]);
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // Only a strictly longer run replaces the best, so the first of equal runs wins:
    // 2001:db8:0:0:1:0:0:1 prints as "2001:db8::1:0:0:1", and a single zero group stays "0".
    if (j - i > bestLen && j - i >= 2) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    // After "::" the text already ends in ':', so no extra colon is added.
    if (!out.empty() && out.back() != ':') out += ':';
    // %x prints lowercase hex without leading zeros, as in "db8".
    out += Sprintf("%x", g[i]);
  }
  return out;
}

}  // namespace qz::utilz
