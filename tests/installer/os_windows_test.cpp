// windowsSys against the real registry and service manager. Meant for a
// throw-away Wine prefix (or a test machine): the tests create, start and
// delete a service named qz-conn and refuse to run where one already exists.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "buildconfig.h"
#include "installer/os.h"
#include "installer/winutil_windows.h"
#include "utilz/wide_windows.h"

namespace qz::installer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The service's registry key; tests check that it is gone after cleanup.
constexpr const wchar_t* kServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\qz-conn";
// The uninstall entry's key. The fixture below skips when it exists and deletes it afterwards.
constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\qz-conn";
// Holds PendingFileRenameOperations, where MoveFileEx records deletions put off until restart.
constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Polls every 20ms and waits at most 10s for a stop.
const StopWait kQuick{20ms, 10s};

// Narrow to wide and back through utilz, used for every wide Windows API call here.
std::wstring W(const std::string& s) { return utilz::Widen(s); }
std::string N(const std::wstring& s) { return utilz::Narrow(s); }

// The stand-in Connector built beside the tests; a Linux path when the
// tests were cross-compiled, which Wine reaches through drive Z:.
std::string standinPath() {
  std::string p = QZ_TEST_STANDIN;
  // A path starting with "/" becomes a drive Z: path with backslashes; for example, "/b/standin"
  // becomes "Z:\b\standin".
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    p = "Z:" + p;
  }
  return p;
}

// Sets a variable of the process environment, which the code under test and
// its child processes read, and restores it at the end.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::optional<std::string>& value) : name_(W(name)) {
    // 32768 wide characters is the largest size an environment value can have, so one read is
    // enough. old_ is filled only when 0 < n < 32768, meaning a value was read and it fit.
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name_.c_str(), buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    // Passing nullptr for nullopt deletes the variable.
    SetEnvironmentVariableW(name_.c_str(), value ? W(*value).c_str() : nullptr);
  }
  // Restores the saved value, or deletes the variable if none was saved.
  ~scopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// A fresh directory under the temporary directory, removed with everything
