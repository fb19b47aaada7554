/*
 * Drives the command-line tree through run() and Execute and checks the exit code, stdout and
 * stderr of each path. The paths covered are the version output in plain and JSON form, root and
 * per-command help, and errors for unknown commands, flags and help topics. Also covered are the
 * refusal when started from the shell with arguments, the completion scripts and the hidden
 * completion protocol. The startWizard helper fakes the environment so its wizard hooks record
 * which wizard opened and with what config, letting the last tests check that the graphical paths
 * receive only the logger and log directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/run.h"

namespace qz::cmd::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// version ignores extra words after it and accepts the global -S before it; --json=false prints
// the same plain line as leaving the flag out, and the JSON keys come out in alphabetical order.
TEST(Version, PlainAndJSON) {
  Outcome plain = run({"version"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out, "qz-setup 1.0.1 windows/amd64\n");
  EXPECT_EQ(plain.err, "");

  Outcome json = run({"version", "--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"arch\":\"amd64\",\"os\":\"windows\",\"version\":\"1.0.1\"}\n");

  EXPECT_EQ(run({"version", "--json=false"}).out, "qz-setup 1.0.1 windows/amd64\n");
  EXPECT_EQ(run({"-S", "version", "extra", "words"}).out, "qz-setup 1.0.1 windows/amd64\n");
}

// Each of these five argument lists, -S alone with no command included, prints the same root help
// to stdout with code 0; the hidden __complete command must stay out of the listing.
TEST(RootHelp, SilentAloneAndHelpFlagsPrintRootHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-S"}, {"--help"}, {"-h"}, {"--silent"}, {"help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_THAT(r.out, StartsWith("qz-setup installs the Quillora Storage Connector as a system service and removes "
                                  "it again.\nRun it without arguments for the graphical installer.\n"));
    for (const char* line :
         {"  install        Install the Storage Connector and start it as a system service\n",
          "  uninstall      Remove the Storage Connector service and binary\n",
          "  gui            Launch the graphical installer\n", "  uninstallgui   Launch the graphical uninstaller\n",
          "  version        Print the installer version\n",
          "  completion     Generate the autocompletion script for the specified shell\n",
          "  help           Help about any command\n",
          "  -S, --silent   no prompts; assume defaults for every question\n"}) {
      // Each line is matched as a substring, so the order of the commands in the listing is not
      // pinned here.
      EXPECT_THAT(r.out, HasSubstr(line)) << args[0];
    }
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("__complete")));
  }
}

// Value flags show their type ("string") in the padded flag column while boolean flags like
// --purge show none; "help install" must give byte-identical output to "install --help".
TEST(CommandHelp, ListsFlagsWithTheirTexts) {
  Outcome r = run({"install", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, StartsWith("install downloads the current Storage Connector release (or reads a local package "
                                "file with\n--package), verifies"));
  EXPECT_THAT(r.out, HasSubstr("      --access string     admin UI access: \"local\" (this machine only, plain http "
                               "on loopback) or \"network\" (all interfaces, https with a self signed certificate)\n"));
  EXPECT_THAT(r.out, HasSubstr("      --base-url string   release download root (default: the official release "
                               "bucket, or QZ_SETUP_BASE_URL)\n"));
  EXPECT_THAT(r.out, HasSubstr("Global Flags:\n  -S, --silent   no prompts; assume defaults for every question\n"));

  Outcome viaHelp = run({"help", "install"});
  EXPECT_EQ(viaHelp.code, 0);
  EXPECT_EQ(viaHelp.out, r.out);

  Outcome un = run({"uninstall", "-h"});
  EXPECT_THAT(un.out, HasSubstr("      --purge            also delete the data directory (configuration, keys, "
                                "identity); cannot be undone\n"));
  EXPECT_THAT(un.out, HasSubstr("      --yes              do not ask for confirmation\n"));
  EXPECT_THAT(run({"gui", "--help"}).out, StartsWith("Launch the graphical installer\n"));
}

// Unknown commands exit 1 with nothing on stdout; a near miss such as "instal" adds a "Did you
// mean this?" block, and a quote inside the name is escaped with a backslash in the message.
TEST(Errors, UnknownCommandAndSuggestions) {
  Outcome r = run({"bogus"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"qz-setup\"\nRun 'qz-setup --help' for usage.\n");

  Outcome typo = run({"instal"});
  EXPECT_EQ(typo.code, 1);
  EXPECT_EQ(typo.err,
            "Error: unknown command \"instal\" for \"qz-setup\"\n\nDid you mean this?\n\tinstall\n\n"
            "Run 'qz-setup --help' for usage.\n");

  Outcome quoted = run({"a\"b"});
  EXPECT_THAT(quoted.err, StartsWith("Error: unknown command \"a\\\"b\" for \"qz-setup\"\n"));
}

// Unlike unknown commands, flag and help-topic errors print only the single Error line, with no
// "Run ... --help" hint; --purge belongs to uninstall, so version rejects it as unknown.
TEST(Errors, FlagProblemsPrintNoUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"version", "--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"version", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"install", "--access"}, "Error: flag needs an argument: --access\n"},
      {{"uninstall", "--purge=maybe"},
       "Error: invalid argument \"maybe\" for \"--purge\" flag: must be true or false\n"},
      {{"version", "--purge"}, "Error: unknown flag: --purge\n"},
      {{"help", "bogus"}, "Error: unknown help topic \"bogus\"\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
}

// The third argument marks a start from the graphical shell rather than a console; with any
// arguments that start is refused with code 1 before the command runs.
TEST(Shell, StartedFromExplorerWithArgumentsIsRefused) {
  Outcome r = run({"version"}, "", /*fromShell=*/true);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

