#include <iostream>

#include "cmd/cmd.h"
#include "cmd/commands.h"

namespace qz::cmd {

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Environment env{std::cin, std::cout, std::cerr, startedFromExplorer};
  const int code = Execute(args, env);
  std::cout.flush();
  std::cerr.flush();
  return code;
}

}  // namespace qz::cmd
