// qz-release: the maker's release tool. Run takes the arguments after the
// program name (UTF-8) and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace qz::release {

int Run(const std::vector<std::string>& args);

}  // namespace qz::release
