/*
 * Text helpers that look at bytes and ASCII only, with no locale. FormatDuration picks its unit by
 * magnitude, and Sprintf formats in two passes: one to measure the output and one to write it.
 */
#include "base/strings.h"

#include <cstdarg>
#include <cstdio>

namespace qz {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  std::string out;
  int64_t ns = d.count();
  if (ns < 0) {
    out += '-';
    ns = -ns;
  }
  if (ns == 0) return "0s";
  // Below a second the largest fitting unit is used, with its fraction.
  auto fraction = [](int64_t v, int64_t unit) {
    std::string s = std::to_string(v / unit);
    int64_t rest = v % unit;
    if (rest != 0) {
      // Adding unit zero-pads the remainder to the unit's digit count: for 2.5 s, rest 500000000
      // gives 1500000000; dropping the leading 1 and trimming zeros leaves "5", so the result is
      // "2.5".
      std::string digits = std::to_string(unit + rest).substr(1);
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      s += "." + digits;
    }
    return s;
  };
  if (ns < 1000) return out + std::to_string(ns) + "ns";
  if (ns < 1000000) return out + fraction(ns, 1000) + "\u00b5s";
  if (ns < 1000000000) return out + fraction(ns, 1000000) + "ms";
  const int64_t hours = ns / 3600000000000LL;
  ns %= 3600000000000LL;
  const int64_t minutes = ns / 60000000000LL;
  ns %= 60000000000LL;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are written whenever hours are, so 3600 s gives 1h0m0s.
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + fraction(ns, 1000000000) + "s";
}

std::string Sprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // Measures with a copy of the argument list, since ap cannot be read twice.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The +1 lets vsnprintf put its terminating NUL in the string's own terminator slot; when n is
    // 0 or negative the result stays empty.
    std::vsnprintf(out.data(), out.size() + 1, format, ap);
  }
  va_end(ap);
  return out;
}

}  // namespace qz
