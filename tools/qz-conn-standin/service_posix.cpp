// The service operations against posixSys's files: the service is a
// background process whose command line and pid live under the state
// directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "installer/installer.h"
#include "installer/os_posix.h"
#include "standin.h"
#include "utilz/exec.h"

namespace qz::standin {
namespace devstate = installer::devstate;

namespace {

// Set by the signal handler and passed to runServiceBody as its stop flag; the static_assert
// ensures the store in the handler is lock-free.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int) { stopRequested.store(true); }

int fail(const std::string& message) {
  std::cerr << "qz-conn: " << message << "\n";
  return kExitFailed;
}

// How long start and remove wait for the service process.
constexpr auto kServiceWait = std::chrono::seconds(20);

}  // namespace

std::string standardDataDir() { return devstate::StandardDataDir(); }

// Reads the /proc/self/exe link; any error yields an empty string, which svcInstall reports as a
// failure.
std::string selfPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

int svcInstall(const std::string& dataDir, std::optional<int> port) {
  // The image-path file is the install record: its existence means installed, so a second install
  // is refused.
  if (fileExists(devstate::ImagePathFile())) return fail("service qz-conn is already installed");
  const std::string self = selfPath();
  if (self.empty()) return fail("cannot find this program's own path");
  std::vector<std::string> args{self, "svc", "run"};
  if (!dataDir.empty()) args.push_back("--datadir=" + dataDir);
  if (port) args.push_back("--port=" + std::to_string(*port));
  // The data directory is created before the registration, so the service finds it on its first
  // run.
  if (Error err = makeDirs(dataDir.empty() ? standardDataDir() : dataDir)) return fail(err.Message());
  // The command line is stored in Windows quoting so that svcStart can split it back with
  // splitWindowsCommandLine.
  if (Error err = devstate::WriteFileAtomic(devstate::ImagePathFile(), utilz::BuildWindowsCommandLine(args))) {
    return fail("register service qz-conn: " + err.Message());
  }
  std::cout << "service qz-conn installed\n";
  return 0;
}

int svcStart() {
  auto line = devstate::ReadFile(devstate::ImagePathFile());
  if (!line) return fail("service qz-conn is not installed");
  if (devstate::RunningPid()) {
    std::cout << "service qz-conn is already running\n";
    return 0;
  }
  const std::vector<std::string> args = installer::splitWindowsCommandLine(*line);
  if (args.empty()) return fail("service qz-conn has an empty command line");
  // argv points into the strings of this copy, so it must stay alive and unchanged until execv.
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  argv.reserve(store.size() + 1);
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Computed in the parent; the child only needs its c_str between fork and execv.
  const std::string logPath = devstate::OutputLogFile();

  const pid_t child = ::fork();
  if (child < 0) return fail(std::string("start service qz-conn: ") + std::strerror(errno));
  if (child == 0) {
    // The service outlives us and must not hold our caller's output pipe
    // open, or the caller would wait for it to end.
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Exit code 127 from the child shows up in the parent's waitpid check as the status it
    // reports.
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Closes every inherited descriptor from 3 to 1023, so no pipe of the caller stays open in the
    // service.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + kServiceWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Success needs the service to have recorded its own pid (svcRun's onRunning does this) and
    // that pid to be the child's; setsid and execv keep the pid, so they match.
    if (devstate::RunningPid() == child) {
      std::cout << "service qz-conn started\n";
      return 0;
    }
    int status = 0;
    // WNOHANG makes this a non-blocking check: if the child has already exited, its raw wait
    // status is reported.
    if (::waitpid(child, &status, WNOHANG) == child) {
      return fail("service qz-conn ended while starting (status " + std::to_string(status) + "); see " + logPath);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fail("service qz-conn did not start within 20 seconds; see " + logPath);
}

int svcRemove() {
  // A missing service directory counts as success, so removing twice also exits with 0.
  if (!fileExists(devstate::ServiceDir())) {
    std::cout << "service qz-conn is not installed\n";
    return 0;
  }
  if (const auto pid = devstate::RunningPid()) {
    // If the running service cannot be stopped, its directory is kept and the command fails.
    if (!devstate::StopProcess(*pid, installer::StopWait{std::chrono::milliseconds(50), kServiceWait})) {
      return fail("service qz-conn did not stop");
    }
  }
  std::error_code ec;
  // The error_code form turns a failed delete into a message instead of an exception.
  std::filesystem::remove_all(devstate::ServiceDir(), ec);
  if (ec) return fail("delete service qz-conn: " + ec.message());
  std::cout << "service qz-conn removed\n";
  return 0;
}

int svcRun(const RunOptions& opts) {
  // An empty data directory means the standard one, matching the directory svcInstall creates.
  const std::string dataDir = opts.dataDir.empty() ? standardDataDir() : opts.dataDir;
  const ServiceSwitches sw = readSwitches(dataDir);
  struct sigaction sa {};
  // With the ignore switch both signals are set to SIG_IGN, so SIGTERM and SIGINT never set
  // stopRequested.
  sa.sa_handler = sw.ignoreStop ? SIG_IGN : onStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  bool recorded = false;
  // Error tests true on failure, so recorded is true only when WriteRunning succeeded.
  Error err = runServiceBody(opts, sw, stopRequested, [&] {
    // Only the registered service records itself; a foreground run for a
    // test leaves the service record alone.
    if (fileExists(devstate::ServiceDir())) recorded = !devstate::WriteRunning();
  });
  // The pid file is removed only if this run wrote it and it still names this process, so a record
  // written by another service process stays in place.
  if (recorded && devstate::RunningPid() == ::getpid()) ::unlink(devstate::PidFile().c_str());
  if (err) return fail(err.Message());
  return 0;
}

}  // namespace qz::standin
