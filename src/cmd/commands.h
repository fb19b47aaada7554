// The command records and their handlers.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/cmd.h"

namespace qz::cmd {

// Builds the whole tree; the environment stays borrowed by the handlers.
std::unique_ptr<cli::Command> newRootCmd(const Environment& env);

void addInstallCmd(cli::Command& root, const Environment& env);
void addUninstallCmd(cli::Command& root, const Environment& env);
void addGuiCmds(cli::Command& root, const Environment& env);
void addVersionCmd(cli::Command& root);

// Whether this process was started by the Windows shell; false elsewhere.
bool startedFromExplorer();

}  // namespace qz::cmd
