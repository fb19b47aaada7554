// The release repository's JSON documents: the channel index and the
// package manifest.
//
// Reading follows one set of rules for both: member names match fields
// without regard to letter case (an exact match is preferred), unknown
// members are ignored, missing members stay empty, and a value of the wrong
// JSON type or a "publishedOn" that is not RFC 3339 makes the document
// unreadable.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qz::relz {

struct ChannelRelease {
  std::string Name;
  std::string Version;
  std::string GOOS;
  std::string GOARCH;
  std::string Key;
  std::string SHA512;
  std::string Image;        // carried, not used
  std::string ImageDigest;  // carried, not used
  bool operator==(const ChannelRelease&) const = default;
};

struct ChannelIndex {
  int64_t FormatVersion = 0;
  std::string PublishedOn;  // RFC 3339 text, or empty when absent
  std::map<std::string, std::vector<ChannelRelease>> Channels;

  // The first entry of `channel` for goos/goarch (and pinVersion, unless
  // empty); a copy, so it outlives the index.
  Expected<ChannelRelease> Select(std::string_view channel, std::string_view goos, std::string_view goarch,
                                  std::string_view pinVersion) const;
};

struct Manifest {
  std::string Name;
  std::string Version;
  std::string GOOS;
  std::string GOARCH;
  std::string SHA512;
  bool operator==(const Manifest&) const = default;
};

Expected<ChannelIndex> DecodeChannelIndex(std::string_view bytes);
Expected<Manifest> DecodeManifest(std::string_view bytes);

// Compact JSON with sorted member names; "image" and "imageDigest" are left
// out when empty.
std::string EncodeChannelIndex(const ChannelIndex& ci);
std::string EncodeManifest(const Manifest& m);

// Whether text is an RFC 3339 date-time ("2024-05-01T12:00:00Z",
// fractional seconds and numeric offsets allowed), with field ranges checked.
bool IsRFC3339(std::string_view text);

}  // namespace qz::relz
