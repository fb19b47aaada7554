// Fetching a release from the repository: the signed channel index, the
// choice of a release, and the package download, proven step by step.
//
//   auto r = FetchRelease(base, "qz-conn", "stable", "windows", "amd64", "", keys, 268435456);
//   if (!r) return r.error();          // nothing is left on disk
//   ... OpenVerifiedPackage(r->pkgPath, ...) ...
//   r->cleanup();                      // deletes the temporary package
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "relz/documents.h"
#include "relz/http.h"
#include "relz/keys.h"

namespace qz::relz {

inline constexpr int64_t kMaxIndexBytes = 1048576;

// CheckSecureURL under the name "release base url".
Error CheckBaseURL(std::string_view baseURL);

// name + "/" + obj: the key of a per-product index object.
std::string IndexObjectKey(std::string_view name, std::string_view obj);

// Proves the index bytes with the key set before parsing them.
Expected<ChannelIndex> VerifyIndex(const KeySet& pubs, std::string_view indexBytes, std::string_view sigBytes);

struct FetchedRelease {
  std::string pkgPath;  // the verified temporary package file
  ChannelRelease rel;
  ChannelIndex index;  // filled by FetchReleaseChecked only
  // Deletes the temporary package; harmless when repeated.
  std::function<void()> cleanup;
};

Expected<FetchedRelease> FetchReleaseChecked(const std::string& baseURL, const std::string& binaryName,
                                             const std::string& channel, const std::string& goos,
                                             const std::string& goarch, const std::string& pinVersion,
                                             const KeySet& keys, int64_t maxDownload);

Expected<FetchedRelease> FetchRelease(const std::string& baseURL, const std::string& binaryName,
                                      const std::string& channel, const std::string& goos, const std::string& goarch,
                                      const std::string& pinVersion, const KeySet& keys, int64_t maxDownload);

// The two shared clients: 30 s for the index objects, 900 s for packages.
std::shared_ptr<HTTPClient> smallObjectClient();
std::shared_ptr<HTTPClient> packageClient();

// Replaces the shared clients (tests shorten their time-outs); nullptr
// restores the defaults.
void setClientsForTesting(std::shared_ptr<HTTPClient> small, std::shared_ptr<HTTPClient> package);

Expected<std::string> fetchCapped(const std::string& url, int64_t capBytes);

struct TempDownload {
  std::string path;
  std::function<void()> cleanup;
};
Expected<TempDownload> downloadToTemp(const std::string& url, const std::string& binaryName, int64_t capBytes);

}  // namespace qz::relz
