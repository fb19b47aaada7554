// The service operations against the Windows service manager; `svc run` is
// the service process that the manager starts.
#include <windows.h>

#include <iostream>
#include <thread>

#include "installer/winutil_windows.h"
#include "standin.h"
#include "utilz/exec.h"
#include "utilz/file.h"
#include "utilz/wide_windows.h"

namespace qz::standin {
namespace win = installer::win;

namespace {

// The one name used to create, open and register the service's control handler.
constexpr const wchar_t* kName = L"qz-conn";
constexpr auto kServiceWait = std::chrono::seconds(20);

int fail(const std::string& message) {
  std::cerr << "qz-conn: " << message << "\n";
  return kExitFailed;
}

int failSys(const std::string& what, DWORD code) { return fail(what + ": " + utilz::SystemMessage(code)); }

// nullopt when the status query fails; waitForState then stops waiting, and svcRemove treats it as
// stopped.
std::optional<DWORD> currentState(SC_HANDLE svc) {
  SERVICE_STATUS_PROCESS st{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed)) {
    return std::nullopt;
  }
  return st.dwCurrentState;
}

// Waits until the service reaches `want` or leaves the pending states.
std::optional<DWORD> waitForState(SC_HANDLE svc, DWORD want) {
  const auto deadline = std::chrono::steady_clock::now() + kServiceWait;
  std::optional<DWORD> state = currentState(svc);
  // The wait goes on only while the state is pending or running; running is allowed because a stop
  // may not have taken effect yet. Example: waiting for RUNNING while the service reports STOPPED
  // breaks at once and returns STOPPED, which svcStart reports as a failure.
  while (state && *state != want && std::chrono::steady_clock::now() < deadline) {
    if (*state != SERVICE_START_PENDING && *state != SERVICE_STOP_PENDING && *state != SERVICE_RUNNING &&
        *state != SERVICE_CONTINUE_PENDING) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = currentState(svc);
  }
  return state;
}

// The state the service process shares with the manager's threads.
RunOptions runOpts;
// Set by svcRun before the dispatcher runs serviceMain on another thread, and read from there and
// from controlHandler.
ServiceSwitches runSwitches;
std::atomic<bool> stopRequested{false};
// Atomic because serviceMain stores it while report, also called from controlHandler, loads it.
std::atomic<SERVICE_STATUS_HANDLE> statusHandle{nullptr};
// Carries the service's outcome back to svcRun, which returns it once the dispatcher returns.
std::atomic<int> runExit{0};

// Stop and shutdown are accepted only while running; pending states get a 10000 ms wait hint;
// ERROR_SERVICE_SPECIFIC_ERROR carries kExitFailed as the service-specific code.
void report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS st{};
  st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  st.dwCurrentState = state;
  st.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  st.dwWin32ExitCode = exitCode;
  if (exitCode == ERROR_SERVICE_SPECIFIC_ERROR) st.dwServiceSpecificExitCode = kExitFailed;
  st.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 10000 : 0;
  SetServiceStatus(statusHandle.load(), &st);
}

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // The ignore switch accepts the request and keeps running, like a
      // service that hangs on its way down.
      if (!runSwitches.ignoreStop) {
        report(SERVICE_STOP_PENDING);
        stopRequested.store(true);
      }
      return NO_ERROR;
    // Interrogate needs no action; returning NO_ERROR lets the manager keep the last reported
    // status.
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  // The handler must be registered before any report, since report uses this handle; on failure
  // the function returns without reporting any status.
  statusHandle.store(RegisterServiceCtrlHandlerExW(kName, controlHandler, nullptr));
  if (statusHandle.load() == nullptr) return;
  report(SERVICE_START_PENDING);
  // The manager sees RUNNING only when runServiceBody calls onRunning, which svcStart's wait
  // depends on.
  Error err = runServiceBody(runOpts, runSwitches, stopRequested, [] { report(SERVICE_RUNNING); });
  if (err) {
    std::cerr << "qz-conn: " << err.Message() << "\n";
    // runExit is stored before STOPPED is reported, so svcRun reads the failure code after the
    // dispatcher returns.
    runExit.store(kExitFailed);
    report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  report(SERVICE_STOPPED);
}

// Returning TRUE marks the console event handled, so the default handler does not end the process
// and runServiceBody can return normally.
BOOL WINAPI onConsoleCtrl(DWORD) {
  stopRequested.store(true);
  return TRUE;
}

}  // namespace

std::string standardDataDir() { return utilz::StandardAppDataDir("qz-conn"); }

std::string selfPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the call fills it and returns its size, so the loop doubles it
    // until n is smaller, e.g. 260, then 520, then 1040 characters.
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return utilz::Narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

