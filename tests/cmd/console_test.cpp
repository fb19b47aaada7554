// The install and uninstall commands with the engine replaced: what they ask,
// what they pass to the engine and what they print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/cmd.h"
#include "installer/installer.h"

namespace qz::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A fake environment for one Execute call. It counts log setups, records what each engine hook
// receives and returns a preset outcome; each test builds a fresh Console, so nothing carries over
// between runs.
struct Console {
  // What stdinIsTTY reports. When false, install takes local access without asking, and uninstall
  // without --yes or -S fails.
  bool tty = true;
  // The directory newFileLogger reports. Failure messages name it, and an empty value drops that
  // line.
  std::string logDir = "C:\\Temp\\qz-setup-logs";
  // Returned by both the install and the uninstall hook; tests replace it to script failures,
  // warnings or other texts.
  Expected<installer::Result> outcome = installer::Result{
      .Version = "1.4.2", .DataDir = "C:\\ProgramData\\Brennivo\\qz-conn", .URLs = {"http://127.0.0.1:8883/"}};

  // Shows that flag errors are reported before any log is set up.
  int logsCreated = 0;
  // The Config each engine hook last received; empty when that hook was never called.
  std::optional<installer::Config> installCfg, uninstallCfg;
  int code = -1;
  std::string out, err;

  // Feeds input as stdin, runs Execute with args, then keeps the exit code and both captured
  // streams.
  void run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream o, e;
    Environment env{in, o, e, nullptr, std::chrono::milliseconds(0)};
    env.stdinIsTTY = [this] { return tty; };
    env.newFileLogger = [this] {
      ++logsCreated;
      return LogSetup{loglib::NewDiscard(), logDir};
    };
    env.install = [this](installer::Config cfg) {
      // Reports one progress step, so the expected success output includes the "[3/8] ..." line.
      if (cfg.Progress) cfg.Progress(3, 8, "Downloading and verifying the Storage Connector");
      installCfg = cfg;
      return outcome;
    };
    env.uninstall = [this](installer::Config cfg) {
      uninstallCfg = cfg;
      return outcome;
    };
    code = Execute(args, env);
    out = o.str();
    err = e.str();
  }
};

// With a value, each of --base-url, --channel and --version conflicts with --package. An empty
// --channel= does not conflict, and the package path still reaches the engine.
TEST(InstallCommand, PackageConflictsOnlyWithNonEmptyValues) {
  for (const char* flag : {"--base-url=https://x.example", "--channel=beta", "--version=1.0.0"}) {
    Console c;
    c.run({"install", "--package", "pkg.tar.gz", flag});
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.err,
              "Error: --package installs from a local file; it cannot be combined with --base-url, --channel, or "
              "--version\n");
    EXPECT_EQ(c.logsCreated, 0) << "nothing is logged before the flags are settled";
  }
  Console c;
  // -S keeps the install from asking about access.
  c.run({"install", "-S", "--package", "pkg.tar.gz", "--channel="});
  EXPECT_EQ(c.code, 0) << c.err;
  ASSERT_TRUE(c.installCfg);
  EXPECT_EQ(c.installCfg->PackagePath, "pkg.tar.gz");
}

// Access must be exactly "local" or "network", with no trimming and no case folding; an empty
// value counts as given and is refused.
TEST(InstallCommand, AccessFlagValidation) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"install", "--access="}, "Error: --access must be \"local\" or \"network\", got \"\"\n"},
      {{"install", "--access", "LOCAL"}, "Error: --access must be \"local\" or \"network\", got \"LOCAL\"\n"},
      {{"install", "--access", " local"}, "Error: --access must be \"local\" or \"network\", got \" local\"\n"},
  };
  for (const auto& tc : cases) {
    Console c;
    c.run(tc.args);
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(c.err, tc.err);
    EXPECT_EQ(c.logsCreated, 0);
  }
}

// No prompt appears when the flag is given, when stdin is no terminal, or when -S is set; without
// the flag, the last two fall back to local.
TEST(InstallCommand, AccessWithoutAPrompt) {
  struct Case {
    std::vector<std::string> args;
    bool tty;
    std::string access;
  } cases[] = {
      {{"install", "--access", "network"}, true, "network"},
      {{"install"}, false, "local"},
      {{"install", "-S"}, true, "local"},
  };
  for (const auto& tc : cases) {
    Console c;
    c.tty = tc.tty;
    c.run(tc.args);
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_THAT(c.out, Not(HasSubstr("How should"))) << tc.args.size();
    ASSERT_TRUE(c.installCfg);
    EXPECT_EQ(c.installCfg->Access, tc.access);
  }
}

