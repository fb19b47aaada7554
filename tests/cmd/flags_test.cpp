// Flag values as the handlers see them, read back through the package-level
// variables right after a run.
#include <gtest/gtest.h>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/run.h"

namespace qz::cmd::testing {
namespace {

// Both "--name value" and "--name=value" set a text flag; flags not given read as empty.
TEST(Flags, TextFlagsTakeSeparateOrJoinedValues) {
  (void)run({"install", "--access", "network", "--datadir=D:\\Data", "--channel", "beta"});
  EXPECT_EQ(installAccess, "network");
  EXPECT_EQ(installDataDir, "D:\\Data");
  EXPECT_EQ(installChannel, "beta");
  EXPECT_EQ(installBaseURL, "");
}

// Each run resets the variables to their defaults, so a value from one run never leaks into the
// next.
TEST(Flags, ValuesStartOverOnEveryRun) {
  (void)run({"install", "--channel", "beta", "-S"});
  EXPECT_TRUE(silentFlag);
  (void)run({"install"});
  EXPECT_EQ(installChannel, "");
  EXPECT_FALSE(silentFlag);
}

// Boolean flags take a bare name, "=true", "=false" or "=1". -S also works before the subcommand,
// and a word after "--" is not parsed as a flag.
TEST(Flags, ExplicitBoolValues) {
  struct Case {
    std::vector<std::string> args;
    bool purge, yes, silent;
  } cases[] = {
      {{"uninstall", "--purge"}, true, false, false},
      {{"uninstall", "--purge=true", "--yes=false"}, true, false, false},
      {{"uninstall", "--purge=false", "--yes"}, false, true, false},
      {{"uninstall", "-S=false", "--yes=1"}, false, true, false},
      {{"-S", "uninstall"}, false, false, true},
      {{"uninstall", "--", "--purge"}, false, false, false},
  };
  for (const auto& c : cases) {
    (void)run(c.args);
    EXPECT_EQ(uninstallPurge, c.purge) << ::testing::PrintToString(c.args);
    EXPECT_EQ(uninstallYes, c.yes) << ::testing::PrintToString(c.args);
    EXPECT_EQ(silentFlag, c.silent) << ::testing::PrintToString(c.args);
  }
}

// The handlers tell "given but empty" from "not given" through the tree.
TEST(Flags, GivenButEmptyCountsAsGiven) {
  std::istringstream in;
  std::ostringstream out, err;
  // One tree runs three times here, so each Changed check reflects only the latest run on it.
  Environment env = fakeEnvironment(in, out, err);
  auto root = newRootCmd(env);
  cli::Command* install = root->Child("install");
  ASSERT_NE(install, nullptr);

  (void)cli::Execute(*root, {"install", "--access="}, cli::IO{out, err});
  EXPECT_TRUE(install->Changed("access"));
  EXPECT_EQ(installAccess, "");

  (void)cli::Execute(*root, {"install", "--access", ""}, cli::IO{out, err});
  EXPECT_TRUE(install->Changed("access"));

  (void)cli::Execute(*root, {"install"}, cli::IO{out, err});
  // After a run without the flag, Changed is false again, even though the same tree saw the flag
  // earlier.
  EXPECT_FALSE(install->Changed("access"));
  EXPECT_FALSE(install->Changed("silent"));
}

}  // namespace
}  // namespace qz::cmd::testing
