// The install engine: an Installer built from a Config runs the install or
// the uninstall procedure and returns a Result.
//
//   installer::Config cfg{.Access = installer::AccessNetwork, .Progress = print, .Log = log};
//   auto inst = installer::NewWithSys(cfg, sys);
//   auto result = inst->Install();
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "installer/sys.h"
#include "loglib/logger.h"

namespace qz::installer {

// How the Connector's Admin UI is reachable. The engine compares only
// against "network"; every other value, the empty one included, is local.
using AccessMode = std::string;
inline const AccessMode AccessLocal = "local";
inline const AccessMode AccessNetwork = "network";

// Called at each step with the step (from 1), the total and a message, on
// the thread that runs the procedure.
using ProgressFunc = std::function<void(int step, int total, const std::string& message)>;

struct Config {
  std::string BaseURL;      // repository root; empty selects ResolveBaseURL's fall-back
  std::string Channel;      // empty means "stable"
  std::string PinVersion;   // exact Connector version; empty for the channel's current
  std::string PackagePath;  // local signed package; empty to download
  std::string DataDir;      // empty for the standard one
  AccessMode Access;
  bool Purge = false;            // uninstall also deletes the data directory
  bool SidecarOptional = false;  // the signature file may be missing even in a release build
  ProgressFunc Progress;         // may be absent
  loglib::LoggerPtr Log;         // may be absent
};

struct Result {
  std::string Version;            // the installed Connector's version (install only)
  std::string DataDir;            // the data directory the procedure used
  std::vector<std::string> URLs;  // where the Connector's setup wizard opens (install only)
  std::string Warning;            // first problem that did not fail the run; empty when none
};

// The message an install wraps when the Connector's service already exists.
inline const Error ErrAlreadyInstalled = NewError("qz-conn is already installed");

// A verified Connector executable as a local file.
struct Fetched {
  std::string binaryPath;
  std::string version;
  std::function<void()> cleanup;  // removes what the fetch left behind; may be absent
};

class Installer {
 public:
  Expected<Result> Install();
  Expected<Result> Uninstall();

  // Fields, in the engine's terms. Tests replace the seams and durations.
  Config cfg;
  std::shared_ptr<Sys> sys;
  loglib::LoggerPtr log;
  std::function<Expected<Fetched>(const Config&, const std::string& dataDir)> fetch;
  std::function<Error(const std::string& url)> health;
  std::function<Error(bool requireSidecar)> selfVerify;
  std::chrono::milliseconds healthInterval{2000};
  std::chrono::milliseconds healthDeadline{60000};
  // Test seams beside the engine's own: where this program runs from and
  // the machine's routable addresses.
  std::function<Expected<std::string>()> selfExe;     // links resolved when possible
  std::function<Expected<std::string>()> locateSelf;  // links resolved, or an error
  std::function<std::vector<std::string>()> nonLoopbackIPs;
  // Runs between the first proof of a package file and the opening that
  // stages its executable; tests use it to change the file in between.
  std::function<void(const std::string& packagePath)> afterPackageCheck;

  // Reports one step to the log and to cfg.Progress.
  void progress(int step, int total, const std::string& message);

  // The configured data directory, else the installed service's, else the
  // platform's standard one.
  std::string resolveDataDir();

  // Install steps.
  Expected<Fetched> fetchRelease(const Config& cfg, const std::string& dataDir);
  Error runConnStep(const std::string& program, const std::vector<std::string>& args);
  Error alreadyInstalledError(const std::string& program);
  Error waitHealthy(const AccessMode& access);
  std::vector<std::string> wizardURLs(const AccessMode& access);
  Error installUninstaller(const std::string& version);
  Error copySelfTo(const std::string& dst);

  // Uninstall steps.
  Error removeService(const std::string& program);
};

// Whether the signature file must lie beside this program.
bool requireSidecarFor(const Config& cfg);

// The health route of the Connector for the access mode.
std::string healthURL(const AccessMode& access);

// One probe of the health route: a fresh client, 5 seconds, no proxy, no
// certificate verification; only status 200 passes.
Error checkHealth(const std::string& url);

// Copies src to dst through dst + ".incoming", so a half-copied file never
// sits under the final name.
Error placeBinary(const std::string& src, const std::string& dst);

// placeBinary, then the source's signature sidecar (if any) to dst + ".sig".
Error copyBinaryAndSidecar(const std::string& src, const std::string& dst);

// Deletes a file; one that does not exist is success.
Error removeIfExists(const std::string& path);

// Renames over an existing file.
Error replaceFile(const std::string& from, const std::string& to);

// Builds an Installer over the given platform layer. The constructor cannot
// fail; an absent log becomes a discarding one.
std::unique_ptr<Installer> NewWithSys(Config cfg, std::shared_ptr<Sys> sys);

// The release repository root: the configured value, else
// QZ_SETUP_BASE_URL, else the built-in default; each trimmed.
std::string ResolveBaseURL(const std::string& configured);

// Finds the data-directory argument in a service command line.
std::optional<std::string> parseDataDirArg(const std::string& commandLine);

// Splits a command line into arguments the way Windows programs do.
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);

}  // namespace qz::installer
