/*
 * Runs the eight-step install through the platform layer in sys and reports each step through
 * progress. The steps are: require elevation, verify the installer itself, refuse when the service
 * already exists, fetch the package, place the binary, register the service (and configure network
 * access when chosen), start it, wait for the health route, and install the uninstaller. A failure
 * up to the start step returns an error. A failed health wait or uninstaller setup only adds a
 * warning to the returned Result. A guard runs the fetched package's cleanup on every exit after a
 * successful fetch, success included.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/strings.h"
#include "installer/installer.h"
#include "installer/selfverify.h"
#include "utilz/file.h"

namespace qz::installer {
namespace {

// Each progress call reports step k of this count, so the steps run from 1 to 8.
constexpr int kInstallSteps = 8;
constexpr const char* kConnName = "qz-conn";

// Joins with single spaces and no quoting; the result is used only in error messages.
std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Runs on every way out of the scope, exceptions included.
class cleanupGuard {
 public:
  explicit cleanupGuard(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~cleanupGuard() {
    if (fn_) fn_();
  }
  // Copying is deleted so that the cleanup cannot run once per copy.
  cleanupGuard(const cleanupGuard&) = delete;
  cleanupGuard& operator=(const cleanupGuard&) = delete;

 private:
  std::function<void()> fn_;
};

// The "version" member of the Connector's answer, matched without regard to
// case with an exact match preferred; empty when the answer is anything else.
std::string versionFromJSON(std::string_view text) {
  try {
    const auto doc = nlohmann::json::parse(text);
    if (!doc.is_object()) return {};
    // An exact key wins. Otherwise the first member whose key matches without regard to case is
    // used, so {"Version":"1.2"} gives "1.2".
    auto it = doc.find("version");
    if (it == doc.end()) {
      for (auto m = doc.begin(); m != doc.end(); ++m) {
        if (EqualFoldASCII(m.key(), "version")) {
          it = m;
          break;
        }
      }
    }
    if (it == doc.end() || !it->is_string()) return {};
    return it->get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

// The wizard's worker sets SidecarOptional, so only other callers running a release build require
// the signature sidecar.
bool requireSidecarFor(const Config& cfg) { return selfIsRelease() && !cfg.SidecarOptional; }

Expected<Result> Installer::Install() {
  // Elevation is checked before any progress is reported.
  if (Error e = sys->RequireElevated()) return e;

  progress(1, kInstallSteps, "Verifying installer integrity");
  if (Error e = selfVerify(requireSidecarFor(cfg))) return e;

  progress(2, kInstallSteps, "Checking for an existing installation");
  const std::string program = sys->InstallTarget();
  // An existing service stops the run before anything is downloaded or written.
  if (sys->ServiceExists()) return alreadyInstalledError(program);

  // The standard directory is used when none is configured. Only an explicit DataDir is passed to
  // the connector (see the dataDirArg below).
  const std::string dataDir = cfg.DataDir.empty() ? sys->StandardDataDir() : cfg.DataDir;

  progress(3, kInstallSteps, "Downloading and verifying the Storage Connector");
  auto fetched = fetch(cfg, dataDir);
  if (!fetched.ok()) return fetched.error();
  // The guard starts only after a successful fetch and runs when Install returns. The staged
  // binary is deleted at that point, so placeBinary must have copied it to the target first.
  cleanupGuard cleanup(fetched->cleanup);

  progress(4, kInstallSteps, "Installing the Storage Connector binary");
  if (Error e = placeBinary(fetched->binaryPath, program)) return e;

  progress(5, kInstallSteps, "Registering the system service");
  std::vector<std::string> dataDirArg;
  // The list stays empty for the default directory. A configured DataDir of D:\qz adds
  // --datadir=D:\qz to both connector commands.
  if (!cfg.DataDir.empty()) dataDirArg.push_back("--datadir=" + cfg.DataDir);
  std::vector<std::string> svcInstall = {"svc", "install"};
  svcInstall.insert(svcInstall.end(), dataDirArg.begin(), dataDirArg.end());
  if (Error e = runConnStep(program, svcInstall)) return e;
  if (cfg.Access == AccessNetwork) {
    // Network access binds every IPv4 interface on port 8883 with a self-signed certificate, and
    // applies the same data directory argument.
    std::vector<std::string> web = {"config", "web", "--bindto", "0.0.0.0:8883", "--tls", "selfsigned"};
    web.insert(web.end(), dataDirArg.begin(), dataDirArg.end());
    if (Error e = runConnStep(program, web)) return e;
  }

  progress(6, kInstallSteps, "Starting the service");
  if (Error e = runConnStep(program, {"svc", "start"})) return e;

  progress(7, kInstallSteps, "Waiting for the Admin UI to answer");
  // The result is built before the health wait so that the warning can name its first URL.
  Result result{.Version = fetched->version, .DataDir = dataDir, .URLs = wizardURLs(cfg.Access)};
  // A failed health gate is logged and only turns into a warning, because the service is already
  // installed and enabled.
  if (Error e = waitHealthy(cfg.Access)) {
    log->Wrn().Svc("installer").Fn("Install").Error(e).Comment(
        "health gate did not pass; the service is installed and enabled").Write();
    result.Warning = "the service started but the Admin UI did not answer yet (" + e.Message() +
                     "); give it a minute, then open " + result.URLs.front() +
                     ", and check the service log if it stays unreachable";
  }

  progress(8, kInstallSteps, "Installing the uninstaller");
  if (Error e = installUninstaller(fetched->version)) {
    log->Wrn().Svc("installer").Fn("Install").Error(e).Comment("uninstaller installation failed").Write();
    // When both the health wait and the uninstaller fail, the health warning is kept and the
    // uninstaller failure goes only to the log.
    if (result.Warning.empty()) {
      result.Warning = "the Connector is installed and running, but the uninstaller could not be set up: " + e.Message();
    }
  }
  return result;
}

Error Installer::alreadyInstalledError(const std::string& program) {
  std::string note;
  // The version query is best effort. A launch error, a nonzero exit or an answer without a
  // version all leave the note empty.
  ConnRun run = sys->RunConn(program, {"version", "--json"});
  if (!run.err && run.exitCode == 0) {
    const std::string version = versionFromJSON(TrimSpace(run.output));
    if (!version.empty()) note = " (version " + version + ")";
  }
  return WrapMessage(ErrAlreadyInstalled, ErrAlreadyInstalled.Message() + note + ": to update it, run \"" + kConnName +
                                              " update apply\" or use the Admin UI; to reinstall from scratch, run "
                                              "\"qz-setup uninstall\" first");
}

Error Installer::runConnStep(const std::string& program, const std::vector<std::string>& args) {
  ConnRun run = sys->RunConn(program, args);
  // A failure to launch and a nonzero exit are reported separately, and the second includes the
  // command's trimmed output.
  if (run.err) return Wrap(run.err, std::string("run ") + kConnName + " " + joinArgs(args));
  if (run.exitCode != 0) {
    return NewError(Sprintf("%s %s failed with exit code %d: %s", kConnName, joinArgs(args).c_str(), run.exitCode,
                            std::string(TrimSpace(run.output)).c_str()));
  }
  return {};
}

Error placeBinary(const std::string& src, const std::string& dst) {
  namespace fs = std::filesystem;
  // The parent directory is created first; a bare file name has no parent to create.
  const fs::path dir = fs::path(dst).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Wrap(NewError(ec.message()), "create " + dir.string());
  }
  // The copy lands beside the target and replaceFile then moves it into place. A failed copy
  // leaves the target as it was, and a failed replace also removes the leftover copy.
  const std::string incoming = dst + ".incoming";
  if (Error e = utilz::CopyFile(src, incoming, 0755)) return Wrap(e, "copy binary to " + incoming);
  if (Error e = replaceFile(incoming, dst)) {
    std::error_code ec;
    fs::remove(incoming, ec);
    return Wrap(e, "activate binary at " + dst);
  }
  return {};
}

std::string healthURL(const AccessMode& access) {
  // Network mode serves TLS, so the probe uses https even on loopback. checkHealth does not verify
  // the self-signed certificate.
  return access == AccessNetwork ? "https://127.0.0.1:8883/health" : "http://127.0.0.1:8883/health";
}

Error Installer::waitHealthy(const AccessMode& access) {
  const std::string url = healthURL(access);
  // At least one probe always runs. A probe that fails before the deadline leads to a sleep and
  // another probe, so the last probe can start up to one healthInterval past the deadline.
  const auto deadline = std::chrono::steady_clock::now() + healthDeadline;
  Error last;
  while (true) {
    last = health(url);
    if (!last) return {};
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(healthInterval);
  }
  // The returned error wraps the last probe's error together with the URL and the deadline.
  return Wrap(last, "no answer from " + url + " after " + FormatDuration(healthDeadline));
}

std::vector<std::string> Installer::wizardURLs(const AccessMode& access) {
  if (access != AccessNetwork) return {"http://127.0.0.1:8883/"};
  std::vector<std::string> urls;
  for (const std::string& ip : nonLoopbackIPs()) {
    urls.push_back("https://" + (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":8883/");
  }
  urls.push_back("https://127.0.0.1:8883/");
  return urls;
}

Error Installer::installUninstaller(const std::string& version) {
  const std::string dst = sys->UninstallerPath();
  auto self = selfExe();
  // Running from the uninstaller itself (a repair), there is nothing to copy.
  if (!self.ok() || *self != dst) {
    if (Error e = copySelfTo(dst)) return e;
  }
  // Registration follows the copy, so it always points at an uninstaller already in place.
  if (Error e = sys->RegisterUninstaller(dst, version)) return Wrap(e, "register uninstaller");
  return {};
}

Error Installer::copySelfTo(const std::string& dst) {
  auto self = locateSelf();
  if (!self.ok()) return self.error();
  return copyBinaryAndSidecar(*self, dst);
}

Error copyBinaryAndSidecar(const std::string& src, const std::string& dst) {
  if (Error e = placeBinary(src, dst)) return e;
  // The binary is placed before the sidecar is looked up. When no sidecar exists, only the binary
  // is copied; otherwise the sidecar goes to the target path plus ".sig" with mode 0644.
  auto sidecar = resolveSidecar(src);
  if (!sidecar.ok()) return sidecar.error();
  if (!sidecar->has_value()) return {};
  if (Error e = utilz::CopyFile(**sidecar, dst + ".sig", 0644)) return Wrap(e, "copy signature sidecar");
  return {};
}

}  // namespace qz::installer
