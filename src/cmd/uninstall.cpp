#include "cmd/commands.h"
#include "cmd/flags.h"

namespace qz::cmd {

void addUninstallCmd(cli::Command& root, const Environment& env) {
  (void)env;
  auto& uninstallCmd = root.AddCommand({
      .use = "uninstall",
      .short_ = "Remove the Storage Connector service and binary",
      .long_ = "uninstall stops and removes the Storage Connector service and deletes the installed binary.\n"
               "The data directory (configuration, encryption keys, enrollment identity, logs) is KEPT unless you\n"
               "pass --purge; keeping it makes a later reinstall pick up right where the Connector left off.",
      .run = [](cli::Command&, const std::vector<std::string>&) -> Error {
        return NewError("this command is not available in this build yet");
      },
  });
  auto& f = uninstallCmd.Flags();
  f.Bool("purge", 0, &uninstallPurge,
         "also delete the data directory (configuration, keys, identity); cannot be undone");
  f.String("datadir", &uninstallDataDir, "the Connector data directory, when it was installed with a custom one");
  f.Bool("yes", 0, &uninstallYes, "do not ask for confirmation");
}

}  // namespace qz::cmd
