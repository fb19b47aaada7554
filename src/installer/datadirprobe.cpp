#include <string_view>

#include "installer/installer.h"

namespace qz::installer {
namespace {

constexpr std::string_view kQuotes = "\"'";

std::string_view trimQuotes(std::string_view s) {
  const size_t b = s.find_first_not_of(kQuotes);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(kQuotes);
  return s.substr(b, e - b + 1);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The rules of the Microsoft C runtime and CommandLineToArgvW: the program
// name ends at the first blank unless quoted, and takes backslashes
// literally; in later arguments 2n backslashes before a quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote, and a
// doubled quote inside a quoted run is one literal quote.
std::vector<std::string> splitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && isBlank(line[i])) ++i;
  if (i >= n) return out;

  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !isBlank(line[i])) program += line[i++];
  }
  out.push_back(std::move(program));

  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::optional<std::string> parseDataDirArg(const std::string& commandLine) {
  // Quoted paths keep their blanks: splitting at every blank would turn
  // "C:\My Data" into C:\My, and a purge would then delete the wrong place.
  const std::vector<std::string> fields = splitWindowsCommandLine(commandLine);
  constexpr std::string_view kPrefix = "--datadir=";
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = trimQuotes(fields[i]);
    if (field.substr(0, kPrefix.size()) == kPrefix) {
      const std::string_view value = trimQuotes(field.substr(kPrefix.size()));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    if (field == "--datadir" && i + 1 < fields.size()) {
      const std::string_view value = trimQuotes(fields[i + 1]);
      if (value.empty() || value.substr(0, 2) == "--") return std::nullopt;
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace qz::installer
