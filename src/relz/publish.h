// Publishing into a repository tree (the maker's side): the package is
// copied under its object key, its entry goes to the front of the channel's
// list, and the channel index is rewritten and signed again.
#pragma once

#include <string>

#include "base/error.h"
#include "relz/documents.h"
#include "utilz/sign.h"

namespace qz::relz {

struct PublishOptions {
  std::string repoDir;      // the repository root on disk
  std::string packagePath;  // a package made by WritePackage (or tar)
  std::string binaryName = "qz-conn";
  std::string channel = "stable";
  std::string objectKey;    // empty: <name>/<version>/<name>-<version>-<goos>-<goarch>.tar.gz
  std::string publishedOn;  // empty: now, in UTC
};

// The package must verify under the signing key's public half before it is
// published. Returns the entry written.
Expected<ChannelRelease> Publish(const PublishOptions& opts, const utilz::Ed25519PrivateKey& key);

// The current time as RFC 3339 in UTC, to the second.
std::string NowRFC3339();

}  // namespace qz::relz
