/*
 * Registers the uninstall command and runs it. Unless --yes or -S was given, it needs a terminal,
 * explains what will be removed and asks for confirmation; a no ends with nothing changed. It then
 * opens a file logger and calls the environment's uninstall with the flag values and a console
 * progress printer. Finally it closes the log and reports where any kept data lives, plus any
 * warning.
 */
#include <ostream>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/prompt.h"

namespace qz::cmd {
namespace {

Error runUninstall(const Environment& env) {
  std::ostream& out = env.out;
  if (!uninstallYes && !silentFlag) {
    // Without a terminal there is no one to answer, so the run fails instead of waiting on input.
    if (!(env.stdinIsTTY && env.stdinIsTTY())) {
      return NewError("no terminal to confirm on; re run with --yes to uninstall");
    }
    out << "This removes the Quillora Storage Connector service and binary from this machine.\n";
    if (uninstallPurge) {
      out << "With --purge the data directory is DELETED PERMANENTLY, including the local encryption keys and the "
             "enrollment identity.\n";
    } else {
      out << "The data directory is kept, so a reinstall can pick up where the Connector left off.\n";
    }
    auto proceed = askYesNo(env.in, out, "Proceed?");
    // A read failure, such as input that ends before a line feed, aborts with that error and
    // nothing is removed.
    if (!proceed.ok()) return proceed.error();
    if (!*proceed) {
      out << "Nothing was changed.\n";
      return {};
    }
  }

  LogSetup logSetup = env.newFileLogger();
  installer::Config cfg{
      .DataDir = uninstallDataDir,
      .Purge = uninstallPurge,
      .Progress = printProgress(out),
      .Log = logSetup.log,
  };
  auto result = env.uninstall(std::move(cfg));
  // The log is closed before either outcome is reported, so a failed run also leaves a complete
  // log.
  closeLog(logSetup);
  // withLogDir gets the log directory along with the error.
  if (!result.ok()) return withLogDir(result.error(), logSetup.dir);

  out << "\nThe Quillora Storage Connector was removed.\n";
  if (!uninstallPurge) {
    // The directory printed is the one the uninstall result reports, which covers a custom
    // --datadir.
    out << "Your data was kept at " << result->DataDir
        << "; delete that directory yourself if you no longer need it.\n";
  }
  if (!result->Warning.empty()) out << "Note: " << result->Warning << "\n";
  return {};
}

}  // namespace

void addUninstallCmd(cli::Command& root, const Environment& env) {
  auto& uninstallCmd = root.AddCommand({
      .use = "uninstall",
      .short_ = "Remove the Storage Connector service and binary",
      .long_ = "uninstall stops and removes the Storage Connector service and deletes the installed binary.\n"
               "The data directory (configuration, encryption keys, enrollment identity, logs) is KEPT unless you\n"
               "pass --purge; keeping it makes a later reinstall pick up right where the Connector left off.",
      .run = [&env](cli::Command&, const std::vector<std::string>&) { return runUninstall(env); },
  });
  // The flags bind to shared globals that runUninstall reads when the command runs.
  auto& f = uninstallCmd.Flags();
  f.Bool("purge", 0, &uninstallPurge, "also delete the data directory (configuration, keys, identity); cannot be undone");
  f.String("datadir", &uninstallDataDir, "the Connector data directory, when it was installed with a custom one");
  f.Bool("yes", 0, &uninstallYes, "do not ask for confirmation");
}

}  // namespace qz::cmd
