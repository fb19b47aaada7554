// posixSys against a temporary state directory, with the stand-in Connector
// as the service program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "buildconfig.h"
#include "installer/os.h"
#include "installer/os_posix.h"
#include "testutil/env.h"

namespace qz::installer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls every 10ms; the second field is the bound on waiting for a stop, which is long enough for
// a well-behaved service to finish stopping.
const StopWait kQuick{10ms, 10s};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

// The status code of GET path on 127.0.0.1:port; -1 when no answer came.
int httpGet(int port, const std::string& path) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A five-second receive timeout stops recv from blocking forever when the service accepts a
  // connection but never answers, as with standin-health-silent.
  timeval tv{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string resp;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE, which would end the test
    // process.
    if (::send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[1024];
      ssize_t n;
      while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(s);
  // Any reply that does not begin with a status line, including an empty one, gives -1. atoi reads
  // the code after the nine-character prefix, so "HTTP/1.1 503 Service Unavailable" gives 503.
  if (resp.rfind("HTTP/1.1 ", 0) != 0) return -1;
  return std::atoi(resp.c_str() + 9);
}

// Every test gets its own state directory with the environment of a
// machine where ProgramFiles and ProgramData are not set.
class PosixSys : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test name, so tests and parallel runs do not
  // share state. root_ is declared before state_ because state_ is built from it. QZ_DEV_STATE_DIR
  // points the platform layer at the directory, and ProgramFiles, ProgramData and QZ_CONN_FAIL are
  // cleared for the test's lifetime.
  PosixSys()
      : root_(fs::temp_directory_path() / ("qz-posix-sys-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        state_("QZ_DEV_STATE_DIR", (root_ / "state").string()),
        pf_("ProgramFiles", std::nullopt),
        pd_("ProgramData", std::nullopt),
        fail_("QZ_CONN_FAIL", std::nullopt) {}
  ~PosixSys() override {
    // Any service process still alive is killed so it does not outlive the test. Alive is checked
    // first so that a pid which has already ended is not signalled.
    for (pid_t pid : started_) {
      if (devstate::Alive(pid)) ::kill(pid, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // RunConn runs the QZ_TEST_STANDIN program with args and captures its exit code, error and
  // output.
  ConnRun conn(const std::vector<std::string>& args) { return sys_->RunConn(QZ_TEST_STANDIN, args); }

  // Installs and starts the stand-in as the service on a free port; returns
  // its data directory.
  fs::path installAndStart(const std::function<void(const fs::path&)>& prepare = {}) {
    // The blank in "data dir" checks that the path survives being put into the service record.
    const fs::path data = root_ / "data dir";
    fs::create_directories(data);
    if (prepare) prepare(data);
    // --port=0 lets the service take a free port, which it writes to standin-port in the data
    // directory.
    const ConnRun in = conn({"svc", "install", "--datadir=" + data.string(), "--port=0"});
    EXPECT_FALSE(in.err) << in.err.Message() << in.output;
    const ConnRun st = conn({"svc", "start"});
    EXPECT_FALSE(st.err) << st.err.Message() << st.output;
    // The pid is recorded so the fixture destructor can kill the process if a test fails before
    // cleanup.
    if (auto pid = devstate::RunningPid()) started_.push_back(*pid);
    return data;
  }

  fs::path root_;
  testutil::ScopedEnv state_, pf_, pd_, fail_;
  // Declared after the environment guards, so it is constructed only once they are in place.
  std::shared_ptr<Sys> sys_ = newPlatformSys(kQuick);
  std::vector<pid_t> started_;
};

TEST_F(PosixSys, PathsFollowTheEnvironmentWithStateDirectoryDefaults) {
  const std::string state = (root_ / "state").string();
  // With ProgramFiles and ProgramData unset, paths fall under "Program Files" and "ProgramData"
  // inside the state directory.
  EXPECT_EQ(sys_->InstallTarget(), state + "/Program Files/Brennivo/qz-conn/qz-conn.exe");
  EXPECT_EQ(sys_->UninstallerPath(), state + "/Program Files/Brennivo/qz-conn/uninstall/qz-setup.exe");
  EXPECT_EQ(sys_->StandardDataDir(), state + "/ProgramData/Brennivo/qz-conn");

  testutil::ScopedEnv pf("ProgramFiles", "/opt/apps/");
  testutil::ScopedEnv pd("ProgramData", "/srv/data");
  // The trailing slash of "/opt/apps/" is not doubled in the joined path.
  EXPECT_EQ(sys_->InstallTarget(), "/opt/apps/Brennivo/qz-conn/qz-conn.exe");
  EXPECT_EQ(installDir(), "/opt/apps/Brennivo/qz-conn");
  EXPECT_EQ(sys_->StandardDataDir(), "/srv/data/Brennivo/qz-conn");
}

TEST_F(PosixSys, ElevationIsTheEffectiveUserRoot) {
  // RequireElevated returns an error exactly when the effective user is not root.
  EXPECT_EQ(static_cast<bool>(sys_->RequireElevated()), ::geteuid() != 0);
}

TEST_F(PosixSys, TheStandinRegistersStartsServesAndIsCleanedUp) {
  EXPECT_FALSE(sys_->ServiceExists());
  EXPECT_EQ(sys_->InstalledDataDirHint(), std::nullopt);

  const fs::path data = installAndStart();
  EXPECT_TRUE(sys_->ServiceExists());
  EXPECT_EQ(sys_->InstalledDataDirHint(), data.string()) << "quoted, so the blank survives";
  const auto pid = devstate::RunningPid();
  ASSERT_TRUE(pid);
  const int port = std::atoi(slurp(data / "standin-port").c_str());
  EXPECT_EQ(httpGet(port, "/health"), 200);
  EXPECT_EQ(httpGet(port, "/"), 200);
  EXPECT_EQ(httpGet(port, "/nothing"), 404);

  // Cleanup ends the process and removes both the service record and its directory. A second call
  // on the missing service returns no error.
  ASSERT_FALSE(sys_->DirectServiceCleanup());
  EXPECT_FALSE(devstate::Alive(*pid));
  EXPECT_FALSE(sys_->ServiceExists());
  EXPECT_FALSE(fs::exists(devstate::ServiceDir()));
  EXPECT_FALSE(sys_->DirectServiceCleanup()) << "a missing service is success";
}

TEST_F(PosixSys, TheStandinRemovesItself) {
  installAndStart();
  const auto pid = devstate::RunningPid();
  ASSERT_TRUE(pid);
  const ConnRun rm = conn({"svc", "remove"});
  ASSERT_FALSE(rm.err) << rm.err.Message();
  EXPECT_FALSE(devstate::Alive(*pid));
  EXPECT_FALSE(sys_->ServiceExists());
}

TEST_F(PosixSys, CleanupGivesUpWaitingAtTheBoundAndStillDeletes) {
  // standin-ignore-stop makes the service keep running after a stop request.
  installAndStart([](const fs::path& data) { touch(data / "standin-ignore-stop"); });
  const auto pid = devstate::RunningPid();
  ASSERT_TRUE(pid);
  auto sys = newPlatformSys(StopWait{10ms, 300ms});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_FALSE(sys->DirectServiceCleanup());
  // An elapsed time of at least the 300ms bound shows that cleanup waited the full bound before
  // deleting anyway.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_TRUE(devstate::Alive(*pid)) << "the service ignored the stop request";
  EXPECT_FALSE(sys->ServiceExists());
}

TEST_F(PosixSys, CleanupNeverSignalsAProcessThatTookOverARecordedPid) {
  // A record that names this very test process with another start time: a
  // stop signal would end the test.
  touch(devstate::ImagePathFile(), "qz-conn.exe svc run");
  // The pid file holds a pid and a start time. Here the time 1 does not match this process, so
  // RunningPid treats the record as stale, and cleanup removes it without sending a signal.
  touch(devstate::PidFile(), std::to_string(::getpid()) + " 1\n");
  EXPECT_EQ(devstate::RunningPid(), std::nullopt);
  ASSERT_FALSE(sys_->DirectServiceCleanup());
  EXPECT_FALSE(sys_->ServiceExists());
}

TEST_F(PosixSys, HealthSwitches) {
  // The count 2 in the file makes the next two health requests answer 503 before 200 resumes.
  const fs::path data = installAndStart([](const fs::path& d) { touch(d / "standin-health-503", "2\n"); });
  const int port = std::atoi(slurp(data / "standin-port").c_str());
  EXPECT_EQ(httpGet(port, "/health"), 503);
  EXPECT_EQ(httpGet(port, "/health"), 503);
  EXPECT_EQ(httpGet(port, "/health"), 200);
  touch(data / "standin-health-silent");
  // standin-health-silent makes the service accept without answering, so httpGet times out and
  // returns -1.
  EXPECT_EQ(httpGet(port, "/health"), -1);
}

TEST_F(PosixSys, CommandSwitchesAndConfigRecord) {
  {
    // QZ_CONN_FAIL maps command names to exit codes. Only svc-start applies here, and its 3
    // appears both in exitCode and in the "exit status 3" error.
    testutil::ScopedEnv fail("QZ_CONN_FAIL", "config-web=2,svc-start=3");
    const ConnRun r = conn({"svc", "start"});
    EXPECT_EQ(r.exitCode, 3);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.Message(), "exit status 3");
    EXPECT_EQ(r.output, "qz-conn stand-in: svc-start fails with exit code 3 as asked\n");
  }
  {
    const ConnRun r = conn({"version", "--json"});
    // The version macro is spliced into the literal, so the JSON must match the built program's
    // version exactly.
    EXPECT_EQ(r.output, "{\"version\":\"" QZ_TEST_STANDIN_VERSION "\"}\n");
    // QZ_CONN_VERSION_OUTPUT replaces the version output verbatim, with a newline appended.
    testutil::ScopedEnv v("QZ_CONN_VERSION_OUTPUT", "not json");
    EXPECT_EQ(conn({"version", "--json"}).output, "not json\n");
  }
  const fs::path data = root_ / "cfg";
  const ConnRun r =
      conn({"config", "web", "--bindto", "0.0.0.0:8883", "--tls", "selfsigned", "--datadir=" + data.string()});
  ASSERT_FALSE(r.err) << r.err.Message();
  // The command records each argument on its own line, so the check also proves where arguments
  // were split.
  EXPECT_EQ(slurp(data / "standin-config-web"),
            "--bindto\n0.0.0.0:8883\n--tls\nselfsigned\n--datadir=" + data.string() + "\n");
  // Outside the scoped QZ_CONN_FAIL, start fails with 1 because no service is installed, and an
  // unknown command exits with 2.
  EXPECT_EQ(conn({"svc", "start"}).exitCode, 1) << "no service to start";
  EXPECT_EQ(conn({"bogus"}).exitCode, 2);
  const ConnRun missing = sys_->RunConn((root_ / "no-such-program").string(), {"version"});
  // A program that cannot be launched reports exitCode -1 together with an error.
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_TRUE(missing.err);
}

TEST_F(PosixSys, UninstallEntryHoldsTheTenValuesAndKeepsOthers) {
  // A prior entry with an unrelated Comments value and an old DisplayVersion shows that
  // registering overwrites only its own values and keeps the rest.
  touch(devstate::UninstallEntryFile(), R"({"Comments":"kept","DisplayVersion":"0.9"})");
  const std::string u = sys_->UninstallerPath();
  ASSERT_FALSE(sys_->RegisterUninstaller(u, "2.3.0"));
  const auto entry = nlohmann::json::parse(slurp(devstate::UninstallEntryFile()));
  const nlohmann::json want = {
      {"DisplayName", "Quillora Storage Connector"},
      {"Publisher", "Brennivo, Inc."},
      {"URLInfoAbout", buildconfig::kProductURL},
      {"DisplayVersion", "2.3.0"},
      {"InstallLocation", installDir()},
      {"DisplayIcon", u},
      {"UninstallString", "\"" + u + "\" uninstallgui"},
      {"QuietUninstallString", "\"" + u + "\" uninstall --yes"},
      {"NoModify", 1},
      {"NoRepair", 1},
      {"Comments", "kept"},
  };
  EXPECT_EQ(entry, want);
  EXPECT_FALSE(sys_->UnregisterUninstaller());
  EXPECT_FALSE(fs::exists(devstate::UninstallEntryFile()));
  // Removing an entry that is already gone is not an error.
  EXPECT_FALSE(sys_->UnregisterUninstaller());
}

TEST_F(PosixSys, RemoveSelfArtifactsDeletesAtOnce) {
  const fs::path exe = sys_->UninstallerPath();
  const fs::path dir = installDir();
  struct tc {
    const char* name;
    std::vector<fs::path> present;
    bool dirStays;
  };
  // dirStays is true only when another file, such as qz-conn.exe, remains in the install directory
  // besides the uninstaller's.
  const tc cases[] = {
      {"only the executable", {exe}, false},
      {"executable and signature", {exe, exe.string() + ".sig"}, false},
      {"the Connector still there", {exe, dir / "qz-conn.exe"}, true},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    // Makes sure the parent exists in the first round; later rounds remove only dir and leave the
    // parent in place.
    fs::create_directories(dir.parent_path());
    for (const auto& p : c.present) touch(p);
    // Both the executable and its .sig are named. Missing ones are no error, as the "nothing" case
    // shows.
    ASSERT_FALSE(sys_->RemoveSelfArtifacts({exe.string(), exe.string() + ".sig"})) << c.name;
    EXPECT_FALSE(fs::exists(exe)) << c.name;
    EXPECT_FALSE(fs::exists(dir / "uninstall")) << c.name;
    EXPECT_EQ(fs::exists(dir), c.dirStays) << c.name;
    EXPECT_TRUE(fs::exists(dir.parent_path())) << "the maker's folder stays: " << c.name;
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace qz::installer
