#include "cmd/prompt.h"

#include <istream>
#include <ostream>

#include "base/quote.h"
#include "base/strings.h"

namespace qz::cmd {
namespace {

// Reads one answer line, up to and including the line feed (the stream
// buffers the input). Input that ends before a line feed is a read failure,
// so a closed terminal never counts as an answer.
Expected<std::string> readAnswer(std::istream& in) {
  std::string line;
  char c = 0;
  while (in.get(c)) {
    line += c;
    if (c == '\n') return line;
  }
  return Wrap(NewError(in.bad() ? "input error" : "EOF"), "read answer");
}

}  // namespace

Expected<bool> askYesNo(std::istream& in, std::ostream& out, const std::string& question) {
  out << question << " [y/N] ";
  out.flush();
  auto line = readAnswer(in);
  if (!line.ok()) return line.error();
  const std::string answer = ToLowerASCII(TrimSpace(*line));
  return answer == "y" || answer == "yes";
}

Expected<installer::AccessMode> askAccessMode(std::istream& in, std::ostream& out) {
  out << "How should the Connector's Admin UI be reachable?\n"
      << "  1) This machine only: plain http on 127.0.0.1 (default)\n"
      << "  2) From the network: https on all interfaces with a self signed certificate\n"
      << "Choose 1 or 2 [1] ";
  out.flush();
  auto line = readAnswer(in);
  if (!line.ok()) return line.error();
  const std::string_view answer = TrimSpace(*line);
  if (answer.empty() || answer == "1") return installer::AccessLocal;
  if (answer == "2") return installer::AccessNetwork;
  return NewError("answer must be 1 or 2");
}

Expected<installer::AccessMode> resolveAccess(bool accessGiven, const std::string& access, bool silent,
                                              bool isTTY, std::istream& in, std::ostream& out) {
  if (accessGiven) {
    if (access == installer::AccessLocal || access == installer::AccessNetwork) return access;
    return NewError("--access must be " + Quote(installer::AccessLocal) + " or " + Quote(installer::AccessNetwork) +
                    ", got " + Quote(access));
  }
  if (silent || !isTTY) return installer::AccessLocal;
  return askAccessMode(in, out);
}

}  // namespace qz::cmd
