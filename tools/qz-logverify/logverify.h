// qz-logverify: checks chain-signed log files and names the first break.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qz::logverify {

// Runs the command with args (without the program name); envKey is the
// value of QZ_LOG_KEY when it is set. Returns the exit code: 0 when every
// chain verifies, 1 at a break or an unreadable input, 2 for a usage error.
int Run(const std::vector<std::string>& args, const std::optional<std::string>& envKey);

}  // namespace qz::logverify
