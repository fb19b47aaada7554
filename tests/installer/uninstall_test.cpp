/*
 * Tests the engine's Uninstall against the fixture's fake system `sys`, which records each call as
 * a string and is steered through fields such as serviceExists, connRuns and cleanupErr.
 * make(Config) builds an engine whose progress lines land in `steps`. The tests cover the fixed
 * four-step sequence, the fallback from the connector's own service removal to direct cleanup, how
 * the data directory is chosen and purged, which warning is reported and what stops the run early.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/engine_fixture.h"

namespace qz::installer::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class Uninstall : public EngineFixture {};

// Expected when Purge is off. With Purge, only step 3 changes its text.
const std::vector<std::string> kKeepSteps = {
    "1/4 Stopping and removing the service",
    "2/4 Removing the Storage Connector binary",
    "3/4 Keeping the data directory",
    "4/4 Removing the uninstaller",
};

// With no service and no files, every step still runs, and the data directory falls back to the
// standard one. Both the uninstaller and its .sig sidecar are handed over for removal.
TEST_F(Uninstall, NothingInstalledStillSucceedsWithEveryStep) {
  auto r = make(Config{})->Uninstall();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(steps, kKeepSteps);
  EXPECT_EQ(r->DataDir, sys->standardDataDir);
  EXPECT_EQ(r->Warning, "");
  EXPECT_TRUE(r->URLs.empty());
  EXPECT_THAT(sys->calls, Not(Contains(HasSubstr("RunConn"))));
  EXPECT_THAT(sys->calls, Not(Contains("DirectServiceCleanup")));
  EXPECT_THAT(sys->calls, Contains("UnregisterUninstaller"));
  EXPECT_THAT(sys->calls,
              Contains("RemoveSelfArtifacts " + sys->uninstallerPath + " " + sys->uninstallerPath + ".sig"));
}

// With the service and binary present, the connector removes its own service, and the ".prev" copy
// is deleted along with the binary.
TEST_F(Uninstall, RemovesTheConnectorAndItsPreviousCopy) {
  sys->serviceExists = true;
  testutil::writeFile(sys->installTarget, "exe");
  testutil::writeFile(sys->installTarget + ".prev", "old exe");
  auto r = make(Config{})->Uninstall();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_THAT(sys->calls, Contains("RunConn " + sys->installTarget + " svc remove"));
  EXPECT_THAT(sys->calls, Not(Contains("DirectServiceCleanup")));
  EXPECT_FALSE(std::filesystem::exists(sys->installTarget));
  EXPECT_FALSE(std::filesystem::exists(sys->installTarget + ".prev"));
}

// The service exists but its executable does not, so the connector cannot be run and the service
// is cleaned up directly.
TEST_F(Uninstall, ServiceWithDeletedExecutableIsCleanedDirectly) {
  sys->serviceExists = true;
  auto r = make(Config{})->Uninstall();
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(sys->calls, Not(Contains(HasSubstr("RunConn"))));
  EXPECT_THAT(sys->calls, Contains("DirectServiceCleanup"));
}

TEST_F(Uninstall, FailingConnectorRemovalFallsBackToTheServiceManager) {
  sys->serviceExists = true;
  // Scripts the connector run to fail with exit status 1, which triggers the direct-cleanup
  // fallback.
  sys->connRuns = {{"", 1, NewError("exit status 1")}};
  testutil::writeFile(sys->installTarget, "exe");
  auto r = make(Config{})->Uninstall();
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(sys->calls, Contains("DirectServiceCleanup"));
  EXPECT_EQ(steps, kKeepSteps);

  // The first run deleted the binary, so it is written again. When the fallback also fails,
  // Uninstall fails with the cleanup error under a "remove service: " prefix.
  sys->cleanupErr = NewError("access denied");
  sys->connRuns = {{"", 1, NewError("exit status 1")}};
  testutil::writeFile(sys->installTarget, "exe");
  auto failed = make(Config{})->Uninstall();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "remove service: access denied");
}

TEST_F(Uninstall, ServiceDataDirIsUsedAndPurged) {
  const std::string data = dir.file("QData");
  testutil::writeFile(data + "/keys/secret", "k");
  // With no configured DataDir, the directory reported by the installed service is used.
  sys->dataDirHint = data;
  auto r = make(Config{.Purge = true})->Uninstall();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->DataDir, data);
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_EQ(steps[2], "3/4 Deleting the data directory");
}

TEST_F(Uninstall, WithoutPurgeTheDataDirectoryIsNeverTouched) {
  const std::string data = dir.file("Keep");
  testutil::writeFile(data + "/config", "c");
  auto r = make(Config{.DataDir = data})->Uninstall();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(testutil::readFile(data + "/config"), "c");
  // A configured DataDir means the service is not even asked for its directory.
  EXPECT_THAT(sys->calls, Not(Contains("InstalledDataDirHint"))) << "a configured directory is used as is";
}

TEST_F(Uninstall, EntryWarningWinsOverSelfRemovalWarning) {
  sys->unregisterErr = NewError("delete uninstall registry key: access denied");
  sys->removeErr = NewError("schedule failed");
  auto r = make(Config{})->Uninstall();
  ASSERT_TRUE(r.ok());
  // When both unregistering and self-removal fail, only the unregistering warning is reported. The
  // second run clears that error to expose the other warning.
  EXPECT_EQ(r->Warning, "the uninstaller could not be unregistered: delete uninstall registry key: access denied");

  sys->unregisterErr = Error();
  auto second = make(Config{})->Uninstall();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->Warning, "the uninstaller files could not be removed: schedule failed; delete them manually");
}

TEST_F(Uninstall, FailingPurgeStopsBeforeTheEntryIsRemoved) {
#ifdef _WIN32
  // Windows refuses to delete a file that is open without delete sharing.
  const std::string data = dir.file("Data");
  testutil::writeFile(data + "/locked", "x");
  // Keeps the file open throughout Uninstall so that its deletion fails.
  std::ifstream holder(data + "/locked");
#else
  // A data directory below a regular file cannot be examined, so it cannot
  // be deleted either (permissions would not stop root).
  testutil::writeFile(dir.file("plainfile"), "x");
  const std::string data = dir.file("plainfile") + "/data";
#endif
  auto r = make(Config{.DataDir = data, .Purge = true})->Uninstall();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().Message(), ::testing::StartsWith("delete data directory " + data + ": "));
  // The purge failure returns before the uninstaller entry is unregistered.
  EXPECT_THAT(sys->calls, Not(Contains("UnregisterUninstaller")));
}

TEST_F(Uninstall, ElevationAndSelfVerificationComeFirst) {
  selfVerifyErr = NewError("not proved");
  auto r = make(Config{})->Uninstall();
  ASSERT_FALSE(r.ok());
  // The self-verification error is returned unchanged, and no step has started.
  EXPECT_TRUE(r.error() == selfVerifyErr);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace qz::installer::testing