// With a terminal and no flag, the answer picks access. Surrounding spaces are trimmed, an empty
// line means the default 1, and input without a line end reports EOF.
TEST(InstallCommand, AccessPromptAnswers) {
  struct Case {
    std::string input;
    std::string access;  // empty: the command fails with err
    std::string err;
  } cases[] = {
      {" 2 \n", "network", ""},
      {"1\n", "local", ""},
      {"\n", "local", ""},
      {"3\n", "", "Error: answer must be 1 or 2\n"},
      {"yes\n", "", "Error: answer must be 1 or 2\n"},
      {"2", "", "Error: read answer: EOF\n"},
  };
  for (const auto& tc : cases) {
    Console c;
    c.run({"install"}, tc.input);
    EXPECT_THAT(c.out, ::testing::StartsWith("How should the Connector's Admin UI be reachable?\n"
                                             "  1) This machine only: plain http on 127.0.0.1 (default)\n"
                                             "  2) From the network: https on all interfaces with a self signed "
                                             "certificate\nChoose 1 or 2 [1] "));
    if (tc.access.empty()) {
      EXPECT_EQ(c.code, 1);
      EXPECT_EQ(c.err, tc.err);
      // A bad answer stops before the engine is called.
      EXPECT_FALSE(c.installCfg);
    } else {
      EXPECT_EQ(c.code, 0);
      ASSERT_TRUE(c.installCfg);
      EXPECT_EQ(c.installCfg->Access, tc.access) << tc.input;
    }
  }
}

// Values reach the Config as typed: the spaces around --base-url are kept, --version becomes
// PinVersion, and Purge and SidecarOptional stay false.
TEST(InstallCommand, FlagsReachTheEngineUntrimmed) {
  Console c;
  c.run({"install", "-S", "--base-url", " https://mirror.example ", "--channel", "beta", "--version", "1.2.3",
         "--datadir", "D:\\Data"});
  ASSERT_TRUE(c.installCfg);
  EXPECT_EQ(c.installCfg->BaseURL, " https://mirror.example ");
  EXPECT_EQ(c.installCfg->Channel, "beta");
  EXPECT_EQ(c.installCfg->PinVersion, "1.2.3");
  EXPECT_EQ(c.installCfg->DataDir, "D:\\Data");
  EXPECT_FALSE(c.installCfg->Purge);
  EXPECT_FALSE(c.installCfg->SidecarOptional);
  // A logger is set even though the fake one discards everything.
  EXPECT_NE(c.installCfg->Log, nullptr);
}

// The full success output is progress, version, data directory, then each URL. For network access,
// a Warning becomes a "Note:" line before the URLs, and a certificate notice follows them.
TEST(InstallCommand, SuccessTexts) {
  Console local;
  local.run({"install", "-S"});
  EXPECT_EQ(local.out,
            "[3/8] Downloading and verifying the Storage Connector\n"
            "\nThe Quillora Storage Connector 1.4.2 is installed and running.\n"
            "Data directory: C:\\ProgramData\\Brennivo\\qz-conn\n\n"
            "Open the setup wizard in a browser to create the first administrator and enroll this Connector:\n"
            "  http://127.0.0.1:8883/\n"
            "\nFor air gapped enrollment from the command line, see: qz-conn enroll --help\n");

  Console network;
  network.outcome = installer::Result{.Version = "1.4.2",
                                      .DataDir = "D:\\Data",
                                      .URLs = {"https://10.0.0.5:8883/", "https://127.0.0.1:8883/"},
                                      .Warning = "the Admin UI did not answer"};
  network.run({"install", "--access=network"});
  EXPECT_EQ(network.code, 0);
  EXPECT_EQ(network.out,
            "[3/8] Downloading and verifying the Storage Connector\n"
            "\nThe Quillora Storage Connector 1.4.2 is installed and running.\n"
            "Data directory: D:\\Data\n\n"
            "Note: the Admin UI did not answer\n\n"
            "Open the setup wizard in a browser to create the first administrator and enroll this Connector:\n"
            "  https://10.0.0.5:8883/\n"
            "  https://127.0.0.1:8883/\n"
            "\nThe certificate is self signed, so the browser shows a warning on first contact; that is expected.\n"
            "\nFor air gapped enrollment from the command line, see: qz-conn enroll --help\n");
}

