/*
 * Builds and reads back the text of log lines. appendEscaped writes values byte by byte with JSON
 * escapes, and appendLineTime and fileStamp turn a time point into civil-time text through
 * civilTime. readJSONString and parseLine walk a line back into key/value pairs. appendLineTime
 * keeps a per-thread copy of the last second it formatted, so calls within the same second only
 * redo the milliseconds. parseLine uses readJSONString for both keys and values, leaving keys as
 * written and decoding values.
 */
#include "loglib/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "loglib/platform.h"

namespace qz::loglib {

// start marks the first byte not yet copied, and each byte that needs escaping first flushes
// v[start, i). Example: a, tab, b appends a, then the escape for tab, then b after the loop.
void appendEscaped(std::string& out, std::string_view v) {
  // Copy runs of plain bytes in one go; most values need no escaping.
  std::size_t start = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char* rep = nullptr;
    switch (v[i]) {
      case '"': rep = "\\\""; break;
      case '\\': rep = "\\\\"; break;
      case '\n': rep = "\\n"; break;
      case '\r': rep = "\\r"; break;
      case '\t': rep = "\\t"; break;
      case '\f': rep = "\\u000c"; break;
      case '\b': rep = "\\u0008"; break;
      case '\0': rep = "\\u0000"; break;
      case '<': rep = "\\u003c"; break;
      case '\'': rep = "\\u0027"; break;
      default:
        // Other control bytes would make the line invalid JSON that
        // readers reject; they get the same \u form as NUL.
        if (static_cast<unsigned char>(v[i]) >= 0x20) continue;
        break;
    }
    out.append(v.data() + start, i - start);
    if (rep != nullptr) {
      out.append(rep);
    } else {
      static const char hex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(v[i]);
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(u, sizeof u);
    }
    start = i + 1;
  }
  out.append(v.data() + start, v.size() - start);
}

namespace {
// Writes the last two decimal digits of v. put4 splits v into hundreds and remainder, so 2026
// becomes 20 and 26.
void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}
void put4(char* p, int v) {
  put2(p, v / 100);
  put2(p + 2, v % 100);
}

// Civil time is costly (local time takes a lock in the C library), so each
// thread keeps the text of the last second it formatted.
struct secondCache {
  // No real second equals INT64_MIN, so a thread's first call always formats.
  std::int64_t sec = INT64_MIN;
  bool local = false;
  // The text has no terminating NUL; it is appended with its fixed size of 19.
  char text[19];  // YYYY-MM-DD HH:MM:SS
};
thread_local secondCache cache;
}  // namespace

void appendLineTime(std::string& out, std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
  // Integer division truncates toward zero. So -1500 ms gives sec -1 and milli -500, which the
  // next step corrects to sec -2 and milli 500.
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::int64_t sec = ms / 1000;
  int milli = static_cast<int>(ms % 1000);
  if (milli < 0) {
    milli += 1000;
    --sec;
  }
  // The cached text is valid only for the same second and the same zone choice. Alternating local
  // and UTC calls refill it each time.
  if (cache.sec != sec || cache.local != local) {
    std::tm tm{};
    civilTime(static_cast<std::time_t>(sec), local, tm);
    char* p = cache.text;
    put4(p, tm.tm_year + 1900);
    p[4] = '-';
    put2(p + 5, tm.tm_mon + 1);
    p[7] = '-';
    put2(p + 8, tm.tm_mday);
    p[10] = ' ';
    put2(p + 11, tm.tm_hour);
    p[13] = ':';
    put2(p + 14, tm.tm_min);
    p[16] = ':';
    put2(p + 17, tm.tm_sec);
    cache.sec = sec;
    cache.local = local;
  }
  // Three digits, zero-padded: milli 7 gives .007.
  char tail[4] = {'.', static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                  static_cast<char>('0' + milli % 10)};
  out.append(cache.text, sizeof cache.text);
  out.append(tail, sizeof tail);
}

std::string fileStamp(std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
  // Times before the epoch that are not whole seconds lose one more second. For example, -1500 ms,
  // which duration_cast truncates to -1 s, is stamped as -2 s, matching appendLineTime.
  const auto sec = duration_cast<seconds>(t.time_since_epoch()).count() -
                   (duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000 < 0 ? 1 : 0);
  std::tm tm{};
  civilTime(static_cast<std::time_t>(sec), local, tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Example: 0xE9 is below 0x800, so it takes two bytes, 0xC3 0xA9.
void appendUTF8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Four hexadecimal digits at s[i]; i moves past them.
bool readHex4(std::string_view s, std::size_t& i, std::uint32_t& v) {
  if (i + 4 > s.size()) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hexVal(s[i++]);
    if (h < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}
}  // namespace

bool readJSONString(std::string_view s, std::size_t& i, std::string& out, bool unescape) {
  // The opening quote is skipped without being checked, so the caller must have i on a double
  // quote.
  ++i;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last byte leaves the string unclosed.
    if (i >= s.size()) return false;
    const char e = s[i++];
    if (!unescape) {
      // Kept as written, but an escaped quote must not end the string.
      out.push_back(c);
      out.push_back(e);
      continue;
    }
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        std::uint32_t v = 0;
        if (!readHex4(s, i, v)) return false;
        if (v >= 0xD800 && v < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          std::size_t j = i + 2;
          std::uint32_t lo = 0;
          if (readHex4(s, j, lo) && lo >= 0xDC00 && lo < 0xE000) {
            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
            i = j;
          }
        }
        appendUTF8(out, v);
        break;
      }
      default: out.push_back(e); break;
    }
  }
  // The end of s was reached before a closing quote.
  return false;
}

// Skips to the first {, then reads "key":"value" pairs separated by commas. A closing brace,
// whitespace or a non-string value stops the loop, which is also how a well-formed line ends.
// Without any { nothing is read. Example: {"a":"x","b":"y\n"} yields (a, x) and (b, y followed by
// LF).
std::vector<std::pair<std::string, std::string>> parseLine(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < line.size() && line[i] != '{') ++i;
  ++i;
  while (i < line.size()) {
    if (line[i] == ',' ) {
      ++i;
      continue;
    }
    if (line[i] != '"') break;
    std::string key, value;
    if (!readJSONString(line, i, key, false)) break;
    if (i >= line.size() || line[i] != ':') break;
    ++i;
    if (i >= line.size() || line[i] != '"') break;
    if (!readJSONString(line, i, value)) break;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

}  // namespace qz::loglib
