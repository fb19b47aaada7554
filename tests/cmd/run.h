// Runs the command tree in-process with captured streams.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd.h"

namespace qz::cmd::testing {

struct Outcome {
  int code = -1;
  std::string out, err;
};

inline Outcome run(std::vector<std::string> args, std::string input = "", bool fromShell = false) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Environment env{in, out, err, [fromShell] { return fromShell; }, std::chrono::milliseconds(0)};
  Outcome r;
  r.code = Execute(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace qz::cmd::testing