// Every one of the four shells gets a script that names the program and calls back into the hidden
// __complete command.
TEST(Completion, ScriptsForEveryShell) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    Outcome r = run({"completion", shell});
    EXPECT_EQ(r.code, 0) << shell;
    EXPECT_THAT(r.out, HasSubstr("qz-setup")) << shell;
    EXPECT_THAT(r.out, HasSubstr("__complete")) << shell;
  }
}

// Answers list candidates one per line and end with a ":N" directive line; __complete appends a
// tab and the description, __completeNoDesc does not. The --package value gets no candidates and
// ":0", and a bare "-" after --json offers only --help, --silent and their shorthands, long form
// first.
TEST(Completion, HiddenProtocolAnswers) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"__completeNoDesc", "un"}, "uninstall\nuninstallgui\n:4\n"},
      {{"__complete", "vers"}, "version\tPrint the installer version\n:4\n"},
      {{"__completeNoDesc", "uninstall", "--p"}, "--purge\n:4\n"},
      {{"__completeNoDesc", "install", "--access", ""}, "local\nnetwork\n:4\n"},
      {{"__completeNoDesc", "install", "--access=n"}, "--access=network\n:4\n"},
      {{"__completeNoDesc", "install", "--package", ""}, ":0\n"},
      {{"__completeNoDesc", "completion", ""}, "bash\nfish\npowershell\nzsh\n:4\n"},
      {{"__completeNoDesc", "help", "vers"}, "version\n:4\n"},
      {{"__completeNoDesc", "version", "--json", "-"}, "--help\n-h\n--silent\n-S\n:4\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
}

// Which wizard opened, with what, and what the run printed.
struct WizardStart {
  // Overwritten by the Execute result on every call of startWizard.
  int code = -1;
  std::string err;
  std::string opened;  // "install", "uninstall" or empty
  // Directory handed to the wizard hook; expected to be the one newFileLogger returned.
  std::string logPath;
  installer::Config cfg;
};

// Captures w by reference in both wizard hooks, which is only sound because they run inside
// Execute, before w is returned; stdin is empty, stdout must stay empty, and an opened wizard's
// config must carry the very logger the factory produced.
WizardStart startWizard(const std::vector<std::string>& args, bool fromShell) {
  std::istringstream in;
  std::ostringstream out, err;
  Environment env = fakeEnvironment(in, out, err, fromShell);
  auto log = loglib::NewDiscard();
  // The lambda holds a copy of the one logger, so the config check below compares against that
  // same object.
  env.newFileLogger = [log] { return LogSetup{log, "C:\\ProgramData\\logs"}; };
  WizardStart w;
  env.installWizard = [&w](std::string path, installer::Config cfg) {
    w.opened = "install", w.logPath = std::move(path), w.cfg = std::move(cfg);
  };
  env.uninstallWizard = [&w](std::string path, installer::Config cfg) {
    w.opened = "uninstall", w.logPath = std::move(path), w.cfg = std::move(cfg);
  };
  // The wizard hooks fire, if at all, inside this call.
  w.code = Execute(args, env);
  w.err = err.str();
  EXPECT_EQ(out.str(), "");
  if (!w.opened.empty()) {
    EXPECT_EQ(w.cfg.Log, log);
  }
  return w;
}

// With no arguments the shell guard is skipped even from the shell, since that is a double click;
// -S before gui and extra words after it still open the installer, and every config has each field
// empty or false apart from Log.
TEST(WizardStart, OpensTheWizardWithOnlyTheLogSet) {
  struct Case {
    std::vector<std::string> args;
    bool fromShell;
    std::string opened;
  };
  const std::vector<Case> cases = {
      // A double click: the shell guard does not apply without arguments.
      {{}, true, "install"},
      {{}, false, "install"},
      {{"gui"}, false, "install"},
      {{"-S", "gui", "extra"}, false, "install"},
      {{"uninstallgui"}, false, "uninstall"},
      {{"uninstallgui", "--silent"}, false, "uninstall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    WizardStart w = startWizard(c.args, c.fromShell);
    EXPECT_EQ(w.code, 0);
    EXPECT_EQ(w.err, "");
    EXPECT_EQ(w.opened, c.opened);
    EXPECT_EQ(w.logPath, "C:\\ProgramData\\logs");
    const installer::Config& cfg = w.cfg;
    EXPECT_TRUE(cfg.BaseURL.empty() && cfg.Channel.empty() && cfg.PinVersion.empty() && cfg.PackagePath.empty() &&
                cfg.DataDir.empty() && cfg.Access.empty());
    EXPECT_FALSE(cfg.Purge);
    EXPECT_FALSE(cfg.SidecarOptional);
    EXPECT_FALSE(cfg.Progress);
  }
}

// gui is a command, so the shell guard refuses it; --purge is an uninstall flag that uninstallgui
// does not accept, so parsing fails before any wizard opens.
TEST(WizardStart, CommandsFromTheShellAndForeignFlagsDoNotOpenIt) {
  WizardStart fromShell = startWizard({"gui"}, true);
  EXPECT_EQ(fromShell.code, 1);
  EXPECT_EQ(fromShell.opened, "");
  EXPECT_THAT(fromShell.err, HasSubstr("This is a command line tool."));

  WizardStart unknownFlag = startWizard({"uninstallgui", "--purge"}, false);
  EXPECT_EQ(unknownFlag.code, 1);
  EXPECT_EQ(unknownFlag.opened, "");
  EXPECT_THAT(unknownFlag.err, StartsWith("Error: unknown flag: --purge"));
}

}  // namespace
}  // namespace qz::cmd::testing
