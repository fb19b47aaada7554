/*
 * Registers the install command, binds its flags to the variables in flags.h and runs the
 * installation when the command is chosen. The handler rejects conflicting source flags, settles
 * the access mode and opens the log. It then passes one Config to env.install, closes the log and
 * prints the result or the error with the log directory.
 */
#include <ostream>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/prompt.h"

namespace qz::cmd {
namespace {

Error runInstall(cli::Command& self, const Environment& env) {
  // The check comes before any prompt or log creation, so a conflict fails with no side effects.
  if (!installPackage.empty() && (!installBaseURL.empty() || !installChannel.empty() || !installPinVersion.empty())) {
    return NewError(
        "--package installs from a local file; it cannot be combined with --base-url, --channel, or --version");
  }
  // A missing probe counts as no terminal.
  const bool isTTY = env.stdinIsTTY && env.stdinIsTTY();
  // Changed reports --access as given even when its value is empty, so "given but empty" can be
  // told apart from "not given".
  auto access = resolveAccess(self.Changed("access"), installAccess, silentFlag, isTTY, env.in, env.out);
  if (!access.ok()) return access.error();

  LogSetup logSetup = env.newFileLogger();
  std::ostream& out = env.out;
  installer::Config cfg{
      .BaseURL = installBaseURL,
      .Channel = installChannel,
      .PinVersion = installPinVersion,
      .PackagePath = installPackage,
      .DataDir = installDataDir,
      .Access = *access,
      .Purge = false,
      .SidecarOptional = false,
      .Progress = printProgress(out),
      .Log = logSetup.log,
  };
  // The log is closed before the result is inspected, so it is complete on disk on success and on
  // failure alike. On failure the error gains the log directory.
  auto result = env.install(std::move(cfg));
  closeLog(logSetup);
  if (!result.ok()) return withLogDir(result.error(), logSetup.dir);

  const installer::Result& r = *result;
  out << "\nThe Quillora Storage Connector " << r.Version << " is installed and running.\n";
  out << "Data directory: " << r.DataDir << "\n\n";
  if (!r.Warning.empty()) out << "Note: " << r.Warning << "\n\n";
  out << "Open the setup wizard in a browser to create the first administrator and enroll this Connector:\n";
  for (const std::string& url : r.URLs) out << "  " << url << "\n";
  // Only network access is served over https with a self-signed certificate, so only then is the
  // browser warning announced.
  if (*access == installer::AccessNetwork) {
    out << "\nThe certificate is self signed, so the browser shows a warning on first contact; that is expected.\n";
  }
  out << "\nFor air gapped enrollment from the command line, see: qz-conn enroll --help\n";
  return {};
}

}  // namespace

void addInstallCmd(cli::Command& root, const Environment& env) {
  auto& installCmd = root.AddCommand({
      .use = "install",
      .short_ = "Install the Storage Connector and start it as a system service",
      .long_ = "install downloads the current Storage Connector release (or reads a local package file with\n"
               "--package), verifies its signature against the baked release keyset, installs the binary, registers\n"
               "and starts the OS service, and prints the web wizard URL where you create the first administrator\n"
               "and enroll the Connector. Nothing else is configured here: the wizard owns the rest.",
      .run = [&env](cli::Command& self, const std::vector<std::string>&) { return runInstall(self, env); },
  });
  auto& f = installCmd.Flags();
  // The value hints feed shell completion of "--access" and "--access=", offering local and
  // network.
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
