/*
 * Tests the installer's Install run through EngineFixture, where FakeSys answers system calls and
 * the fixture replaces fetch, health, self-verification and address lookup. The checks cover the
 * exact progress lines, the connector commands passed to RunConn, the result's URLs, data
 * directory and warning, and how early failures stop the run. Cleanup of the fetched package is
 * counted through the fixture and must happen once whenever a fetch succeeded, including failure
 * and exception paths. Two helpers, healthURL and placeBinary, are tested on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/engine_fixture.h"

namespace qz::installer::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class Install : public EngineFixture {};

// The exact lines the fixture records: step/total then the message.
const std::vector<std::string> kAllSteps = {
    "1/8 Verifying installer integrity",
    "2/8 Checking for an existing installation",
    "3/8 Downloading and verifying the Storage Connector",
    "4/8 Installing the Storage Connector binary",
    "5/8 Registering the system service",
    "6/8 Starting the service",
    "7/8 Waiting for the Admin UI to answer",
    "8/8 Installing the uninstaller",
};

// With FakeSys defaults no service exists and every RunConn succeeds, so all eight steps run;
// local access must issue no "config web" command.
TEST_F(Install, LocalInstallRunsEveryStep) {
  auto inst = make(Config{.Access = AccessLocal});
  auto r = inst->Install();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(steps, kAllSteps);
  EXPECT_EQ(r->Version, "1.4.2");
  EXPECT_EQ(r->DataDir, sys->standardDataDir);
  EXPECT_THAT(r->URLs, ElementsAre("http://127.0.0.1:8883/"));
  EXPECT_EQ(r->Warning, "");
  EXPECT_EQ(fetchedDataDir, sys->standardDataDir);
  EXPECT_EQ(cleanups, 1);
  EXPECT_THAT(healthURLs, ElementsAre("http://127.0.0.1:8883/health"));
  EXPECT_EQ(testutil::readFile(sys->installTarget), "connector binary");
  EXPECT_FALSE(std::filesystem::exists(sys->installTarget + ".incoming"));
  EXPECT_EQ(testutil::readFile(sys->uninstallerPath), "setup binary");
  // The self directory holds no qz-setup.sig here, so nothing may be written beside the
  // uninstaller.
  EXPECT_FALSE(std::filesystem::exists(sys->uninstallerPath + ".sig")) << "no sidecar beside a development build";
  const std::string prog = sys->installTarget;
  EXPECT_THAT(sys->calls, Contains("RunConn " + prog + " svc install"));
  EXPECT_THAT(sys->calls, Not(Contains(::testing::HasSubstr("config web"))));
  EXPECT_THAT(sys->calls, Contains("RunConn " + prog + " svc start"));
  EXPECT_THAT(sys->calls, Contains("RegisterUninstaller " + sys->uninstallerPath + " 1.4.2"));
}

// Elevation is checked before anything else: the same error object comes back, with no progress
// line and no other system call.
TEST_F(Install, NoElevationReportsNoProgress) {
  sys->elevatedErr = NewError("qz-setup must run elevated; right click it and choose Run as administrator");
  auto r = make(Config{})->Install();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error() == sys->elevatedErr);
  EXPECT_TRUE(steps.empty());
  EXPECT_THAT(sys->calls, ElementsAre("RequireElevated"));
}

TEST_F(Install, SelfVerificationFailureEndsAtStepOne) {
  selfVerifyErr = NewError("bad sidecar");
  auto r = make(Config{.SidecarOptional = true})->Install();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error() == selfVerifyErr);
  EXPECT_THAT(steps, ElementsAre(kAllSteps[0]));
  // SidecarOptional turns into selfVerify(false).
  EXPECT_EQ(selfVerifyRequired, false) << "SidecarOptional lifts the requirement";
}

// The version note appears only for a JSON object whose version key (matched regardless of case)
// is a non-empty string from a run that exited 0; plain text, a number, an empty string, a failed
// start and exit code 3 all give no note.
TEST_F(Install, AlreadyInstalledWithAndWithoutVersionNote) {
  const std::string tail =
      ": to update it, run \"qz-conn update apply\" or use the Admin UI; to reinstall from scratch, run \"qz-setup "
      "uninstall\" first";
  struct Case {
    ConnRun answer;
    std::string note;
  } cases[] = {
      {{" {\"version\":\"2.3.4\",\"commit\":\"abc\"}\n", 0, {}}, " (version 2.3.4)"},
      {{"{\"VERSION\":\"2.3.4\"}", 0, {}}, " (version 2.3.4)"},
      {{"qz-conn 2.3.4", 0, {}}, ""},
      {{"{\"version\":2}", 0, {}}, ""},
      {{"{\"version\":\"\"}", 0, {}}, ""},
      {{"", -1, NewError("file does not exist")}, ""},
      {{"{\"version\":\"2.3.4\"}", 3, {}}, ""},
  };
  for (const auto& c : cases) {
    // A fresh FakeSys per case clears the queued answers and recorded calls; make uses whichever
    // sys the fixture holds now.
    sys = std::make_shared<FakeSys>();
    sys->serviceExists = true;
    sys->connRuns = {c.answer};
    auto r = make(Config{})->Install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "qz-conn is already installed" + c.note + tail) << c.answer.output;
    EXPECT_TRUE(Is(r.error(), ErrAlreadyInstalled));
    EXPECT_EQ(steps.size(), 2u);
    // The fixture's steps accumulates across make calls, so it is cleared for the next case.
    steps.clear();
  }
}

// A configured data directory is passed as --datadir= to both svc install and config web, and also
// reaches fetch; network access probes over https.
TEST_F(Install, ConfiguredDataDirReachesBothConnectorCommands) {
  ips = {"10.0.0.5"};
  auto r = make(Config{.DataDir = "E:\\QData", .Access = AccessNetwork})->Install();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  const std::string prog = sys->installTarget;
  EXPECT_THAT(sys->calls, Contains("RunConn " + prog + " svc install --datadir=E:\\QData"));
  EXPECT_THAT(sys->calls,
              Contains("RunConn " + prog + " config web --bindto 0.0.0.0:8883 --tls selfsigned --datadir=E:\\QData"));
  EXPECT_EQ(r->DataDir, "E:\\QData");
  EXPECT_EQ(fetchedDataDir, "E:\\QData");
  EXPECT_THAT(healthURLs, ElementsAre("https://127.0.0.1:8883/health"));
}

TEST_F(Install, NetworkURLsBracketIPv6AndEndWithLoopback) {
  ips = {"10.0.0.5", "2001:db8::5"};
  auto r = make(Config{.Access = AccessNetwork})->Install();
  ASSERT_TRUE(r.ok());
  // IPv6 addresses are bracketed and the loopback URL comes last, after the addresses from
  // nonLoopbackIPs in their given order.
  EXPECT_THAT(r->URLs, ElementsAre("https://10.0.0.5:8883/", "https://[2001:db8::5]:8883/", "https://127.0.0.1:8883/"));
  EXPECT_THAT(sys->calls, Contains("RunConn " + sys->installTarget + " config web --bindto 0.0.0.0:8883 --tls selfsigned"));
}

// With default access the first RunConn is svc install and the second svc start: an error, even
// with an exit code, gives "run qz-conn <cmd>: <error>", while a nonzero exit alone gives the
// trimmed output.
TEST_F(Install, FailingConnectorCommandsStopTheInstallAndStillClean) {
  struct Case {
    std::deque<ConnRun> runs;
    std::string want;
  } cases[] = {
      {{{"", 0, {}}, {"", 1, NewError("exit status 1")}}, "run qz-conn svc start: exit status 1"},
      {{{"", -1, NewError("file not found")}}, "run qz-conn svc install: file not found"},
      {{{"  bad flag \n", 2, {}}}, "qz-conn svc install failed with exit code 2: bad flag"},
  };
  for (const auto& c : cases) {
    sys = std::make_shared<FakeSys>();
    // The new FakeSys points installTarget outside the temporary directory, and the binary is
    // placed (step 4) before the connector commands run (step 5).
    sys->installTarget = dir.file("Brennivo/qz-conn/qz-conn.exe");
    sys->connRuns = c.runs;
    cleanups = 0;
    auto r = make(Config{})->Install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(cleanups, 1);
  }
}

TEST_F(Install, CleanupRunsWhenAStepThrows) {
  healthThrows = true;
  auto inst = make(Config{});
  // The health probe throws; the exception leaves Install, yet the fetched package is still
  // cleaned up once.
  EXPECT_THROW((void)inst->Install(), std::runtime_error);
  EXPECT_EQ(cleanups, 1);
}

TEST_F(Install, HealthWarningNamesTheFirstURL) {
  healthErr = NewError("connection refused");
  auto r = make(Config{})->Install();
  ASSERT_TRUE(r.ok());
  // The warning names the health URL, the zero deadline as 0s and the error, and points at the
  // first result URL; every step still runs.
  EXPECT_EQ(r->Warning,
            "the service started but the Admin UI did not answer yet (no answer from http://127.0.0.1:8883/health "
            "after 0s: connection refused); give it a minute, then open http://127.0.0.1:8883/, and check the "
            "service log if it stays unreachable");
  EXPECT_EQ(steps, kAllSteps);
}

TEST_F(Install, HealthWaitRetriesUntilTheDeadline) {
  int probes = 0;
  auto inst = make(Config{});
  inst->healthInterval = std::chrono::milliseconds(1);
  inst->healthDeadline = std::chrono::milliseconds(50);
  // The first two probes fail and the third succeeds well inside the 50ms deadline, so no warning
  // is set.
  inst->health = [&](const std::string&) -> Error { return ++probes < 3 ? NewError("health route answered 503") : Error(); };
  auto r = inst->Install();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(probes, 3);
  EXPECT_EQ(r->Warning, "");
}

// Only one warning is kept: with both failures the health one wins; once health passes, the same
// FakeSys's register error becomes the warning.
TEST_F(Install, HealthWarningWinsOverUninstallerWarning) {
  healthErr = NewError("connection refused");
  sys->registerErr = NewError("access denied");
  auto r = make(Config{})->Install();
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(r->Warning, ::testing::StartsWith("the service started but the Admin UI did not answer yet"));

  healthErr = Error();
  auto again = make(Config{})->Install();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Warning,
            "the Connector is installed and running, but the uninstaller could not be set up: register uninstaller: "
            "access denied");
}

// When the installer already runs from the uninstaller path the file is left untouched, yet it is
// still registered with the version.
TEST_F(Install, RunningFromTheUninstallerPathOnlyRegisters) {
  testutil::writeFile(sys->uninstallerPath, "already here");
  selfExe = sys->uninstallerPath;
  auto r = make(Config{})->Install();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(testutil::readFile(sys->uninstallerPath), "already here");
  EXPECT_THAT(sys->calls, Contains("RegisterUninstaller " + sys->uninstallerPath + " 1.4.2"));
}

TEST_F(Install, SidecarTravelsWithTheUninstaller) {
  // The sidecar sits beside the setup binary as qz-setup.sig and must arrive as the uninstaller
  // path plus ".sig".
  testutil::writeFile(dir.file("self/qz-setup.sig"), std::string(64, 's'));
  auto r = make(Config{})->Install();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(testutil::readFile(sys->uninstallerPath + ".sig"), std::string(64, 's'));
}

TEST_F(Install, FetchErrorIsReturnedUnchanged) {
  fetchErr = NewError("fetch qz-conn release: boom");
  auto r = make(Config{})->Install();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error() == fetchErr);
  // No Fetched came back, so there is nothing to clean up.
  EXPECT_EQ(cleanups, 0);
}

TEST(HealthURL, DependsOnAccess) {
  EXPECT_EQ(healthURL(AccessNetwork), "https://127.0.0.1:8883/health");
  EXPECT_EQ(healthURL(AccessLocal), "http://127.0.0.1:8883/health");
  // Both the empty value and "NETWORK" fall back to plain http.
  EXPECT_EQ(healthURL(""), "http://127.0.0.1:8883/health");
  EXPECT_EQ(healthURL("NETWORK"), "http://127.0.0.1:8883/health");
}

// The source is copied to target.incoming, which then replaces the old target; a missing source
// fails during the copy, with the .incoming path named in the error.
TEST(PlaceBinary, ReplacesAnExistingTargetAndLeavesNoIncomingFile) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("src"), "new");
  testutil::writeFile(dir.file("a/b/target"), "old");
  ASSERT_FALSE(placeBinary(dir.file("src"), dir.file("a/b/target")));
  EXPECT_EQ(testutil::readFile(dir.file("a/b/target")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/b/target.incoming")));

  Error e = placeBinary(dir.file("missing"), dir.file("a/b/target"));
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Message(), ::testing::StartsWith("copy binary to " + dir.file("a/b/target") + ".incoming: "));
}

}  // namespace
}  // namespace qz::installer::testing
