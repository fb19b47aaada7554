#include "cmd/commands.h"
#include "cmd/flags.h"

namespace qz::cmd {

void addInstallCmd(cli::Command& root, const Environment& env) {
  (void)env;
  auto& installCmd = root.AddCommand({
      .use = "install",
      .short_ = "Install the Storage Connector and start it as a system service",
      .long_ = "install downloads the current Storage Connector release (or reads a local package file with\n"
               "--package), verifies its signature against the baked release keyset, installs the binary, registers\n"
               "and starts the OS service, and prints the web wizard URL where you create the first administrator\n"
               "and enroll the Connector. Nothing else is configured here: the wizard owns the rest.",
      .run = [](cli::Command&, const std::vector<std::string>&) -> Error {
        return NewError("this command is not available in this build yet");
      },
  });
  auto& f = installCmd.Flags();
  f.String("access", &installAccess,
           "admin UI access: \"local\" (this machine only, plain http on loopback) or \"network\" (all "
           "interfaces, https with a self signed certificate)")
      .valueHints = {"local", "network"};
  f.String("datadir", &installDataDir, "custom data directory for the Connector (default: the platform standard path)");
  f.String("package", &installPackage,
           "install from a local signed package file instead of downloading (air gapped mode)");
  f.String("base-url", &installBaseURL,
           "release download root (default: the official release bucket, or QZ_SETUP_BASE_URL)");
  f.String("channel", &installChannel, "release channel (default: stable)");
  f.String("version", &installPinVersion,
           "install this exact Connector version instead of the channel's current release");
}

}  // namespace qz::cmd
