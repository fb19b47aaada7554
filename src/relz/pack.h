// Writing release packages (the maker's side): a gzip-compressed ustar
// archive with the manifest, its signature and the executable. The same
// inputs always give the same bytes: fixed times, owners and modes, and no
// operating-system mark in the gzip header.
#pragma once

#include <string>

#include "base/error.h"

namespace qz::relz {

// Writes the package to `out` (replaced if it exists) from the manifest
// bytes, the raw signature over them, and the executable file, stored
// under the entry name `binaryName`. A failed write leaves no file behind.
Error WritePackage(const std::string& out, const std::string& manifestBytes, const std::string& sigBytes,
                   const std::string& binaryName, const std::string& binaryPath);

}  // namespace qz::relz
