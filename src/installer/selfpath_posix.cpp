/*
 * Finds the running executable through procfs. rawExePath reads the target of /proc/self/exe, and
 * resolveLinks canonicalizes a path with realpath into a PATH_MAX buffer. Each failure becomes an
 * error wrapped with the step it failed in.
 */
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "installer/selfverify.h"

namespace qz::installer {

Expected<std::string> rawExePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Wrap(NewError(ec.message()), "locate own executable");
  return p.string();
}

Expected<std::string> resolveLinks(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return Wrap(NewError(std::strerror(errno)), "resolve own executable");
  return std::string(buf);
}

}  // namespace qz::installer