// in it at the end.
class tempDir {
 public:
  tempDir() {
    wchar_t buf[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, buf);
    path_ =
        fs::path(buf) / (L"qz-os-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter_++));
    fs::create_directories(path_);
  }
  ~tempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;
  std::string str() const { return N(path_.wstring()); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Registry reads for checking what the code under test wrote.
struct regValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
// A two-call read: the first query with null data returns the size, and the second fills the
// buffer. Any failure, such as a missing key or value, gives nullopt.
std::optional<regValue> readValue(const wchar_t* keyPath, const wchar_t* name) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return std::nullopt;
  // KeyHandle closes the key on every return path.
  const win::KeyHandle key(raw);
  DWORD size = 0;
  regValue v;
  if (RegQueryValueExW(key.get(), name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  v.data.resize(size);
  if (RegQueryValueExW(key.get(), name, nullptr, &v.type, v.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second query writes the real length into size, so this trims the buffer to what was
  // written.
  v.data.resize(size);
  return v;
}
// Reads the data as wide characters and strips trailing NULs, so stored terminators do not affect
// comparisons.
std::wstring asText(const regValue& v) {
  std::wstring s(reinterpret_cast<const wchar_t*>(v.data.data()), v.data.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}
bool keyExists(const wchar_t* keyPath) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
  RegCloseKey(raw);
  return true;
}

// ---------------------------------------------------------------- paths

TEST(WindowsSysPaths, FollowTheEnvironmentAtEachCall) {
  // One Sys serves all cases, so each path must be read from the environment at call time rather
  // than once at construction.
  auto sys = newPlatformSys();
  struct tc {
    std::optional<std::string> programFiles, programData;
    std::string target, uninstaller, dataDir;
  };
  const tc cases[] = {
      {std::nullopt, std::nullopt, "C:\\Program Files\\Brennivo\\qz-conn\\qz-conn.exe",
       "C:\\Program Files\\Brennivo\\qz-conn\\uninstall\\qz-setup.exe", "C:\\ProgramData\\Brennivo\\qz-conn"},
      {"D:\\Apps\\", "E:\\State", "D:\\Apps\\Brennivo\\qz-conn\\qz-conn.exe",
       "D:\\Apps\\Brennivo\\qz-conn\\uninstall\\qz-setup.exe", "E:\\State\\Brennivo\\qz-conn"},
      {"C:\\Programme mit Ü", std::nullopt, "C:\\Programme mit Ü\\Brennivo\\qz-conn\\qz-conn.exe",
       "C:\\Programme mit Ü\\Brennivo\\qz-conn\\uninstall\\qz-setup.exe", "C:\\ProgramData\\Brennivo\\qz-conn"},
  };
  for (const auto& c : cases) {
    const scopedEnv pf("ProgramFiles", c.programFiles);
    const scopedEnv pd("ProgramData", c.programData);
    EXPECT_EQ(sys->InstallTarget(), c.target);
    EXPECT_EQ(sys->UninstallerPath(), c.uninstaller);
    EXPECT_EQ(sys->StandardDataDir(), c.dataDir);
    // installDir is the target's directory, cut at the last backslash.
    EXPECT_EQ(installDir(), c.target.substr(0, c.target.rfind('\\')));
  }
}

// Expects the environment these tests run in to report an elevated token, so RequireElevated
// returns no error.
TEST(WindowsSys, WineRunsElevated) { EXPECT_FALSE(newPlatformSys()->RequireElevated()); }

// ---------------------------------------------------------------- services

class WindowsSysService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A service registered by someone else makes the test skip, so these tests never delete it.
    if (newPlatformSys()->ServiceExists()) GTEST_SKIP() << "a qz-conn service exists here; these tests leave it alone";
    mgr_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // Full manager access is needed for CreateServiceW in create.
    ASSERT_TRUE(mgr_) << win::LastError().Message();
  }
  void TearDown() override {
    // A skipped SetUp leaves mgr_ empty, and then there is nothing to clean.
    if (!mgr_) return;
    (void)newPlatformSys(kQuick)->DirectServiceCleanup();
    for (DWORD pid : started_) {
      const utilz::Handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (p.valid()) {
        TerminateProcess(p.get(), 1);
        WaitForSingleObject(p.get(), 5000);
      }
    }
  }

  // Registers the stand-in as qz-conn with the given arguments after "svc run".
  win::ScHandle create(const std::string& args) {
    // The program path is quoted so a blank in it survives, and args follow "svc run" on the
    // service's command line.
    const std::wstring image = L"\"" + W(standinPath()) + L"\" svc run " + W(args);
    // Demand start, so the service runs only when start is called.
    win::ScHandle svc(CreateServiceW(mgr_.get(), L"qz-conn", L"qz-conn test", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(svc) << win::LastError().Message();
    return svc;
  }

  // Starts the service, waits until it runs and returns its process id.
  DWORD start(SC_HANDLE svc) {
    EXPECT_TRUE(StartServiceW(svc, 0, nullptr)) << win::LastError().Message();
    SERVICE_STATUS_PROCESS st{};
    // Up to 500 polls of 20ms, about 10s, for SERVICE_RUNNING; the EXPECT after the loop reports a
    // timeout.
    for (int i = 0; i < 500; ++i) {
      DWORD needed = 0;
      QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed);
      if (st.dwCurrentState == SERVICE_RUNNING) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // The pid is recorded even when the wait failed, so TearDown can terminate it.
    started_.push_back(st.dwProcessId);
    return st.dwProcessId;
  }

  // A deleted service leaves the manager once its process has ended, which
  // may be a moment after it reported the stopped state.
  static bool serviceGoes() {
    // Up to 250 polls of 20ms, about 5s.
    for (int i = 0; i < 250; ++i) {
      if (!newPlatformSys()->ServiceExists()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static bool processEnds(DWORD pid, DWORD withinMs) {
    const utilz::Handle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // A pid that can no longer be opened counts as ended; a withinMs of 0 only checks the current
    // state.
    return !p.valid() || WaitForSingleObject(p.get(), withinMs) == WAIT_OBJECT_0;
  }

  win::ScHandle mgr_;
  std::vector<DWORD> started_;
};

TEST_F(WindowsSysService, ExistsOnlyWhileRegistered) {
  auto sys = newPlatformSys(kQuick);
  EXPECT_FALSE(sys->ServiceExists());
  EXPECT_EQ(sys->InstalledDataDirHint(), std::nullopt);
  { auto svc = create("--datadir=E:\\QData"); }
  EXPECT_TRUE(sys->ServiceExists());
  // The hint is the text after --datadir= in the service's image path.
  EXPECT_EQ(sys->InstalledDataDirHint(), "E:\\QData");
  ASSERT_FALSE(sys->DirectServiceCleanup());
  EXPECT_FALSE(sys->ServiceExists());
  EXPECT_FALSE(keyExists(kServiceKey));
}

TEST_F(WindowsSysService, DataDirHintReadsImagePathAsStored) {
  auto sys = newPlatformSys(kQuick);
  auto svc = create("");
  HKEY raw = nullptr;
  // ImagePath is rewritten directly for each case while the service stays registered.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_SET_VALUE, &raw), ERROR_SUCCESS);
  const win::KeyHandle key(raw);

  struct tc {
    const char* name;
    DWORD type;
    std::wstring text;
    bool withNul;
    std::optional<std::string> want;
  };
  // Each row pins one rule: the value after --datadir= or as the next argument, quotes keeping a
  // blank, REG_EXPAND_SZ read without expanding variables, a value with no terminating NUL,
  // non-ASCII text, and a value longer than a first read buffer. A REG_MULTI_SZ value gives no
  // hint.
  const tc cases[] = {
      {"argument last", REG_SZ, L"\"C:\\x\\qz-conn.exe\" svc run --datadir=E:\\QData", true, "E:\\QData"},
      {"no argument", REG_SZ, L"\"C:\\x\\qz-conn.exe\" svc run", true, std::nullopt},
      {"expand string, unexpanded", REG_EXPAND_SZ, L"%ProgramFiles%\\qz-conn.exe svc run --datadir %ProgramData%\\Q",
       true, "%ProgramData%\\Q"},
      {"quoted with blanks", REG_SZ, L"\"C:\\x\\qz-conn.exe\" svc run \"--datadir=C:\\My Data\"", true, "C:\\My Data"},
      {"stored without its NUL", REG_SZ, L"qz-conn.exe --datadir=F:\\D", false, "F:\\D"},
      {"non-ASCII", REG_SZ, L"qz-conn.exe --datadir=D:\\Däten", true, "D:\\Däten"},
      {"longer than a first read", REG_SZ, L"qz-conn.exe svc run --datadir=D:\\" + std::wstring(700, L'x'), true,
       "D:\\" + std::string(700, 'x')},
      {"another type", REG_MULTI_SZ, L"qz-conn.exe --datadir=F:\\D", true, std::nullopt},
  };
  for (const auto& c : cases) {
    // The byte count is characters plus an optional terminator, two bytes each. For example,
    // "qz-conn.exe --datadir=F:\D" has 26 characters, so 52 bytes without the NUL.
    const DWORD bytes = static_cast<DWORD>((c.text.size() + (c.withNul ? 1 : 0)) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key.get(), L"ImagePath", 0, c.type, reinterpret_cast<const BYTE*>(c.text.c_str()), bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(sys->InstalledDataDirHint(), c.want) << c.name;
  }
  const DWORD number = 7;
  // A REG_DWORD ImagePath is not text, so there is no hint.
  RegSetValueExW(key.get(), L"ImagePath", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  EXPECT_EQ(sys->InstalledDataDirHint(), std::nullopt) << "a number";
  RegDeleteValueW(key.get(), L"ImagePath");
  EXPECT_EQ(sys->InstalledDataDirHint(), std::nullopt) << "no value";
}

TEST_F(WindowsSysService, CleanupOfAMissingServiceSucceeds) {
  EXPECT_FALSE(newPlatformSys(kQuick)->DirectServiceCleanup());
}

TEST_F(WindowsSysService, CleanupDeletesAStoppedServiceAtOnce) {
  { auto svc = create("--port=0"); }
  // A stop request would have nothing to answer it; the long bound proves
  // that none is waited for.
  auto sys = newPlatformSys(StopWait{20ms, 60s});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_FALSE(sys->DirectServiceCleanup());
  // Finishing well under the 60s bound shows that no stop was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_FALSE(sys->ServiceExists());
}

TEST_F(WindowsSysService, CleanupStopsAndDeletesARunningService) {
  tempDir data;
  DWORD pid = 0;
  {
    // The data directory is quoted inside the arguments so its path stays one argument.
    auto svc = create("--port=0 \"--datadir=" + data.str() + "\"");
    pid = start(svc.get());
  }
  // standin-port exists once the service is listening, which shows it really ran.
  EXPECT_TRUE(fs::exists(data.path() / "standin-port")) << "the service serves its health route";
  ASSERT_FALSE(newPlatformSys(kQuick)->DirectServiceCleanup());
  // The process and the registration are each given a few seconds to go, since removal can follow
  // the reported stop.
  EXPECT_TRUE(processEnds(pid, 5000));
  EXPECT_TRUE(serviceGoes());
}

TEST_F(WindowsSysService, CleanupGivesUpWaitingAtTheBoundAndStillDeletes) {
  tempDir data;
  touch(data.path() / "standin-ignore-stop");
  DWORD pid = 0;
  {
    auto svc = create("--port=0 \"--datadir=" + data.str() + "\"");
    pid = start(svc.get());
  }
  const StopWait wait{20ms, 400ms};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_FALSE(newPlatformSys(wait)->DirectServiceCleanup());
  const auto took = std::chrono::steady_clock::now() - t0;
  // At least the bound shows that cleanup waited the full 400ms for a stop that never came; under
  // 10s shows it then gave up.
  EXPECT_GE(took, wait.bound);
  EXPECT_LT(took, 10s);
  // A withinMs of 0 checks that the process is still running at this moment.
  EXPECT_FALSE(processEnds(pid, 0)) << "the service ignored the stop request";

  // The manager keeps a running service that is deleted until its process
  // ends, marked for deletion; then it goes.
  {
    win::ScHandle svc(OpenServiceW(mgr_.get(), L"qz-conn", SERVICE_ALL_ACCESS));
    if (svc) {
      // A second delete fails with ERROR_SERVICE_MARKED_FOR_DELETE, which proves cleanup already
      // issued the delete. The check is skipped if the service has already gone.
      EXPECT_FALSE(DeleteService(svc.get()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    }
  }
  const utilz::Handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(p.valid());
  // Ending the process lets the manager remove the marked service.
  TerminateProcess(p.get(), 1);
  WaitForSingleObject(p.get(), 5000);
  EXPECT_TRUE(serviceGoes());
}

TEST_F(WindowsSysService, TheStandinRegistersStartsAndRemovesItself) {
  tempDir data;
  // A blank in the data directory checks that the program keeps the path whole when it registers
  // itself.
  const std::string dataDir = data.str() + "\\with blank";
  auto sys = newPlatformSys(kQuick);
  const ConnRun in = sys->RunConn(standinPath(), {"svc", "install", "--datadir=" + dataDir, "--port=0"});
  ASSERT_FALSE(in.err) << in.err.Message();
  EXPECT_TRUE(sys->ServiceExists());
  EXPECT_EQ(sys->InstalledDataDirHint(), dataDir) << "quoted in the ImagePath, so the blank survives";

  const ConnRun st = sys->RunConn(standinPath(), {"svc", "start"});
  ASSERT_FALSE(st.err) << st.err.Message();
  {
    win::ScHandle svc(OpenServiceW(mgr_.get(), L"qz-conn", SERVICE_QUERY_STATUS));
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    QueryServiceStatusEx(svc.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &needed);
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // Recorded so TearDown terminates the process if removal fails.
    started_.push_back(status.dwProcessId);
  }
  // The narrow path is widened so the filesystem sees the same characters that the service used.
  EXPECT_TRUE(fs::exists(fs::path(W(dataDir)) / "standin-port"));

  const ConnRun rm = sys->RunConn(standinPath(), {"svc", "remove"});
  ASSERT_FALSE(rm.err) << rm.err.Message();
  EXPECT_TRUE(processEnds(started_.back(), 5000));
  EXPECT_TRUE(serviceGoes());
}

// ---------------------------------------------------------------- uninstall entry

class WindowsSysUninstallEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than touch an uninstall entry that was already there.
    if (keyExists(kUninstallKey)) GTEST_SKIP() << "an uninstall entry for qz-conn exists here";
  }
  void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey); }
};

TEST_F(WindowsSysUninstallEntry, WritesTheTenValuesAndKeepsOthers) {
  // With ProgramFiles cleared, InstallLocation falls back to the C:\Program Files default.
  const scopedEnv pf("ProgramFiles", std::nullopt);
  auto sys = newPlatformSys();
  {
    HKEY raw = nullptr;
    // A prior Comments value and an old DisplayVersion show that registration overwrites its own
    // values and keeps the others.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    const win::KeyHandle key(raw);
    const std::wstring other = L"kept";
    RegSetValueExW(key.get(), L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                   static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t)));
    const std::wstring old = L"0.9";
    RegSetValueExW(key.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                   static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t)));
  }

  const std::string u = "C:\\Program Files\\Brennivo\\qz-conn\\uninstall\\qz-setup.exe";
  ASSERT_FALSE(sys->RegisterUninstaller(u, "2.3.0"));

  const std::pair<const wchar_t*, std::string> texts[] = {
      {L"DisplayName", "Quillora Storage Connector"},
      {L"Publisher", "Brennivo, Inc."},
      {L"URLInfoAbout", buildconfig::kProductURL},
      {L"DisplayVersion", "2.3.0"},
      {L"InstallLocation", "C:\\Program Files\\Brennivo\\qz-conn"},
      {L"DisplayIcon", u},
      {L"UninstallString", "\"" + u + "\" uninstallgui"},
      {L"QuietUninstallString", "\"" + u + "\" uninstall --yes"},
      {L"Comments", "kept"},
  };
  for (const auto& [name, want] : texts) {
    const auto v = readValue(kUninstallKey, name);
    ASSERT_TRUE(v) << N(name);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ)) << N(name);
    EXPECT_EQ(N(asText(*v)), want) << N(name);
    // An even size is a whole number of two-byte characters.
    EXPECT_EQ(v->data.size() % 2, 0u);
    // BYTE values are unsigned, so the last two bytes sum to 0 only when both are zero, a wide
    // NUL. Fewer than two bytes gives -1 and fails.
    EXPECT_EQ(v->data.size() >= 2 ? v->data[v->data.size() - 2] + v->data.back() : -1, 0) << "NUL-terminated";
  }
  for (const wchar_t* name : {L"NoModify", L"NoRepair"}) {
    const auto v = readValue(kUninstallKey, name);
    ASSERT_TRUE(v) << N(name);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD));
    // The DWORD 1 in its little-endian byte order.
    EXPECT_EQ(v->data, (std::vector<BYTE>{1, 0, 0, 0}));
  }
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &raw), ERROR_SUCCESS);
  const win::KeyHandle key(raw);
  DWORD values = 0;
  RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  // Eleven values: the ten written plus the kept Comments. DisplayVersion was overwritten, not
  // added a second time.
  EXPECT_EQ(values, 11u) << "the ten values and the one that was there";
}

