// windowsSys: the engine's platform layer over the Windows service manager,
// the registry and MoveFileEx.
#include <windows.h>

#include <chrono>
#include <thread>

#include "base/strings.h"
#include "buildconfig.h"
#include "installer/os.h"
#include "installer/runconn.h"
#include "installer/winutil_windows.h"
#include "utilz/file.h"
#include "utilz/wide_windows.h"

namespace qz::installer {
namespace {

// The service name used for every service manager lookup; both registry paths below end in the
// same name.
constexpr const wchar_t* kServiceNameW = L"qz-conn";
constexpr const wchar_t* kServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\qz-conn";
constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\qz-conn";

// Whether the service has reached the stopped state; nullopt when the
// status cannot be asked.
std::optional<bool> isStopped(SC_HANDLE svc) {
  SERVICE_STATUS_PROCESS st{};
  DWORD needed = 0;
  // Only the fixed-size status structure is asked for, so the needed-size output is not used
  // afterwards.
  if (!QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed)) {
    return std::nullopt;
  }
  return st.dwCurrentState == SERVICE_STOPPED;
}

// Converts the value to UTF-16 and stores it as REG_SZ, counting the terminating NUL in the byte
// size. For example, "abc" gives (3 + 1) * 2 = 8 bytes. Both failure paths name the value in the
// message.
Error setString(HKEY key, const wchar_t* name, const std::string& value) {
  const std::string nameUTF8 = utilz::Narrow(name);
  auto w = win::ToWide(value);
  if (!w) return Wrap(w.error(), "set registry value " + nameUTF8);
  const DWORD bytes = static_cast<DWORD>((w->size() + 1) * sizeof(wchar_t));
  const LSTATUS rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w->c_str()), bytes);
  if (rc != ERROR_SUCCESS) return Wrap(win::SysError(static_cast<DWORD>(rc)), "set registry value " + nameUTF8);
  return {};
}

Error setDWORD(HKEY key, const wchar_t* name, DWORD value) {
  // REG_DWORD is little-endian, as is every Windows machine we build for.
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  // The four hand-built bytes are written as one REG_DWORD.
  const LSTATUS rc = RegSetValueExW(key, name, 0, REG_DWORD, bytes, sizeof bytes);
  if (rc != ERROR_SUCCESS) {
    return Wrap(win::SysError(static_cast<DWORD>(rc)), "set registry value " + utilz::Narrow(name));
  }
  return {};
}

// Reads a REG_SZ or REG_EXPAND_SZ value as it is stored, references to
// environment variables unexpanded.
std::optional<std::string> readText(HKEY key, const wchar_t* name) {
  // Starts with 256 wide characters and retries at most four times.
  std::wstring buf(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes);
    // On ERROR_MORE_DATA, bytes holds the size that is needed, so the buffer is regrown to fit it
    // plus one spare character. For example, 600 bytes becomes 301 characters. A value that keeps
    // outgrowing the buffer ends the loop with nullopt.
    if (rc == ERROR_MORE_DATA) {
      buf.assign(bytes / sizeof(wchar_t) + 1, L'\0');
      continue;
    }
    // Any other value type, such as a multi-string or a number, counts as unreadable.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // The stored text may or may not carry its terminating NUL.
    std::wstring_view text(buf.data(), bytes / sizeof(wchar_t));
    // Cutting at the first NUL drops both a stored terminator and the zero padding left in the
    // buffer.
    if (const size_t nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
    return utilz::Narrow(text);
  }
  return std::nullopt;
}

