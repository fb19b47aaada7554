// posixSys: the engine's platform layer in the Linux development build. It
// keeps the service registration and the uninstall entry in small files
// (see os_posix.h) and runs the Connector like the product does.
#include "installer/os_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "base/strings.h"
#include "buildconfig.h"
#include "installer/runconn.h"

namespace qz::installer {
namespace fs = std::filesystem;

namespace {

Error errnoError(int code) { return NewError(std::strerror(code)); }

// An absolute element replaces everything before it, and lexically_normal removes ".", ".." and
// doubled slashes; the trailing slash it keeps on "a/b/" is stripped, but a lone "/" stays.
std::string joinPosix(std::initializer_list<std::string_view> elems) {
  fs::path p;
  for (std::string_view e : elems) p /= fs::path(std::string(e));
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

}  // namespace

namespace devstate {

// Root gets the fixed system directory unless QZ_DEV_STATE_DIR overrides it; XDG_STATE_HOME and
// HOME matter only for other users.
std::string StateDir() {
  if (const char* v = std::getenv("QZ_DEV_STATE_DIR"); v != nullptr && *v != '\0') return v;
  if (geteuid() == 0) return "/var/lib/qz-setup-dev";
  if (const char* v = std::getenv("XDG_STATE_HOME"); v != nullptr && *v != '\0') return joinPosix({v, "qz-setup-dev"});
  return joinPosix({envOr("HOME", "/tmp"), ".local/state/qz-setup-dev"});
}

// These paths are recomputed from the environment at each call, so changing QZ_DEV_STATE_DIR moves
// every file at once.
std::string ServiceDir() { return joinPosix({StateDir(), "services", kServiceName}); }
std::string ImagePathFile() { return joinPosix({ServiceDir(), "ImagePath"}); }
std::string PidFile() { return joinPosix({ServiceDir(), "pid"}); }
std::string OutputLogFile() { return joinPosix({ServiceDir(), "output.log"}); }
std::string UninstallEntryFile() { return joinPosix({StateDir(), "uninstall", "qz-conn.json"}); }

std::string ProgramFilesDir() { return envOr("ProgramFiles", joinPosix({StateDir(), "Program Files"})); }
std::string ProgramDataDir() { return envOr("ProgramData", joinPosix({StateDir(), "ProgramData"})); }
std::string StandardDataDir() { return joinPosix({ProgramDataDir(), "Brennivo", "qz-conn"}); }

Error WriteFileAtomic(const std::string& path, const std::string& content) {
  const fs::path target(path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Wrap(NewError(ec.message()), "create " + target.parent_path().string());

  // mkstemp rewrites the X's in place, so tmp then names the real file; keeping it beside the
  // target lets rename replace the target in one step on the same filesystem.
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return Wrap(errnoError(errno), "create a temporary file beside " + path);
  size_t done = 0;
  int writeErr = 0;
  // write may store only part of the buffer; EINTR retries, and a zero-byte write becomes EIO so
  // the loop cannot spin forever.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeErr = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Readable by all, like the registry it stands in for; mkstemp gives 0600.
  if (writeErr == 0 && ::fchmod(fd, 0644) != 0) writeErr = errno;
  if (writeErr == 0 && ::fsync(fd) != 0) writeErr = errno;
  // The descriptor is closed on every path, but its error is kept only when nothing failed
  // earlier, so the first failure is the one reported.
  if (::close(fd) != 0 && writeErr == 0) writeErr = errno;
  if (writeErr == 0) {
    if (::rename(tmp.c_str(), path.c_str()) == 0) return {};
    writeErr = errno;
  }
  ::unlink(tmp.c_str());
  return Wrap(errnoError(writeErr), "write " + path);
}

Expected<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Wrap(errnoError(errno), "open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  // bad() tells a read failure apart from a normal end of file; an empty file yields an empty
  // string.
  if (in.bad()) return NewError("read " + path);
  return ss.str();
}

namespace {

// The process's start time in clock ticks since boot, field 22 of
// /proc/<pid>/stat; nullopt when the process is gone or a zombie.
// Without /proc (not Linux) the answer is 0 for any process that exists.
std::optional<unsigned long long> startTime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // Only ESRCH means the process is gone; EPERM, from a process owned by another user, still
  // counts as existing.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) {
    // When /proc is present, a missing stat file means the process ended between the kill probe
    // and the open.
    if (!fs::exists("/proc/self/stat")) return 0ULL;
    return std::nullopt;
  }
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  // The first field after the name is the state, field 3; the loop then discards fields 4 to 21,
  // so the next read is field 22.
  rest >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string field;
  for (int i = 4; i <= 21 && rest >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return std::nullopt;
  return ticks;
}

}  // namespace

Error WriteRunning() {
  const pid_t pid = ::getpid();
  const auto start = startTime(pid);
  // An unknown start time is recorded as 0, the value that startTime gives every live process on a
  // system without /proc.
  return WriteFileAtomic(PidFile(), Sprintf("%lld %llu\n", static_cast<long long>(pid), start.value_or(0ULL)));
}

std::optional<pid_t> RunningPid() {
  auto text = ReadFile(PidFile());
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  long long pid = 0;
  unsigned long long recorded = 0;
  // A missing or unreadable file, unparsable text or a non-positive pid all mean that no service
  // is running.
  if (!(in >> pid >> recorded) || pid <= 0) return std::nullopt;
  // Without /proc both sides are 0, so the check comes down to whether the pid is alive.
  const auto now = startTime(static_cast<pid_t>(pid));
  // A pid that the system has handed to another process since must never
  // receive our stop signal.
  if (!now || *now != recorded) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) { return startTime(pid).has_value(); }

bool StopProcess(pid_t pid, StopWait wait) {
  // A failed signal counts as success only when the process is already gone; EPERM on a live
  // process returns false without waiting.
  if (::kill(pid, SIGTERM) != 0) return !Alive(pid);
  const auto start = std::chrono::steady_clock::now();
  // The loop sleeps before each check, about 120 checks with the default waits; the check after
  // the loop catches an exit in the last interval.
  while (std::chrono::steady_clock::now() - start < wait.bound) {
    std::this_thread::sleep_for(wait.poll);
    if (!Alive(pid)) return true;
  }
  return !Alive(pid);
}

}  // namespace devstate

namespace {

// Only a definite "not there" counts as missing.
bool exists(const std::string& path) {
  struct stat st {};
  // lstat is used, so a dangling symlink counts as present, and any error other than ENOENT (such
  // as EACCES) also counts as present.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

class posixSys : public Sys {
 public:
  explicit posixSys(StopWait wait) : wait_(wait) {}

  Error DirectServiceCleanup() override {
    struct stat st {};
    const std::string dir = devstate::ServiceDir();
    // A missing service directory means there is no service, which is success; any other stat
    // error is reported in the service manager's wording.
    if (::stat(dir.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};
      return Wrap(errnoError(errno), "connect to the service manager");
    }
    // The stop outcome is ignored; the directory, with its ImagePath, pid and output.log, is
    // deleted whether or not the process ended.
    if (const auto pid = devstate::RunningPid()) (void)devstate::StopProcess(*pid, wait_);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) return Wrap(NewError(ec.message()), "delete service");
    return {};
  }

  std::string InstallTarget() override { return joinPosix({installDir(), "qz-conn.exe"}); }

  // The hint comes from the registered command line; no ImagePath file, or no data-directory
  // argument in it, gives nullopt.
  std::optional<std::string> InstalledDataDirHint() override {
    auto line = devstate::ReadFile(devstate::ImagePathFile());
    if (!line) return std::nullopt;
    return parseDataDirArg(*line);
  }

  Error RegisterUninstaller(const std::string& uninstallerPath, const std::string& displayVersion) override {
    const std::string path = devstate::UninstallEntryFile();
    nlohmann::json entry = nlohmann::json::object();
    // An existing entry is merged into, so any keys it holds beyond those set below survive; an
    // unreadable file or one that is not a JSON object fails instead of being overwritten.
    if (exists(path)) {
      auto text = devstate::ReadFile(path);
      if (!text) return Wrap(text.error(), "create uninstall registry key");
      entry = nlohmann::json::parse(*text, nullptr, false);
      if (!entry.is_object()) return NewError("create uninstall registry key: " + path + " is not a JSON object");
    }
    entry["DisplayName"] = "Quillora Storage Connector";
    entry["Publisher"] = "Brennivo, Inc.";
    entry["URLInfoAbout"] = buildconfig::kProductURL;
    entry["DisplayVersion"] = displayVersion;
    entry["InstallLocation"] = installDir();
    entry["DisplayIcon"] = uninstallerPath;
    // The path is quoted so that blanks in it survive; for /x/qz-setup.exe the value is
    // "/x/qz-setup.exe" uninstallgui, quotes included.
    entry["UninstallString"] = Sprintf("\"%s\" uninstallgui", uninstallerPath.c_str());
    entry["QuietUninstallString"] = Sprintf("\"%s\" uninstall --yes", uninstallerPath.c_str());
    entry["NoModify"] = 1;
    entry["NoRepair"] = 1;
    std::string text;
    try {
      text = entry.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {  // text that is not UTF-8
      return Wrap(NewError(e.what()), "set registry value DisplayIcon");
    }
    if (Error err = devstate::WriteFileAtomic(path, text)) return Wrap(err, "create uninstall registry key");
    return {};
  }

  Error RemoveSelfArtifacts(const std::vector<std::string>& paths) override {
    // POSIX lets a running program's file go at once.
    bool removed = false;
    Error first;
    // Every path is tried even after a failure, paths already missing are skipped, and only the
    // first error is returned.
    for (const std::string& path : paths) {
      if (!exists(path)) continue;
      std::error_code ec;
      fs::remove(path, ec);
      if (ec) {
        if (!first) first = Wrap(NewError(ec.message()), "remove " + path);
      } else {
        removed = true;
      }
    }
    // The folders are tried only when something was removed and nothing failed; the uninstall
    // subfolder goes first so that the install folder can then be empty.
    if (removed && !first) {
      std::error_code ignored;
      const std::string dir = installDir();
      fs::remove(joinPosix({dir, "uninstall"}), ignored);  // only when empty
      fs::remove(dir, ignored);
    }
    return first;
  }

  Error RequireElevated() override { return elevationResult(::geteuid() == 0); }

  ConnRun RunConn(const std::string& program, const std::vector<std::string>& args) override {
    return runConn(program, args);
  }

  bool ServiceExists() override {
    struct stat st {};
    // The service counts as present only when its ImagePath file exists; a service directory
    // without one is not a service here, though DirectServiceCleanup still deletes it.
    return ::stat(devstate::ImagePathFile().c_str(), &st) == 0;
  }

  std::string StandardDataDir() override { return devstate::StandardDataDir(); }

  std::string UninstallerPath() override { return joinPosix({installDir(), "uninstall", "qz-setup.exe"}); }

  Error UnregisterUninstaller() override {
    const std::string path = devstate::UninstallEntryFile();
    // A missing entry is success, so unregistering twice does not fail.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Wrap(errnoError(errno), "delete uninstall registry key");
    }
    return {};
  }

 private:
  StopWait wait_;
};

}  // namespace

std::string installDir() { return joinPosix({devstate::ProgramFilesDir(), "Brennivo", "qz-conn"}); }

// Each call makes a new layer; New keeps a single one for all Installers.
std::shared_ptr<Sys> newPlatformSys(StopWait wait) { return std::make_shared<posixSys>(wait); }

}  // namespace qz::installer
