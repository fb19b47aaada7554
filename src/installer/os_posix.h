// The files behind posixSys, the Linux development stand-in for the Windows
// service manager and the list of installed programs. The stand-in Connector
// reads and writes the same files, so every command runs end to end on Linux.
//
// Under StateDir():
//   services/qz-conn/ImagePath   the registered command line (Windows quoting)
//   services/qz-conn/pid         "<pid> <start time>" while the service runs
//   services/qz-conn/output.log  the running service's standard output and error
//   uninstall/qz-conn.json       the uninstall entry: strings are REG_SZ, numbers REG_DWORD
//   Program Files/, ProgramData/ stand-ins for the environment variables when unset
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "installer/os.h"

namespace qz::installer::devstate {

// QZ_DEV_STATE_DIR when set; otherwise /var/lib/qz-setup-dev for root and
// $XDG_STATE_HOME/qz-setup-dev (or ~/.local/state/qz-setup-dev) for others.
std::string StateDir();
std::string ServiceDir();
std::string ImagePathFile();
std::string PidFile();
std::string OutputLogFile();
std::string UninstallEntryFile();

// "ProgramFiles" and "ProgramData" as on Windows, defaulting to folders of
// the state directory.
std::string ProgramFilesDir();
std::string ProgramDataDir();
// ProgramDataDir()/Brennivo/qz-conn.
std::string StandardDataDir();

// Writes through a temporary file in the same directory and a rename, so a
// reader never sees half a file; the temporary file never stays behind.
Error WriteFileAtomic(const std::string& path, const std::string& content);
Expected<std::string> ReadFile(const std::string& path);

// Records the calling process as the running service.
Error WriteRunning();
// The running service's process: the recorded one, if it is still alive and
// is still the process that wrote the record (not a later one with its pid).
std::optional<pid_t> RunningPid();
// Whether the process is alive; a zombie counts as ended.
bool Alive(pid_t pid);
// Sends SIGTERM and waits as DirectServiceCleanup does; true once it ended.
bool StopProcess(pid_t pid, StopWait wait);

}  // namespace qz::installer::devstate
