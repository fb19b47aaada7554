/*
 * Turns JSON log lines into W3C extended log lines for a rotating file. parseW3CEntry uses
 * lineReader to read one object member by member, sorting the members into time, level, message
 * and the rest. w3cLine then renders either a comment line, when there is a message, or a data
 * line whose columns are looked up by member name and escaped per column. w3cSink puts both in
 * front of the file: a line that parses is reformatted, anything else passes through unchanged,
 * and Close, EndBatch and Wait go straight to the file.
 */
#include "loglib/w3cformatter.h"

#include <cstdio>

#include "loglib/format.h"
#include "loglib/rotatingfile.h"

namespace qz::loglib {

namespace {
// Names the twenty columns of a data line: date and time, then one column for each entry of the
// columns table in w3cLine, in the same order.
constexpr std::string_view fieldsLine =
    "#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes "
    "time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment\r\n";

// "YYYY-MM-DD HH:MM:SS" in UTC.
std::string w3cTime(std::chrono::system_clock::time_point t) {
  std::string s;
  // Only the first 19 characters of what appendLineTime writes are kept, which is the date and the
  // time to the second.
  appendLineTime(s, t, false);
  s.resize(19);
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A small reader of one JSON object, member by member, that keeps the
// order and the duplicates of the line and tells strings from the rest.
class lineReader {
 public:
  explicit lineReader(std::string_view s) : s_(s) {}

  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }
  bool take(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skipSpace();
    return i_ < s_.size() && s_[i_] == c;
  }

  // At an opening double quote.
  bool readString(std::string& out) {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    return readJSONString(s_, i_, out);
  }

  // A value that is not a string: everything up to the next "," or "}" at
  // its own nesting level, as written.
  bool readRaw(std::string& out) {
    skipSpace();
    const std::size_t from = i_;
    // depth counts open braces and brackets so that commas inside nested values do not end the
    // value. A "}" at depth 0 ends the value without being consumed, leaving it for the caller's
    // peek. For {"a":[1,2],"b":3} the raw value of a is [1,2].
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Strings are skipped whole so that commas, braces or brackets inside them are not counted.
      if (c == '"') {
        std::string ignored;
        if (!readString(ignored)) return false;
        continue;
      }
      if (depth == 0 && (c == ',' || c == '}')) break;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i_;
    }
    out = std::string(trimSpace(s_.substr(from, i_ - from)));
    // An empty raw value, as in {"a":}, counts as a failed read.
    return !out.empty();
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool isReserved(std::string_view key) {
  return key == "time" || key == "level" || key == "caller" || key == "callerfunc" || key == "goid" ||
         key == "stack";
}

// The value of the last member named key, or empty.
std::string_view lookup(const w3cEntry& e, std::string_view key) {
  // Scanning from the back makes a repeated key yield its last value.
  for (auto it = e.members.rbegin(); it != e.members.rend(); ++it) {
    if (it->key == key) return it->value;
  }
  return {};
}

class w3cSink final : public Sink {
 public:
  w3cSink(std::shared_ptr<rotatingFile> file, Clock clock) : file_(std::move(file)), clock_(std::move(clock)) {}
  qz::Error WriteLine(Severity level, std::string_view line) override {
    std::optional<w3cEntry> e = parseW3CEntry(line);
    if (!e) return file_->WriteLine(level, line);
    // The time written comes from the clock at write time, not from the entry. The parsed time
    // only decides whether the line gets reformatted.
    return w3cFormatter(*file_, *e, clock_ ? clock_() : std::chrono::system_clock::now());
  }
  qz::Error Close() override { return file_->Close(); }
  qz::Error EndBatch() override { return file_->EndBatch(); }
  void Wait() override { file_->Wait(); }

 private:
  std::shared_ptr<rotatingFile> file_;
  Clock clock_;
};
}  // namespace

std::optional<w3cEntry> parseW3CEntry(std::string_view line) {
  w3cEntry e;
  // For {"ts":"t1","level":"info","msg":"hi","n":2} the result is time "t1", level "info", message
  // "hi" and one member n with raw value 2.
  bool haveTime = false, haveLevel = false, haveMessage = false, firstMember = true;
  lineReader r(line);
  if (!r.take('{')) return std::nullopt;
  while (!r.peek('}')) {
    std::string key, value;
    if (!r.readString(key) || !r.take(':')) break;
    bool isString = false;
    if (r.peek('"')) {
      if (!r.readString(value)) break;
      isString = true;
    } else if (!r.readRaw(value)) {
      break;
    }
    const bool first = firstMember;
    firstMember = false;
    // The first member counts as the time whatever its name, unless that name is reserved. Only
    // the first time and the first level are kept; later ones are dropped.
    if (key == "time" || (first && !isReserved(key))) {
      if (!haveTime) e.time = std::move(value);
      haveTime = true;
    } else if (key == "level") {
      if (!haveLevel) e.level = std::move(value);
      haveLevel = true;
    } else if (isReserved(key)) {
      // caller, callerfunc, goid and stack have no column
    } else if (!haveMessage && (key == "message" || key == "msg" || key == "_msg")) {
      // Once a message has been taken, a further message, msg or _msg member falls through to the
      // members list.
      e.message = std::move(value);
      haveMessage = true;
    } else {
      e.members.push_back({std::move(key), std::move(value), isString});
    }
    // A malformed member or a missing comma ends reading. What was gathered so far is still
    // returned if a time was seen.
    if (!r.take(',')) break;
  }
  if (!haveTime) return std::nullopt;
  return e;
}

bool isW3CControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string w3cControlEscape(std::string_view s) {
  bool any = false;
  // A first pass checks for control bytes, so text without any is returned as a copy with no
  // further work.
  for (unsigned char c : s) any = any || isW3CControlByte(c);
  if (!any) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (unsigned char c : s) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (isW3CControlByte(c)) {
          char buf[5];
          // Other control bytes become \x followed by two lowercase hex digits, so 0x1b gives
          // \x1b; buf holds those four characters and the terminator.
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

std::string w3cFieldOrDash(std::string_view s) {
  if (s.empty()) return "-";
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else if (c == '/') {
      // Escaped and then turned back: "/" stays readable in paths.
      out.push_back('/');
    } else {
      out.push_back('%');
      // Other bytes become %HH in uppercase hex: "=" (0x3D) gives %3D. Each byte of a multibyte
      // UTF-8 character is encoded on its own.
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0f]);
    }
  }
  return out;
}

std::string w3cString(std::string_view s) {
  if (s.empty()) return "-";
  const std::string escaped = w3cControlEscape(s);
  std::string out;
  out.reserve(escaped.size() + 2);
  out.push_back('"');
  for (char c : escaped) {
    // A double quote inside the text is doubled, so a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string w3cLine(const w3cEntry& e, std::chrono::system_clock::time_point now) {
  const std::string t = w3cTime(now);
  std::string out;
  if (!e.message.empty()) {
    // Each leftover member is written as key:value, with string values back in double quotes and
    // other values as read. Trimming drops the trailing space, and the braces are left out when
    // there are no members.
    std::string meta;
    for (const auto& m : e.members) {
      meta += w3cControlEscape(m.key);
      meta.push_back(':');
      if (m.isString) meta.push_back('"');
      meta += w3cControlEscape(m.value);
      if (m.isString) meta.push_back('"');
      meta.push_back(' ');
    }
    const std::string_view trimmed = trimSpace(meta);
    // For level info, member n with value 2 and message hi, the line is "# <time> info {n:2} > hi"
    // followed by CR LF.
    out = "# " + t + " " + e.level + " ";
    if (!trimmed.empty()) {
      out += "{";
      out += trimmed;
      out += "} ";
    }
    out += "> " + w3cControlEscape(e.message) + "\r\n";
    return out;
  }
  struct column {
    std::string_view key;
    bool isString;
  };
  // Column keys are member names. userAgent, latencyHuman and comment are written as quoted
  // strings, all other columns as percent-escaped fields, and a missing member gives "-" either
  // way.
  static constexpr column columns[] = {
      {"clientIp", false},      {"username", false},      {"serverIp", false},       {"serverPort", false},
      {"method", false},        {"path", false},          {"queryString", false},    {"statusCode", false},
      {"srvToCliBytes", false}, {"cliToSrvBytes", false}, {"latencyMillisec", false}, {"userAgent", true},
      {"nodeId", false},        {"sessionId", false},     {"protocol", false},       {"service", false},
      {"latencyHuman", true},   {"comment", true},
  };
  out = t;  // the date and the time column
  for (const auto& c : columns) {
    out.push_back(' ');
    const std::string_view v = lookup(e, c.key);
    out += c.isString ? w3cString(v) : w3cFieldOrDash(v);
  }
  out += "\r\n";
  return out;
}

qz::Error w3cFormatter(Sink& out, const w3cEntry& e, std::chrono::system_clock::time_point now) {
  return out.WriteLine(SeverityInfo, w3cLine(e, now));
}

// Writes four lines: the log name as a comment, the version, the date taken from now, and the
// fields line.
std::string w3cHeader(std::string_view logName, std::chrono::system_clock::time_point now) {
  std::string h;
  h += "#";
  h += logName;
  h += "\r\n#Version: 1.0\r\n#Date: ";
  h += w3cTime(now);
  h += "\r\n";
  h += fieldsLine;
  return h;
}

SinkPtr newW3CSink(std::shared_ptr<rotatingFile> file, Clock clock) {
  return std::make_shared<w3cSink>(std::move(file), std::move(clock));
}

}  // namespace qz::loglib