TEST_F(WindowsSysUninstallEntry, UnregisterTwiceSucceeds) {
  auto sys = newPlatformSys();
  ASSERT_FALSE(sys->RegisterUninstaller("C:\\u\\qz-setup.exe", "1"));
  EXPECT_TRUE(keyExists(kUninstallKey));
  EXPECT_FALSE(sys->UnregisterUninstaller());
  EXPECT_FALSE(keyExists(kUninstallKey));
  // Unregistering when the key is already gone returns no error.
  EXPECT_FALSE(sys->UnregisterUninstaller());
}

// ---------------------------------------------------------------- self artifacts

// The pending deletions that MoveFileEx recorded, as the source paths; the
// value is put back as it was, so nothing is deleted at the prefix's next
// start.
class WindowsSysSelfArtifacts : public ::testing::Test {
 protected:
  // Saves the value before the test so TearDown can restore it byte for byte, or delete it if it
  // was absent.
  void SetUp() override { before_ = readValue(kSessionManagerKey, L"PendingFileRenameOperations"); }
  void TearDown() override {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &raw) != ERROR_SUCCESS) return;
    const win::KeyHandle key(raw);
    if (before_) {
      RegSetValueExW(key.get(), L"PendingFileRenameOperations", 0, before_->type, before_->data.data(),
                     static_cast<DWORD>(before_->data.size()));
    } else {
      RegDeleteValueW(key.get(), L"PendingFileRenameOperations");
    }
  }

  // Source paths scheduled since SetUp, each without its "\??\" prefix.
  std::vector<std::string> scheduled() const {
    // Entries that were present before the test are skipped. The rest come in pairs of source path
    // and new name.
    std::vector<std::wstring> all = entries(readValue(kSessionManagerKey, L"PendingFileRenameOperations"));
    const size_t skip = entries(before_).size();
    std::vector<std::string> out;
    for (size_t i = skip; i + 1 < all.size() + 1 && i < all.size(); i += 2) {
      std::wstring src = all[i];
      if (src.rfind(L"\\??\\", 0) == 0) src = src.substr(4);
      out.push_back(N(src));
      // Each source must be followed by an empty new name, which is how a deletion is recorded.
      EXPECT_TRUE(i + 1 < all.size() && all[i + 1].empty()) << "a deletion has no new name";
    }
    return out;
  }

  static std::vector<std::wstring> entries(const std::optional<regValue>& v) {
    std::vector<std::wstring> out;
    if (!v) return out;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(v->data.data());
    const size_t n = v->data.size() / sizeof(wchar_t);
    size_t start = 0;
    // Splits the multi-string at each NUL; any text after the last NUL is not taken.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != L'\0') continue;
      out.emplace_back(p + start, p + i);
      start = i + 1;
    }
    // The list ends with an empty string; a deletion's empty new name is
    // an entry of its own and is kept.
    if (!out.empty() && out.back().empty() && out.size() % 2 == 1) out.pop_back();
    return out;
  }

  std::optional<regValue> before_;
};