// Asks Windows to delete the file or empty directory at the next restart.
Error scheduleDeleteOnReboot(const std::string& path) {
  auto w = win::ToWide(path);
  if (!w) return w.error();
  if (!MoveFileExW(w->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return win::LastError();
  return {};
}

// Sys over the service manager, the registry and delayed file moves. Each method opens its own
// handles and releases them through the owning wrappers when it returns. The only state kept
// between calls is the stop-wait settings.
class windowsSys : public Sys {
 public:
  explicit windowsSys(StopWait wait) : wait_(wait) {}

  Error DirectServiceCleanup() override {
    win::ScHandle mgr(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!mgr) return Wrap(win::LastError(), "connect to the service manager");
    win::ScHandle svc(OpenServiceW(mgr.get(), kServiceNameW, SERVICE_ALL_ACCESS));
    // Any failure to open the service is treated as the service being gone, so nothing is stopped
    // or deleted.
    if (!svc) return {};  // already gone

    // A stop is sent only when the state is known and not stopped. If the status cannot be read,
    // the code goes straight to deletion.
    if (isStopped(svc.get()) == false) {
      SERVICE_STATUS st{};
      if (ControlService(svc.get(), SERVICE_CONTROL_STOP, &st)) {
        const auto start = std::chrono::steady_clock::now();
        // Polls every wait_.poll until wait_.bound has passed. For example, a bound of 10 s with a
        // 250 ms poll gives at most about 40 checks. Deletion follows whether or not the service
        // stopped, and also when the stop control itself fails.
        while (std::chrono::steady_clock::now() - start < wait_.bound) {
          std::this_thread::sleep_for(wait_.poll);
          // A status query that fails ends the wait early rather than spinning until the bound.
          if (isStopped(svc.get()).value_or(true)) break;
        }
      }
    }

    if (!DeleteService(svc.get())) return Wrap(win::LastError(), "delete service");
    return {};
  }

  std::string InstallTarget() override { return joinWindowsPath({installDir(), "qz-conn.exe"}); }

  // The data directory comes from the arguments in the service's stored ImagePath. A missing key,
  // a missing value or an unreadable value gives nullopt.
  std::optional<std::string> InstalledDataDirHint() override {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const win::KeyHandle key(raw);
    const auto imagePath = readText(key.get(), L"ImagePath");
    if (!imagePath) return std::nullopt;
    return parseDataDirArg(*imagePath);
  }

  // Creates the installed-programs key, or opens it if it exists, then writes the text values
  // followed by the two flags. The first failure returns at once, so any values written before it
  // remain.
  Error RegisterUninstaller(const std::string& uninstallerPath, const std::string& displayVersion) override {
    HKEY raw = nullptr;
    const LSTATUS rc =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS) return Wrap(win::SysError(static_cast<DWORD>(rc)), "create uninstall registry key");
    const win::KeyHandle key(raw);

    const std::pair<const wchar_t*, std::string> texts[] = {
        {L"DisplayName", "Quillora Storage Connector"},
        {L"Publisher", "Brennivo, Inc."},
        {L"URLInfoAbout", buildconfig::kProductURL},
        {L"DisplayVersion", displayVersion},
        {L"InstallLocation", installDir()},
        {L"DisplayIcon", uninstallerPath},
        {L"UninstallString", Sprintf("\"%s\" uninstallgui", uninstallerPath.c_str())},
        {L"QuietUninstallString", Sprintf("\"%s\" uninstall --yes", uninstallerPath.c_str())},
    };
    for (const auto& [name, value] : texts) {
      if (Error err = setString(key.get(), name, value)) return err;
    }
    // Both flags are set to 1.
    for (const wchar_t* name : {L"NoModify", L"NoRepair"}) {
      if (Error err = setDWORD(key.get(), name, 1)) return err;
    }
    return {};
  }

  // Each path that may exist is scheduled for deletion at the next restart. Failures do not stop
  // the loop, but only the first one is returned.
  Error RemoveSelfArtifacts(const std::vector<std::string>& paths) override {
    bool scheduled = false;
    Error first;
    for (const std::string& path : paths) {
      if (!exists(path)) continue;
      if (Error err = scheduleDeleteOnReboot(path)) {
        if (!first) first = err;
      } else {
        scheduled = true;
      }
    }
    // The two directories are scheduled only when every existing path was scheduled without error.
    // Failures to schedule the directories are ignored.
    if (scheduled && !first) {
      // Directories go once they are empty; the maker's folder above stays
      // for its other products.
      const std::string dir = installDir();
      (void)scheduleDeleteOnReboot(joinWindowsPath({dir, "uninstall"}));
      (void)scheduleDeleteOnReboot(dir);
    }
    return first;
  }

  // A token that cannot be read arrives at elevationResult as nullopt.
  Error RequireElevated() override { return elevationResult(tokenElevated()); }

  ConnRun RunConn(const std::string& program, const std::vector<std::string>& args) override {
    return runConn(program, args);
  }

  // Any failure to reach the service manager or open the service reads as "not registered".
  bool ServiceExists() override {
    win::ScHandle mgr(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!mgr) return false;
    win::ScHandle svc(OpenServiceW(mgr.get(), kServiceNameW, SERVICE_ALL_ACCESS));
    return static_cast<bool>(svc);
  }

  std::string StandardDataDir() override { return utilz::StandardAppDataDir("qz-conn"); }

  // The uninstaller sits in an uninstall subfolder of the install directory. RemoveSelfArtifacts
  // schedules that subfolder for removal.
  std::string UninstallerPath() override { return joinWindowsPath({installDir(), "uninstall", "qz-setup.exe"}); }

  Error UnregisterUninstaller() override {
    // RegDeleteKeyW removes only a key that has no subkeys. A key that is already gone counts as
    // success.
    const LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return {};
    return Wrap(win::SysError(static_cast<DWORD>(rc)), "delete uninstall registry key");
  }

 private:
  // Only a definite "not there" counts as missing: a path that cannot be
  // examined is still handed to the scheduler, which reports why it fails.
  static bool exists(const std::string& path) {
    // Returns true when the path cannot be converted or its attributes can be read. Otherwise it
    // returns false only for the two not-found codes.
    auto w = win::ToWide(path);
    if (!w) return true;
    if (GetFileAttributesW(w->c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
  }

  static std::optional<bool> tokenElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
    const utilz::Handle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The elevation flag is read into a structure of fixed size. A failure to read it gives
    // nullopt, the same as failing to open the token.
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
      return std::nullopt;
    }
    return elevation.TokenIsElevated != 0;
  }

  // The bound and poll interval used when waiting for the service to stop.
  StopWait wait_;
};

}  // namespace

// Builds the path under the ProgramFiles environment value, falling back to the usual default when
// the value is empty. For example, with ProgramFiles set to D:\Apps the result is D:\Apps plus the
// maker's folder plus qz-conn.
std::string installDir() {
  std::string programFiles = utilz::GetEnv("ProgramFiles");
  if (programFiles.empty()) programFiles = "C:\\Program Files";
  return joinWindowsPath({programFiles, "Brennivo", "qz-conn"});
}

// The engine receives the Windows layer as a shared Sys that carries the given stop-wait settings.
std::shared_ptr<Sys> newPlatformSys(StopWait wait) { return std::make_shared<windowsSys>(wait); }

}  // namespace qz::installer
