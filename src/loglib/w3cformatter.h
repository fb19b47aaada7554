// The W3C extended log format for file output: every file opens with a
// four-line header, every entry becomes one data line of twenty columns or,
// when it carries a message, one comment line. Lines end with CR LF.
//
//   #qz-setup
//   #Version: 1.0
//   #Date: 2026-08-26 16:11:00
//   #Fields: date time c-ip cs-username ... x-sender x-latency-human x-comment
//   2026-08-26 16:11:00 10.0.0.1 - - - GET /files/a+b.txt x%3D1 200 ... qz-setup - "done"
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loglib/logger.h"
#include "loglib/sink.h"

namespace qz::loglib {

class rotatingFile;

// One JSON line, parsed for the formatter.
struct w3cEntry {
  struct member {
    std::string key;
    std::string value;  // strings unescaped, other values as written
    bool isString = false;
  };
  std::string time;
  std::string level = "????";
  std::string message;
  std::vector<member> members;  // without time, level, caller, callerfunc, goid, stack and the message
};

// The entry of one JSON line; nullopt when the line yields no time.
std::optional<w3cEntry> parseW3CEntry(std::string_view line);

// "-" for an empty text, else the text escaped as a query component with
// "/" kept readable.
std::string w3cFieldOrDash(std::string_view s);
// "-" for an empty text, else the text control-escaped, with doubled double
// quotes, between double quotes.
std::string w3cString(std::string_view s);
// CR, LF and tab as \r, \n and \t, other control bytes as \xHH; s itself
// when it holds none.
std::string w3cControlEscape(std::string_view s);
bool isW3CControlByte(unsigned char c);

// The comment or data line of e (with CR LF) at the moment now.
std::string w3cLine(const w3cEntry& e, std::chrono::system_clock::time_point now);
// Writes the line of e to out; the result is out's.
qz::Error w3cFormatter(Sink& out, const w3cEntry& e, std::chrono::system_clock::time_point now);
// The header that opens every file of the family.
std::string w3cHeader(std::string_view logName, std::chrono::system_clock::time_point now);

// The formatter over the W3C file sink: each JSON line in, its W3C line out;
// a line that yields no time goes out unchanged.
SinkPtr newW3CSink(std::shared_ptr<rotatingFile> file, Clock clock);

}  // namespace qz::loglib
