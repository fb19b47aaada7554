// The engine over this machine's own platform layer: the Windows service
// manager and registry in the product, a file-backed stand-in in the Linux
// development build.
//
//   auto inst = installer::New(cfg);
//   auto result = inst->Install();
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "installer/installer.h"
#include "installer/sys.h"

namespace qz::installer {

// The Connector's service as the service manager knows it.
inline constexpr const char* kServiceName = "qz-conn";

// How DirectServiceCleanup waits for a stopping service: it asks for the
// status every `poll` and gives up waiting `bound` after the stop request.
struct StopWait {
  std::chrono::milliseconds poll{500};
  std::chrono::milliseconds bound{60000};
};

// The Installer that the console and the wizard use: NewWithSys over the
// platform layer of this build, one shared instance with the standard waits.
std::unique_ptr<Installer> New(Config cfg);

// A platform layer of this build with the given waits, for tests.
std::shared_ptr<Sys> newPlatformSys(StopWait wait = {});

// Where the Connector and the uninstaller are installed, computed from the
// environment at each call.
std::string installDir();

// Joins path elements with backslashes and cleans the result the way
// Windows paths are written: no doubled separators, no "." elements, ".."
// resolved where it can be, no trailing separator except after a root.
std::string joinWindowsPath(std::initializer_list<std::string_view> elems);

// None when the process runs with administrator rights; the elevation
// message when it does not or when that cannot be told (nullopt).
Error elevationResult(std::optional<bool> elevated);

}  // namespace qz::installer
