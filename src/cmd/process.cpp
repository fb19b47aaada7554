/*
 * Connects the real process to the command layer. It builds an Environment from the standard
 * streams, the terminal and Explorer checks, a file logger factory and the installer and wizard
 * entry points. It then runs Execute on the arguments and returns its exit code.
 */
#include <iostream>

#include "cmd/commands.h"
#include "cmd/prompt.h"
#include "gui/wizard.h"
#include "installer/logger.h"
#include "installer/os.h"

namespace qz::cmd {

int runProcess(const std::vector<std::string>& args) {
  Environment env{std::cin, std::cout, std::cerr, startedFromExplorer};
  env.stdinIsTTY = stdinIsTTY;
  env.newFileLogger = [] {
    installer::FileLogger fl = installer::NewFileLogger();
    return LogSetup{fl.Log, fl.Dir};
  };
  env.install = [](installer::Config cfg) { return installer::New(std::move(cfg))->Install(); };
  env.uninstall = [](installer::Config cfg) { return installer::New(std::move(cfg))->Uninstall(); };
  env.installWizard = gui::RunInstall;
  env.uninstallWizard = gui::RunUninstall;
  const int code = Execute(args, env);
  // Both streams are flushed so buffered output is written before the exit code is handed back.
  std::cout.flush();
  std::cerr.flush();
  return code;
}

}  // namespace qz::cmd
