/*
 * Turns the arguments after the program name into strings and runs the command layer.
 */
#include <iostream>

#include "cmd/cmd.h"
#include "cmd/commands.h"

namespace qz::cmd {

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return runProcess(args);
}

}  // namespace qz::cmd