TEST_F(WindowsSysSelfArtifacts, OnlyTheExecutableExists) {
  tempDir root;
  // ProgramFiles points into a temporary directory, so only test paths are scheduled.
  const scopedEnv pf("ProgramFiles", root.str());
  auto sys = newPlatformSys();
  const std::string exe = sys->UninstallerPath();
  touch(fs::path(W(exe)));

  ASSERT_FALSE(sys->RemoveSelfArtifacts({exe, exe + ".sig"}));
  const std::string dir = installDir();
  // Only the existing executable is scheduled, not the missing .sig. It is followed by the
  // uninstall directory and then the install directory, in that order.
  EXPECT_EQ(scheduled(), (std::vector<std::string>{exe, dir + "\\uninstall", dir}));
  // Files are scheduled for deletion at restart instead of being deleted now.
  EXPECT_TRUE(fs::exists(fs::path(W(exe)))) << "nothing is deleted before the restart";
}

TEST_F(WindowsSysSelfArtifacts, NothingExistsNothingIsScheduled) {
  tempDir root;
  const scopedEnv pf("ProgramFiles", root.str());
  auto sys = newPlatformSys();
  const std::string exe = sys->UninstallerPath();
  ASSERT_FALSE(sys->RemoveSelfArtifacts({exe, exe + ".sig"}));
  EXPECT_EQ(scheduled(), std::vector<std::string>{});
}

