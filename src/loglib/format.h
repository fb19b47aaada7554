// The line format: value escaping, time stamps, and reading our own lines
// back (for the console and syslog renderings).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::loglib {

// Appends v with the byte-wise escaping of line values: quote, backslash,
// LF, CR, tab, FF, BS, NUL, "<" and "'" are escaped, as are the other
// control bytes below 0x20 (as \u00XX, so every line stays valid JSON);
// every other byte, DEL and non-ASCII included, is copied unchanged.
void appendEscaped(std::string& out, std::string_view v);

// Appends "YYYY-MM-DD HH:MM:SS.mmm" of t, in local time or UTC.
void appendLineTime(std::string& out, std::chrono::system_clock::time_point t, bool local);

// "YYYY-MM-DDTHH-MM-SS" of t: the stamp in log file names.
std::string fileStamp(std::chrono::system_clock::time_point t, bool local);

// The members of one of our lines, values unescaped, in line order. A line
// that is not in our format yields what could be read before the fault.
std::vector<std::pair<std::string, std::string>> parseLine(std::string_view line);

// Reads the JSON string that starts at s[i] (its opening double quote); i
// ends just after the closing quote. With unescape the escapes are decoded
// (a \u surrogate pair into one code point, as UTF-8); without it the text
// is kept as written. False when the string is not closed or an escape is
// malformed.
bool readJSONString(std::string_view s, std::size_t& i, std::string& out, bool unescape = true);

}  // namespace qz::loglib
