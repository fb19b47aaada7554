/*
 * Builds the qz-setup command tree and decides how a run starts. Execute opens the install wizard
 * when there are no arguments, and stops with a message when the shell-start check reports a start
 * from the shell. Otherwise it hands the arguments to the cli library with the tree that
 * newRootCmd builds. The gui and uninstallgui subcommands open the wizards with a fresh file
 * logger, and every command reads and writes through the shared Environment.
 */
#include <iostream>
#include <thread>

#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "cmd/flags.h"

namespace qz::cmd {

std::unique_ptr<cli::Command> newRootCmd(const Environment& env) {
  auto rootCmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "qz-setup",
      .short_ = "Installer for the Quillora Storage Connector",
      .long_ = "qz-setup installs the Quillora Storage Connector as a system service and removes it again.\n"
               "Run it without arguments for the graphical installer.",
  });
  // The flag is persistent, so -S reaches every subcommand; it sets the shared silentFlag that
  // uninstall reads.
  rootCmd->PersistentFlags().Bool("silent", 'S', &silentFlag, "no prompts; assume defaults for every question");
  addInstallCmd(*rootCmd, env);
  addUninstallCmd(*rootCmd, env);
  addGuiCmds(*rootCmd, env);
  addVersionCmd(*rootCmd);
  cli::AddDefaultCommands(*rootCmd);
  return rootCmd;
}

// Each call makes a new file logger and passes its directory and log function to the wizard, so
// every wizard run gets its own log.
void runInstallWindow(const Environment& env) {
  LogSetup logSetup = env.newFileLogger();
  env.installWizard(logSetup.dir, installer::Config{.Log = logSetup.log});
}

void addGuiCmds(cli::Command& root, const Environment& env) {
  // The handlers ignore every flag: the wizard asks its own questions.
  root.AddCommand({
      .use = "gui",
      .short_ = "Launch the graphical installer",
      .run = [&env](cli::Command&, const std::vector<std::string>&) -> Error {
        runInstallWindow(env);
        return {};
      },
  });
  root.AddCommand({
      .use = "uninstallgui",
      .short_ = "Launch the graphical uninstaller",
      .run = [&env](cli::Command&, const std::vector<std::string>&) -> Error {
        LogSetup logSetup = env.newFileLogger();
        env.uninstallWizard(logSetup.dir, installer::Config{.Log = logSetup.log});
        return {};
      },
  });
}

int Execute(const std::vector<std::string>& args, const Environment& env) {
  if (args.empty()) {
    // A double click starts the install wizard, so neither the command tree
    // nor the start-from-the-shell guard has a say.
    runInstallWindow(env);
    return 0;
  }
  // The shell check is optional: an Environment without one never blocks.
  if (env.startedFromShell && env.startedFromShell()) {
    env.err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    env.err.flush();
    // Waits shellGuardWait before exiting so the message can still be read in a console that
    // closes with the process.
    std::this_thread::sleep_for(env.shellGuardWait);
    return 1;
  }
  auto root = newRootCmd(env);
  return cli::Execute(*root, args, cli::IO{env.out, env.err});
}

}  // namespace qz::cmd
