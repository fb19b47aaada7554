/*
 * POSIX helpers for the self-launching process tests, reading the executable path from
 * /proc/self/exe and the working directory from getcwd; each returns an empty string on failure.
 */
#include <unistd.h>

#include "selfexe.h"

namespace qz::utilz::testing {

std::string SelfExe() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

void BinaryStdout() {}

std::vector<std::string> Args(int argc, char** argv) { return {argv, argv + argc}; }

std::string CurrentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace qz::utilz::testing
