// An Installer over a FakeSys with every seam replaced, placing files in a
// temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "installer/fake_sys.h"
#include "installer/installer.h"
#include "testutil/tempdir.h"

namespace qz::installer::testing {

// make installs lambdas that read the fixture's fields at call time, so a test may change
// fetchErr, healthErr, ips and the rest even after make returns.
class EngineFixture : public ::testing::Test {
 protected:
  // The download file's content is what an install must leave at installTarget, and the self
  // file's content is what it must copy to uninstallerPath.
  void SetUp() override {
    sys = std::make_shared<FakeSys>();
    sys->installTarget = dir.file("Brennivo/qz-conn/qz-conn.exe");
    sys->uninstallerPath = dir.file("Brennivo/qz-conn/uninstall/qz-setup.exe");
    sys->standardDataDir = dir.file("ProgramData/Brennivo/qz-conn");
    testutil::writeFile(dir.file("download/qz-conn.exe"), "connector binary");
    testutil::writeFile(dir.file("self/qz-setup.exe"), "setup binary");
  }

  std::unique_ptr<Installer> make(Config cfg) {
    // Records lines such as "1/8 Verifying installer integrity", the form kAllSteps is written in;
    // steps keeps growing across make calls.
    cfg.Progress = [this](int step, int total, const std::string& msg) {
      steps.push_back(std::to_string(step) + "/" + std::to_string(total) + " " + msg);
    };
    auto inst = NewWithSys(std::move(cfg), sys);
    // Records the data directory it was asked for; without fetchErr it hands back the download
    // file as version 1.4.2, with a cleanup that counts into cleanups.
    inst->fetch = [this](const Config&, const std::string& dataDir) -> Expected<Fetched> {
      fetchedDataDir = dataDir;
      if (fetchErr) return fetchErr;
      return Fetched{dir.file("download/qz-conn.exe"), "1.4.2", [this] { ++cleanups; }};
    };
    inst->health = [this](const std::string& url) -> Error {
      healthURLs.push_back(url);
      // Lets a test check that cleanup still runs when a step throws.
      if (healthThrows) throw std::runtime_error("probe exploded");
      return healthErr;
    };
    inst->selfVerify = [this](bool require) -> Error {
      selfVerifyRequired = require;
      return selfVerifyErr;
    };
    inst->selfExe = [this]() -> Expected<std::string> { return selfExe; };
    inst->locateSelf = [this]() -> Expected<std::string> { return selfExe; };
    inst->nonLoopbackIPs = [this] { return ips; };
    // A zero interval and deadline make a failing probe turn into a warning at once, reported as
    // "after 0s".
    inst->healthInterval = std::chrono::milliseconds(0);
    inst->healthDeadline = std::chrono::milliseconds(0);
    return inst;
  }

  testutil::TempDir dir;
  std::shared_ptr<FakeSys> sys;
  std::vector<std::string> steps;
  std::vector<std::string> healthURLs;
  std::vector<std::string> ips;
  std::string fetchedDataDir;
  std::string selfExe = dir.file("self/qz-setup.exe");
  int cleanups = 0;
  bool healthThrows = false;
  // Stays empty until selfVerify is called, then holds whether the sidecar was required.
  std::optional<bool> selfVerifyRequired;
  Error fetchErr, healthErr, selfVerifyErr;
};

}  // namespace qz::installer::testing
