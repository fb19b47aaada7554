// The test binary doubles as the child program of the process tests.
#pragma once

#include <string>

namespace qz::utilz::testing {

// Path of the running test executable.
std::string SelfExe();
// Puts standard output in binary mode, so the child's bytes arrive as written.
void BinaryStdout();
// The current working directory as UTF-8.
std::string CurrentDir();

}  // namespace qz::utilz::testing
