/*
 * Unit tests for the installer object that NewWithSys builds over a FakeSys. They check its
 * defaults, the order in which resolveDataDir and ResolveBaseURL choose a value, and that
 * ErrAlreadyInstalled is still matched after Wrap. FakeSys records platform calls in its calls
 * list, so an empty list shows that a step asked the platform nothing.
 */
#include <gtest/gtest.h>

#include "buildconfig.h"
#include "installer/fake_sys.h"
#include "installer/installer.h"
#include "testutil/env.h"

namespace qz::installer {
namespace {

using testing::FakeSys;

TEST(NewWithSys, AbsentLogBecomesDiscardingAndProgressStillReports) {
  auto sys = std::make_shared<FakeSys>();
  std::vector<std::string> seen;
  Config cfg;
  cfg.Progress = [&](int step, int total, const std::string& msg) {
    seen.push_back(std::to_string(step) + "/" + std::to_string(total) + " " + msg);
  };
  auto inst = NewWithSys(cfg, sys);
  ASSERT_NE(inst->log, nullptr);
  // The installer fills its own log member while cfg.Log stays null, so a Config without a logger
  // still yields a usable logger.
  EXPECT_EQ(inst->cfg.Log, nullptr);  // the given Config stays as it was
  EXPECT_EQ(inst->sys, sys);
  EXPECT_EQ(inst->healthInterval, std::chrono::seconds(2));
  EXPECT_EQ(inst->healthDeadline, std::chrono::seconds(60));

  // progress forwards step, total and message to cfg.Progress unchanged; the callback here formats
  // them as "3/8 ...".
  inst->progress(3, 8, "Downloading and verifying the Storage Connector");
  EXPECT_EQ(seen, std::vector<std::string>{"3/8 Downloading and verifying the Storage Connector"});
  // Reporting progress reaches only the callback, not any platform method.
  EXPECT_TRUE(sys->calls.empty());
}

TEST(ResolveDataDir, ConfiguredThenHintThenStandard) {
  auto sys = std::make_shared<FakeSys>();
  sys->dataDirHint = "D:\\Hinted";

  auto configured = NewWithSys(Config{.DataDir = "E:\\Mine"}, sys);
  EXPECT_EQ(configured->resolveDataDir(), "E:\\Mine");
  EXPECT_TRUE(sys->calls.empty()) << "a configured directory never asks the platform";

  auto hinted = NewWithSys(Config{}, sys);
  EXPECT_EQ(hinted->resolveDataDir(), "D:\\Hinted");

  // With the hint gone, the same installer falls back to the standard directory that FakeSys
  // reports; the second answer differs from the first, so the directory is looked up on each call
  // rather than kept.
  sys->dataDirHint.reset();
  EXPECT_EQ(hinted->resolveDataDir(), "C:\\ProgramData\\Quillora");
}

TEST(ResolveBaseURL, FallsThroughBlankValues) {
  struct Case {
    std::string configured;
    std::optional<std::string> env;
    std::string want;
  } cases[] = {
      {"https://mirror.example", "https://env.example", "https://mirror.example"},
      {"  https://mirror.example\t", std::nullopt, "https://mirror.example"},
      {"   ", "https://env.example", "https://env.example"},
      {"", " https://env.example ", "https://env.example"},
      {"", "   ", buildconfig::kReleaseBaseURL},
      {"", std::nullopt, buildconfig::kReleaseBaseURL},
  };
  // ScopedEnv sets QZ_SETUP_BASE_URL, or clears it for nullopt, for one row and restores it at the
  // end of the iteration. The rows show that values are trimmed and that a whitespace-only value
  // counts as blank: for example, a configured "   " with the variable set yields the variable's
  // trimmed value.
  for (const auto& c : cases) {
    testutil::ScopedEnv env("QZ_SETUP_BASE_URL", c.env);
    EXPECT_EQ(ResolveBaseURL(c.configured), c.want) << "configured=" << c.configured;
  }
}

TEST(ResolveBaseURL, BuiltInDefaultIsSchemeAndHostOnly) {
  const std::string def = buildconfig::kReleaseBaseURL;
  EXPECT_EQ(def.rfind("https://", 0), 0u);
  EXPECT_EQ(def.find('/', 8), std::string::npos);
}

TEST(ErrAlreadyInstalled, IsRecognisedThroughWrapping) {
  EXPECT_EQ(ErrAlreadyInstalled.Message(), "qz-conn is already installed");
  // Is still finds the sentinel after Wrap adds context, so callers can compare against
  // ErrAlreadyInstalled whatever step reported it.
  EXPECT_TRUE(Is(Wrap(ErrAlreadyInstalled, "step 2"), ErrAlreadyInstalled));
}

}  // namespace
}  // namespace qz::installer
