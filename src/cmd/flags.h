// The parsed flag values, one variable per flag. Each starts at its default
// and is set by the parser before a command's handler runs.
#pragma once

#include <string>

namespace qz::cmd {

inline bool silentFlag = false;

inline std::string installAccess;
inline std::string installDataDir;
inline std::string installPackage;
inline std::string installBaseURL;
inline std::string installChannel;
inline std::string installPinVersion;

inline bool uninstallPurge = false;
inline std::string uninstallDataDir;
inline bool uninstallYes = false;

inline bool versionJSON = false;

}  // namespace qz::cmd
