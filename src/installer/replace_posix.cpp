/*
 * Replaces one path with another through std::rename, reporting failure with strerror's text for
 * errno.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "installer/installer.h"

namespace qz::installer {

Error replaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return NewError(std::strerror(errno));
  return {};
}

}  // namespace qz::installer
