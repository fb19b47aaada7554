// The command line of qz-setup: the command tree, its flags and the process
// entry.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/installer.h"
#include "loglib/logger.h"

namespace qz::cmd {

// The installer's log and the directory that holds it (empty when no log
// file could be set up).
struct LogSetup {
  loglib::LoggerPtr log;
  std::string dir;
};

// What Execute needs from the process; tests replace every part.
struct Environment {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Whether the process was started by the Windows shell (Explorer).
  std::function<bool()> startedFromShell;
  // How long the start-from-the-shell message stays up before the exit.
  std::chrono::milliseconds shellGuardWait{5000};
  // Whether standard input is a terminal that can answer questions.
  std::function<bool()> stdinIsTTY;
  // Creates the installer's log.
  std::function<LogSetup()> newFileLogger;
  // Run the engine's procedures over the platform layer.
  std::function<Expected<installer::Result>(installer::Config)> install;
  std::function<Expected<installer::Result>(installer::Config)> uninstall;
  // Open the install and the uninstall wizard with the log directory and a
  // Config. In the product they end the process themselves and never
  // return.
  std::function<void(std::string logPath, installer::Config)> installWizard;
  std::function<void(std::string logPath, installer::Config)> uninstallWizard;
};

// Runs the program on its arguments (without the program name) and returns
// the process exit code.
int Execute(const std::vector<std::string>& args, const Environment& env);

// The process entry: the real streams and platform probes.
int Main(int argc, char** argv);

}  // namespace qz::cmd
