/*
 * Removes the installed Connector. Uninstall first requires elevation and a self-check. It then
 * reads the data directory and install path before the service registration disappears. The steps
 * follow in order: service, binaries, optional data purge, then the installed-programs entry and
 * the uninstaller's own files. Failures in the last step only produce a warning in the result.
 * removeService prefers the Connector's own svc remove command. It falls back to direct
 * service-manager cleanup when the binary is absent or its command fails.
 */
#include <filesystem>

#include "installer/installer.h"

namespace qz::installer {
namespace {
constexpr int kUninstallSteps = 4;
}  // namespace

Expected<Result> Installer::Uninstall() {
  if (Error e = sys->RequireElevated()) return e;
  if (Error e = selfVerify(requireSidecarFor(cfg))) return e;

  // Read while the service's registration, which may name it, still exists.
  const std::string dataDir = resolveDataDir();
  const std::string program = sys->InstallTarget();

  progress(1, kUninstallSteps, "Stopping and removing the service");
  if (Error e = removeService(program)) return e;

  progress(2, kUninstallSteps, "Removing the Storage Connector binary");
  // Removes both the installed binary and its .prev copy. A missing file counts as removed.
  for (const std::string& path : {program, program + ".prev"}) {
    if (Error e = removeIfExists(path)) return Wrap(e, "remove " + path);
  }

  Result result{.DataDir = dataDir};
  if (cfg.Purge) {
    progress(3, kUninstallSteps, "Deleting the data directory");
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
    if (ec) return Wrap(NewError(ec.message()), "delete data directory " + dataDir);
  } else {
    progress(3, kUninstallSteps, "Keeping the data directory");
  }

  progress(4, kUninstallSteps, "Removing the uninstaller");
  // Only the first warning is kept in the result; a later failure is logged but does not overwrite
  // it.
  if (Error e = sys->UnregisterUninstaller()) {
    log->Wrn().Svc("installer").Fn("Uninstall").Error(e).Comment("unregister uninstaller failed").Write();
    result.Warning = "the uninstaller could not be unregistered: " + e.Message();
  }
  const std::string uninstaller = sys->UninstallerPath();
  if (Error e = sys->RemoveSelfArtifacts({uninstaller, uninstaller + ".sig"})) {
    log->Wrn().Svc("installer").Fn("Uninstall").Error(e).Comment("uninstaller self removal failed").Write();
    if (result.Warning.empty()) {
      result.Warning = "the uninstaller files could not be removed: " + e.Message() + "; delete them manually";
    }
  }
  return result;
}

Error Installer::removeService(const std::string& program) {
  if (!sys->ServiceExists()) return {};
  std::error_code ec;
  const auto status = std::filesystem::status(program, ec);
  // A missing binary can also report an error code, so only other probe failures abort. A missing
  // binary skips straight to direct cleanup.
  if (ec && status.type() != std::filesystem::file_type::not_found) {
    return Wrap(NewError(ec.message()), "probe " + program);
  }
  if (std::filesystem::exists(status)) {
    Error e = runConnStep(program, {"svc", "remove"});
    if (!e) return {};
    log->Wrn().Svc("installer").Fn("removeService").Error(e).Comment(
        "svc remove through the binary failed, cleaning up directly").Write();
  }
  if (Error e = sys->DirectServiceCleanup()) return Wrap(e, "remove service");
  return {};
}

Error removeIfExists(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Removing a path that does not exist is not an error; any other failure is.
  if (ec && ec != std::errc::no_such_file_or_directory) return NewError(ec.message());
  return {};
}

}  // namespace qz::installer
