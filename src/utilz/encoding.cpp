/*
 * Converts byte strings to and from standard padded base64, and to lower-case hex. Decoding looks
 * each character up in a table built at compile time from the alphabet, where any other byte maps
 * to −1.
 */
#include "utilz/encoding.h"

#include <array>
#include <cstdint>

#include "base/strings.h"

namespace qz::utilz {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = decodeTable();

Error corrupt(size_t offset) { return NewError(Sprintf("illegal base64 data at input byte %zu", offset)); }

}  // namespace

std::string EncodeBase64(std::string_view data) {
  std::string out;
  // Four characters per started group of three bytes; for example 5 bytes give (7/3)*4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(data[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(data[i + 1])} << 8) | static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  // One or two trailing bytes are zero-extended; for example the single byte 0x4D encodes as
  // "TQ==".
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(data[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(data[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The offsets reported follow the usual decoder convention: an invalid
// character or a misplaced "=" is reported where it stands, an incomplete
// final group where that group starts, and data after the padding at the
// first byte past it.
Expected<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t si = 0;
  while (si < text.size()) {
    uint32_t acc = 0;
    size_t j = 0;
    size_t produced = 3;
    const size_t groupStart = si;
    for (; j < 4; ++j) {
      // Input that ends mid-group is reported at the group's start; for example "QUJDQQ" fails at
      // offset 4.
      if (si == text.size()) return corrupt(groupStart);
      const char c = text[si];
      if (c == '=') {
        // Padding may only fill the last one or two places of the final group.
        if (j < 2) return corrupt(si);
        // After a first "=" in place 2, a second one must follow; the error points at the first
        // "=", or at the input length if the text ends.
        if (j == 2) {
          ++si;
          if (si == text.size()) return corrupt(text.size());
          if (text[si] != '=') return corrupt(si - 1);
        }
        ++si;
        if (si < text.size()) return corrupt(si);
        // produced is 1 for "xx==" and 2 for "xxx="; the shift aligns acc as if four digits were
        // read. For "TQ==", acc 1232 shifted by 12 gives 0x4D0000.
        produced = j - 1;
        acc <<= 6 * (4 - j);
        break;
      }
      const int8_t d = kDecode[static_cast<uint8_t>(c)];
      if (d < 0) return corrupt(si);
      acc = (acc << 6) | static_cast<uint32_t>(d);
      ++si;
    }
    out += static_cast<char>((acc >> 16) & 0xff);
    if (produced >= 2) out += static_cast<char>((acc >> 8) & 0xff);
    if (produced >= 3) out += static_cast<char>(acc & 0xff);
  }
  return out;
}

std::string HexLower(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    // High nibble first, so 0xAB becomes "ab".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace qz::utilz
