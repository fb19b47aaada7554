#include "loglib/format.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "loglib/platform.h"

namespace qz::loglib {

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
  std::int64_t sec = INT64_MIN;
  bool local = false;
  char text[19];  // YYYY-MM-DD HH:MM:SS
};
thread_local secondCache cache;
}  // namespace

void appendLineTime(std::string& out, std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::int64_t sec = ms / 1000;
  int milli = static_cast<int>(ms % 1000);
  if (milli < 0) {
    milli += 1000;
    --sec;
  }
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
  char tail[4] = {'.', static_cast<char>('0' + milli / 100), static_cast<char>('0' + milli / 10 % 10),
                  static_cast<char>('0' + milli % 10)};
  out.append(cache.text, sizeof cache.text);
  out.append(tail, sizeof tail);
}

std::string fileStamp(std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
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

// Reads a quoted string starting at line[i] == '"'; i ends after the
// closing quote. False when the string is not closed.
bool readString(std::string_view line, std::size_t& i, std::string& out, bool unescape) {
  ++i;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && unescape && i + 1 < line.size()) {
      const char e = line[i + 1];
      i += 2;
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          int v = 0;
          for (int k = 0; k < 4 && i < line.size(); ++k, ++i) {
            const int h = hexVal(line[i]);
            if (h < 0) return false;
            v = v * 16 + h;
          }
          if (v < 0x80) {
            out.push_back(static_cast<char>(v));
          } else if (v < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (v >> 6)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
          } else {
            out.push_back(static_cast<char>(0xE0 | (v >> 12)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
          }
          break;
        }
        default: out.push_back(e); break;
      }
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return false;
}
}  // namespace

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
    if (!readString(line, i, key, false)) break;
    if (i >= line.size() || line[i] != ':') break;
    ++i;
    if (i >= line.size() || line[i] != '"') break;
    if (!readString(line, i, value, true)) break;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

}  // namespace qz::loglib
