// The test binary doubles as the child program of the process tests.
#pragma once

#include <string>
#include <vector>

namespace qz::utilz::testing {

// Path of the running test executable.
std::string SelfExe();
// Puts standard output in binary mode, so the child's bytes arrive as written.
void BinaryStdout();
// The program's arguments as UTF-8 (on Windows argv is in the ANSI code page).
std::vector<std::string> Args(int argc, char** argv);
// The current working directory as UTF-8.
std::string CurrentDir();

}  // namespace qz::utilz::testing
