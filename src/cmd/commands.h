// The command records and their handlers.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.h"
#include "cmd/cmd.h"

namespace qz::cmd {

// Builds the whole tree; the environment stays borrowed by the handlers.
std::unique_ptr<cli::Command> newRootCmd(const Environment& env);

void addInstallCmd(cli::Command& root, const Environment& env);
void addUninstallCmd(cli::Command& root, const Environment& env);
void addGuiCmds(cli::Command& root, const Environment& env);
// Creates the installer's log and opens the install wizard on it.
void runInstallWindow(const Environment& env);
void addVersionCmd(cli::Command& root);

// The console's progress callback: "[step/total] message" lines.
installer::ProgressFunc printProgress(std::ostream& out);

// The engine's error with "The log is in <dir>" on a line of its own, the
// cause kept attached; unchanged when there is no log directory.
Error withLogDir(const Error& err, const std::string& logDir);

// Flushes and closes the installer's log.
void closeLog(const LogSetup& setup);

// Execute over the process's own streams and the real platform.
int runProcess(const std::vector<std::string>& args);

// Whether this process was started by the Windows shell; false elsewhere.
bool startedFromExplorer();

}  // namespace qz::cmd