TEST_F(WindowsSysSelfArtifacts, APathThatCannotBeConvertedFailsAndSchedulesNoDirectories) {
  tempDir root;
  const scopedEnv pf("ProgramFiles", root.str());
  auto sys = newPlatformSys();
  const std::string exe = sys->UninstallerPath();
  touch(fs::path(W(exe)));
  // Giving the length keeps the embedded NUL in the string; a path holding a NUL cannot be
  // converted.
  const Error err = sys->RemoveSelfArtifacts({exe, std::string("bad\0name", 8)});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("NUL"), std::string::npos) << err.Message();
  // The executable was scheduled before the bad path failed, and no directory entries follow it.
  EXPECT_EQ(scheduled(), (std::vector<std::string>{exe}));
}

// ---------------------------------------------------------------- the Connector's program

TEST(WindowsSysRunConn, CapturesOutputExitCodeAndStatusText) {
  auto sys = newPlatformSys();
  {
    const ConnRun r = sys->RunConn(standinPath(), {"version", "--json"});
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "{\"version\":\"" QZ_TEST_STANDIN_VERSION "\"}\n");
  }
  {
    // The same QZ_CONN_FAIL switch as on POSIX: the chosen code shows up in both exitCode and the
    // error text.
    const scopedEnv fail("QZ_CONN_FAIL", "svc-start=3");
    const ConnRun r = sys->RunConn(standinPath(), {"svc", "start"});
    EXPECT_EQ(r.exitCode, 3);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.Message(), "exit status 3");
    EXPECT_EQ(r.output, "qz-conn stand-in: svc-start fails with exit code 3 as asked\n");
  }
  {
    const ConnRun r = sys->RunConn("C:\\no\\such\\qz-conn.exe", {"version", "--json"});
    // A program that cannot be started reports -1 together with an error, not an exit code.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(r.err);
  }
}

}  // namespace
}  // namespace qz::installer
