// Sys is everything the install engine asks of the operating system. The
// product implements it over the Windows service manager and registry; the
// development build has a stand-in, and tests use recording fakes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::installer {

// What running the Connector's program produced.
struct ConnRun {
  std::string output;  // captured standard output
  int exitCode = -1;   // -1 when the program did not run
  Error err;           // set when it could not run or did not end successfully
};

class Sys {
 public:
  virtual ~Sys() = default;

  // Stops the Connector's service if it runs (waiting a bounded time) and
  // deletes it through the service manager, without the Connector's own
  // program. A service that does not exist is success.
  virtual Error DirectServiceCleanup() = 0;
  // The full path at which the Connector's executable is installed.
  virtual std::string InstallTarget() = 0;
  // The data directory the installed service was registered with, if any.
  virtual std::optional<std::string> InstalledDataDirHint() = 0;
  // Creates or updates the entry in the list of installed programs.
  virtual Error RegisterUninstaller(const std::string& uninstallerPath, const std::string& displayVersion) = 0;
  // Removes the uninstaller's files, which may belong to the running
  // process; missing paths are skipped; returns the first failure.
  virtual Error RemoveSelfArtifacts(const std::vector<std::string>& paths) = 0;
  // Fails with the elevation message when administrator rights are missing.
  virtual Error RequireElevated() = 0;
  // Runs the Connector's program and captures its standard output.
  virtual ConnRun RunConn(const std::string& program, const std::vector<std::string>& args) = 0;
  // Whether the Connector's service is registered; a failure to ask is false.
  virtual bool ServiceExists() = 0;
  // The platform's standard data directory of the Connector.
  virtual std::string StandardDataDir() = 0;
  // The full path of the uninstaller copy of this program.
  virtual std::string UninstallerPath() = 0;
  // Deletes the installed-programs entry; a missing entry is success.
  virtual Error UnregisterUninstaller() = 0;
};

}  // namespace qz::installer
