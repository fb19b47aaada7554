// The questions the console commands ask on a terminal.
#pragma once

#include <iosfwd>
#include <string>

#include "base/error.h"
#include "installer/installer.h"

namespace qz::cmd {

// True when standard input can be queried and is a character device; a
// failure to query counts as no terminal.
bool stdinIsTTY();

// Writes "<question> [y/N] " and reads one line: true only for y or yes
// (any case, blanks around). A read failure is "read answer: <cause>".
Expected<bool> askYesNo(std::istream& in, std::ostream& out, const std::string& question);

// Asks how the Admin UI should be reachable: "1" or an empty line gives
// local, "2" network.
Expected<installer::AccessMode> askAccessMode(std::istream& in, std::ostream& out);

// The access mode from --access when given (exactly "local" or "network"),
// else local without a terminal or with -S, else the answer to the prompt.
Expected<installer::AccessMode> resolveAccess(bool accessGiven, const std::string& access, bool silent,
                                              bool isTTY, std::istream& in, std::ostream& out);

}  // namespace qz::cmd
