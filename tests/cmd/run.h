// Runs the command tree in-process with captured streams; the engine and
// the log are stand-ins that do nothing.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd.h"

namespace qz::cmd::testing {

// The exit code and captured output of one run.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Every hook does nothing harmful: stdin is never a terminal, the logger discards and has no
// directory, install and uninstall succeed with an empty Result, and both wizards do nothing.
// fromShell sets what the fourth constructor argument's callable returns.
inline Environment fakeEnvironment(std::istream& in, std::ostream& out, std::ostream& err, bool fromShell = false) {
  Environment env{in, out, err, [fromShell] { return fromShell; }, std::chrono::milliseconds(0)};
  env.stdinIsTTY = [] { return false; };
  env.newFileLogger = [] { return LogSetup{loglib::NewDiscard(), ""}; };
  env.install = [](const installer::Config&) -> Expected<installer::Result> { return installer::Result{}; };
  env.uninstall = env.install;
  env.installWizard = [](std::string, installer::Config) {};
  env.uninstallWizard = env.installWizard;
  return env;
}

// Builds fresh streams and a fresh environment for each call, so runs share no I/O; input feeds
// stdin.
inline Outcome run(std::vector<std::string> args, std::string input = "", bool fromShell = false) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Environment env = fakeEnvironment(in, out, err, fromShell);
  Outcome r;
  r.code = Execute(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace qz::cmd::testing