// On failure, stderr gets "Error: " plus the message, then the log directory when there is one.
// WrapMessage keeps the cause's text, so both cases print the same first line.
TEST(InstallCommand, FailureNamesTheLogDirectory) {
  const Error cause = NewError("qz-conn is already installed");
  Console c;
  c.outcome = WrapMessage(cause, cause.Message());
  c.run({"install", "-S"});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "Error: qz-conn is already installed\nThe log is in C:\\Temp\\qz-setup-logs\n");

  Console noLog;
  noLog.logDir = "";
  noLog.outcome = cause;
  noLog.run({"install", "-S"});
  EXPECT_EQ(noLog.err, "Error: qz-conn is already installed\n");
}

// Only y or yes, in any case and with surrounding spaces allowed, proceeds. Anything else,
// including an empty line, declines, prints "Nothing was changed." and still exits 0.
TEST(UninstallCommand, Confirmation) {
  struct Case {
    std::string input;
    bool proceeds;
  } cases[] = {
      {"y\n", true}, {"Y\n", true}, {" yes \n", true}, {"YES\n", true},
      {"n\n", false}, {"no\n", false}, {"yep\n", false}, {"\n", false},
  };
  for (const auto& tc : cases) {
    Console c;
    c.run({"uninstall"}, tc.input);
    EXPECT_EQ(c.code, 0) << tc.input;
    EXPECT_THAT(c.out, ::testing::StartsWith(
                           "This removes the Quillora Storage Connector service and binary from this machine.\n"
                           "The data directory is kept, so a reinstall can pick up where the Connector left off.\n"
                           "Proceed? [y/N] "));
    EXPECT_EQ(c.uninstallCfg.has_value(), tc.proceeds) << tc.input;
    EXPECT_EQ(c.out.find("Nothing was changed.\n") != std::string::npos, !tc.proceeds) << tc.input;
  }
}

// --purge adds a warning to the prompt. Without a terminal, uninstall needs --yes or -S, and -S
// passes the data directory and Purge through with Access left empty. An empty stdin ends in an
// EOF error.
TEST(UninstallCommand, PurgeWarningAndNoTerminal) {
  Console purge;
  purge.run({"uninstall", "--purge"}, "n\n");
  EXPECT_THAT(purge.out, HasSubstr("With --purge the data directory is DELETED PERMANENTLY, including the local "
                                   "encryption keys and the enrollment identity.\n"));

  Console noTTY;
  noTTY.tty = false;
  noTTY.run({"uninstall"});
  EXPECT_EQ(noTTY.code, 1);
  EXPECT_EQ(noTTY.err, "Error: no terminal to confirm on; re run with --yes to uninstall\n");

  Console silent;
  silent.tty = false;
  silent.run({"uninstall", "-S", "--datadir", "D:\\Data", "--purge"});
  EXPECT_EQ(silent.code, 0);
  ASSERT_TRUE(silent.uninstallCfg);
  EXPECT_EQ(silent.uninstallCfg->DataDir, "D:\\Data");
  EXPECT_TRUE(silent.uninstallCfg->Purge);
  EXPECT_EQ(silent.uninstallCfg->Access, "");

  Console eof;
  eof.run({"uninstall"}, "");
  EXPECT_EQ(eof.code, 1);
  EXPECT_EQ(eof.err, "Error: read answer: EOF\n");
}

// After removal the kept data directory is named unless --purge was given, a Warning becomes a
// "Note:" line, and a failure names the log directory.
TEST(UninstallCommand, OutcomeTexts) {
  Console kept;
  kept.outcome = installer::Result{.DataDir = "C:\\ProgramData\\Brennivo\\qz-conn", .Warning = "entry stuck"};
  kept.run({"uninstall", "--yes"});
  EXPECT_EQ(kept.out,
            "\nThe Quillora Storage Connector was removed.\n"
            "Your data was kept at C:\\ProgramData\\Brennivo\\qz-conn; delete that directory yourself if you no "
            "longer need it.\n"
            "Note: entry stuck\n");

  Console purged;
  purged.outcome = installer::Result{.DataDir = "D:\\Data"};
  purged.run({"uninstall", "--yes", "--purge"});
  EXPECT_EQ(purged.out, "\nThe Quillora Storage Connector was removed.\n");

  Console failed;
  failed.outcome = NewError("remove service: access denied");
  failed.run({"uninstall", "--yes"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err, "Error: remove service: access denied\nThe log is in C:\\Temp\\qz-setup-logs\n");
}

}  // namespace
}  // namespace qz::cmd
