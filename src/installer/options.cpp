/*
 * Picks the release repository root: the configured value, then QZ_SETUP_BASE_URL, then the
 * build's default, with blank or whitespace-only values counting as unset.
 */
#include <cstdlib>

#include "base/strings.h"
#include "buildconfig.h"
#include "installer/installer.h"

namespace qz::installer {

std::string ResolveBaseURL(const std::string& configured) {
  if (auto v = TrimSpace(configured); !v.empty()) return std::string(v);
  if (const char* env = std::getenv("QZ_SETUP_BASE_URL")) {
    if (auto v = TrimSpace(env); !v.empty()) return std::string(v);
  }
  return buildconfig::kReleaseBaseURL;
}

}  // namespace qz::installer
