// Runs a program with a deadline and collects its standard output.
//
//   auto r = ExecuteCommandEx(std::chrono::seconds(30), true, exe, {"service", "start"});
//   if (r.err) ... r.exitCode is -1 when nothing ran
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::utilz {

struct CommandResult {
  std::string output;     // the child's standard output (not its standard error)
  int64_t exitCode = -1;  // -1 when the program did not start
  Error err;              // none for exit code 0
};

// The child runs in the directory of `command`, with this process's
// environment, an empty standard input and each element of `arg` as exactly
// one argument. Past the deadline it is terminated. `hide` asks Windows for
// a hidden main window.
CommandResult ExecuteCommandEx(std::chrono::milliseconds timeout, bool hide, const std::string& command,
                               const std::vector<std::string>& arg);

// "exit status N", or "exit status 0x..." for codes of 65536 and above.
Error ExitStatusError(int64_t code);

// The Windows command line that makes CommandLineToArgvW (and the C
// runtime) return exactly `args`, each one argument.
std::string BuildWindowsCommandLine(const std::vector<std::string>& args);

}  // namespace qz::utilz
