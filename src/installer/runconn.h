// Runs the Connector's program the way every platform layer does.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "installer/sys.h"

namespace qz::installer {

// The Connector gets this long for any one command.
inline constexpr std::chrono::milliseconds kConnTimeout{30000};

// Runs `program` with `args` in the program's directory, with this process's
// environment, empty standard input, no window and the time-out; returns its
// standard output, its exit code (-1 when it did not run) and an error when
// it could not be started, ran out of time or ended with a non-zero code.
ConnRun runConn(const std::string& program, const std::vector<std::string>& args,
                std::chrono::milliseconds timeout = kConnTimeout);

}  // namespace qz::installer
