// The program's own version.
#pragma once

#include <string_view>

namespace qz::version {

inline constexpr std::string_view Version = "1.0.1";

// A release build carries a real version: neither empty nor "0.0.0-dev".
constexpr bool IsRelease() { return !Version.empty() && Version != "0.0.0-dev"; }

// The fixed words the program reports as its platform.
inline constexpr std::string_view OS = "windows";
inline constexpr std::string_view Arch = "amd64";

}  // namespace qz::version
