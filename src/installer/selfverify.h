// Proving this program's own executable against its signature sidecar.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::installer {

// The release public keyset built into the program (key list format).
extern const char* const bakedReleaseKeys;

// The address users are sent to when the program cannot prove itself.
extern const char* const downloadPageURL;

// Whether this build carries a real version (a release build).
bool selfIsRelease();

// The keys release verification trusts: the environment override, else the
// data directory's release.pub, else the built-in keyset.
std::vector<std::string> releaseKeys(const std::string& dataDir);

// The running executable's path with every symbolic link resolved.
Expected<std::string> selfPath();

// The running executable's path as the system reports it, links resolved
// when that succeeds.
Expected<std::string> selfExePath();

// The platform half of selfPath: the running executable as the system
// reports it, and a path with every link resolved.
Expected<std::string> rawExePath();
Expected<std::string> resolveLinks(const std::string& path);

// Where the sidecar of `exe` may lie, in order of preference.
std::vector<std::string> sidecarCandidates(const std::string& exe);

// The first existing candidate; none when no candidate exists.
Expected<std::optional<std::string>> resolveSidecar(const std::string& exe);

Error verifySelfAt(const std::string& exe, bool requireSidecar);
Error verifySelf(bool requireSidecar);

}  // namespace qz::installer
