// Obtaining a proven Connector executable, and probing its health route,
// with real packages, signatures and a loopback HTTP server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/engine_fixture.h"
#include "installer/signing.h"
#include "relz/httpserver.h"  // the loopback test server of the release tests
#include "testutil/env.h"

namespace qz::installer::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class FetchLocal : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    testutil::writeFile(binary, "connector 1.4.2");
    testutil::writeFile(otherBinary, "connector 9.9.9");
    release.writePackage(pkg, binary, "1.4.2");
  }

  Expected<Fetched> fetchLocal() {
    auto inst = make(Config{.PackagePath = pkg});
    inst->afterPackageCheck = afterCheck;
    return inst->fetchRelease(inst->cfg, sys->standardDataDir);
  }

  ReleaseKey release = ReleaseKey::Make();
  testutil::ScopedEnv trust{"QZ_SETUP_RELEASE_PUBKEY", release.pub};
  std::string binary = dir.file("bin/qz-conn-1.4.2.exe");
  std::string otherBinary = dir.file("bin/qz-conn-9.9.9.exe");
  std::string pkg = dir.file("qz-conn-1.4.2.tar.gz");
  std::function<void(const std::string&)> afterCheck;
};

TEST_F(FetchLocal, StagesTheProvenExecutableAndCleansUp) {
  auto f = fetchLocal();
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(f->version, "1.4.2");
  EXPECT_EQ(testutil::readFile(f->binaryPath), "connector 1.4.2");
  f->cleanup();
  EXPECT_FALSE(std::filesystem::exists(f->binaryPath));
}

TEST_F(FetchLocal, PackageForAnotherSystemIsRefused) {
  release.writePackage(pkg, binary, "1.4.2", "linux");
  auto f = fetchLocal();
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().Message(), "package " + pkg + " is built for linux/amd64, this machine is windows/amd64");
}

TEST_F(FetchLocal, PackageOfAnotherKeyIsRefused) {
  ReleaseKey::Make().writePackage(pkg, binary, "1.4.2");
  auto f = fetchLocal();
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().Message(),
            "verify package " + pkg + ": verify fetched package: manifest signature is not valid: invalid signature");
}

// Whoever can write the package file between its proof and the opening that
// stages the executable must not get other bytes installed.
TEST_F(FetchLocal, FileSwappedAfterTheCheckIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> swap;
    std::string want;
  } cases[] = {
      {"another validly signed release",
       [&](const std::string& path) { release.writePackage(path, otherBinary, "9.9.9"); },
       "open package " + pkg + ": the file changed after it was verified"},
      {"a package of another key",
       [&](const std::string& path) { ReleaseKey::Make().writePackage(path, otherBinary, "1.4.2"); },
       "open package " + pkg + ": verify fetched package: manifest signature is not valid: invalid signature"},
  };
  for (const auto& c : cases) {
    release.writePackage(pkg, binary, "1.4.2");
    afterCheck = c.swap;
    auto f = fetchLocal();
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_EQ(f.error().Message(), c.want) << c.name;
  }
}

TEST(CheckHealth, StatusDecidesAndTheBodyIsNotNeeded) {
  relz::testing::TestServer server;
  // Only the first bytes of the announced body ever come: a probe that waited
  // for the rest would never end. (A large body left unread proved nothing,
  // and under Wine the server's send to the closed probe never returned.)
  server.Handle("/health", {.status = 200, .body = std::string(1 << 20, 'x'), .holdAfter = 16});
  server.Handle("/busy", {.status = 503});
  EXPECT_FALSE(checkHealth(server.URL() + "/health"));
  Error busy = checkHealth(server.URL() + "/busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy.Message(), "health route answered 503");
  EXPECT_TRUE(checkHealth("http://127.0.0.1:1/health")) << "nothing listens on port 1";
}

class HealthWait : public EngineFixture {};

TEST_F(HealthWait, ServiceUnavailableUntilReadyThenTheFirst200Ends) {
  relz::testing::TestServer server;
  server.Handle("/health", {.status = 503});
  int probes = 0;
  auto inst = make(Config{});
  inst->healthInterval = std::chrono::milliseconds(5);
  inst->healthDeadline = std::chrono::seconds(30);
  inst->health = [&](const std::string& url) {
    EXPECT_EQ(url, "http://127.0.0.1:8883/health");
    if (++probes == 3) server.Handle("/health", {.status = 200});
    return checkHealth(server.URL() + "/health");
  };
  EXPECT_FALSE(inst->waitHealthy(AccessLocal));
  EXPECT_EQ(probes, 3);
}

TEST_F(HealthWait, NoAnswerNamesTheURLTheDeadlineAndTheLastError) {
  relz::testing::TestServer server;
  server.Handle("/health", {.status = 503});
  auto inst = make(Config{});
  inst->healthInterval = std::chrono::milliseconds(1);
  inst->healthDeadline = std::chrono::milliseconds(20);
  inst->health = [&](const std::string&) { return checkHealth(server.URL() + "/health"); };
  Error e = inst->waitHealthy(AccessNetwork);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "no answer from https://127.0.0.1:8883/health after 20ms: health route answered 503");
}

}  // namespace
}  // namespace qz::installer::testing