// No already-installed check here: CreateServiceW fails when a service of that name exists, and
// that error is reported.
int svcInstall(const std::string& dataDir, std::optional<int> port) {
  const std::string self = selfPath();
  if (self.empty()) return failSys("find this program's own path", GetLastError());
  std::vector<std::string> args{self, "svc", "run"};
  if (!dataDir.empty()) args.push_back("--datadir=" + dataDir);
  if (port) args.push_back("--port=" + std::to_string(*port));
  auto imagePath = win::ToWide(utilz::BuildWindowsCommandLine(args));
  if (!imagePath) return fail(imagePath.error().Message());
  if (Error err = makeDirs(dataDir.empty() ? standardDataDir() : dataDir)) return fail(err.Message());

  win::ScHandle mgr(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!mgr) return failSys("connect to the service manager", GetLastError());
  // SERVICE_AUTO_START makes the manager start the service at boot as well.
  win::ScHandle svc(CreateServiceW(mgr.get(), kName, L"Quillora Storage Connector", SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   imagePath->c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!svc) return failSys("register service qz-conn", GetLastError());
  std::cout << "service qz-conn installed\n";
  return 0;
}

// Wine's service manager can answer "does not exist" for a moment after
// another process registered the service; Windows never does. The stand-in
// asks again for a few seconds so tests do not depend on that timing.
SC_HANDLE openServiceSettled(SC_HANDLE mgr, DWORD access) {
  for (int attempt = 0;; ++attempt) {
    SC_HANDLE h = OpenServiceW(mgr, kName, access);
    // Up to 26 attempts with 200 ms between them, about 5 seconds; any other error returns at
    // once. No call follows the last OpenServiceW, so callers still read its code from
    // GetLastError.
    if (h != nullptr || GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST || attempt >= 25) return h;
    Sleep(200);
  }
}

int svcStart() {
  win::ScHandle mgr(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!mgr) return failSys("connect to the service manager", GetLastError());
  win::ScHandle svc(openServiceSettled(mgr.get(), SERVICE_START | SERVICE_QUERY_STATUS));
  if (!svc) return failSys("open service qz-conn", GetLastError());
  // The service manager holds its database lock while it starts the
  // system's own services after a boot; a start in that window is retried.
  for (int attempt = 0;; ++attempt) {
    if (StartServiceW(svc.get(), 0, nullptr)) break;
    const DWORD code = GetLastError();
    // A service that is already running counts as started; the state wait below still confirms it.
    if (code == ERROR_SERVICE_ALREADY_RUNNING) break;
    // 100 retries of 200 ms give the lock about 20 seconds to clear.
    if (code == ERROR_SERVICE_DATABASE_LOCKED && attempt < 100) {
      Sleep(200);
      continue;
    }
    return failSys("start service qz-conn", code);
  }
  const auto state = waitForState(svc.get(), SERVICE_RUNNING);
  if (state != SERVICE_RUNNING) return fail("service qz-conn did not reach the running state");
  std::cout << "service qz-conn started\n";
  return 0;
}

int svcRemove() {
  win::ScHandle mgr(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!mgr) return failSys("connect to the service manager", GetLastError());
  win::ScHandle svc(openServiceSettled(mgr.get(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!svc) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) {
      std::cout << "service qz-conn is not installed\n";
      return 0;
    }
    return failSys("open service qz-conn", code);
  }
  // A failed status query is treated as stopped, so the service is deleted without a stop request.
  if (currentState(svc.get()).value_or(SERVICE_STOPPED) != SERVICE_STOPPED) {
    SERVICE_STATUS st{};
    if (!ControlService(svc.get(), SERVICE_CONTROL_STOP, &st)) {
      const DWORD code = GetLastError();
      // ERROR_SERVICE_NOT_ACTIVE means it stopped in the meantime; the state is still confirmed
      // before deleting.
      if (code != ERROR_SERVICE_NOT_ACTIVE) return failSys("stop service qz-conn", code);
    }
    if (waitForState(svc.get(), SERVICE_STOPPED) != SERVICE_STOPPED) return fail("service qz-conn did not stop");
  }
  if (!DeleteService(svc.get())) return failSys("delete service qz-conn", GetLastError());
  std::cout << "service qz-conn removed\n";
  return 0;
}

int svcRun(const RunOptions& opts) {
  // These globals must be set before the dispatcher starts, because serviceMain reads them on its
  // own thread.
  runOpts = opts;
  runSwitches = readSwitches(opts.dataDir.empty() ? standardDataDir() : opts.dataDir);
  // A writable array because SERVICE_TABLE_ENTRYW takes a non-const name pointer.
  wchar_t name[] = L"qz-conn";
  const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // The dispatcher returns only after the service has stopped; its exit code then comes from
  // runExit.
  if (StartServiceCtrlDispatcherW(table)) return runExit.load();
  const DWORD code = GetLastError();
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT means the process was not started by the manager; any
  // other error fails the command.
  if (code != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return failSys("connect to the service manager", code);

  // Started from a console rather than by the manager: serve in the
  // foreground until Ctrl+C, which is handy for trying the health route.
  SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
  // No service status exists in the foreground, so onRunning does nothing.
  Error err = runServiceBody(runOpts, runSwitches, stopRequested, [] {});
  if (err) return fail(err.Message());
  return 0;
}

}  // namespace qz::standin
