#include "utilz/exec.h"

#include "base/strings.h"

namespace qz::utilz {

Error ExitStatusError(int64_t code) {
  if (code == 0) return Error();
  if (code >= 65536) return NewError(Sprintf("exit status 0x%llx", static_cast<unsigned long long>(code)));
  return NewError(Sprintf("exit status %lld", static_cast<long long>(code)));
}

std::string BuildWindowsCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i > 0) out += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      out += a;
      continue;
    }
    // Backslashes are literal unless they precede a quote; those before a
    // quote (or before the closing quote we add) are doubled.
    out += '"';
    size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        out.append(backslashes * 2 + 1, '\\');
      } else {
        out.append(backslashes, '\\');
      }
      backslashes = 0;
      out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
  }
  return out;
}

}  // namespace qz::utilz
