// Key sets: ordered lists of base64 Ed25519 public keys, read from the key
// list text format, and the choice of which source is in force.
//
//   auto keys = ResolveKeys(dataDir, "QZ_SETUP_RELEASE_PUBKEY", bakedReleaseKeys);
//   if (Error e = verifyWithKeyset(keys, msg, sig)) ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qz::relz {

using KeySet = std::vector<std::string>;

// Lines split at line feeds, trimmed; empty and "#" lines skipped; other
// lines split at "," into trimmed, non-empty keys. Never fails.
KeySet ParseKeyList(std::string_view s);

// The first source that yields a key: the environment variable `envVar`,
// then "release.pub" in dataDir (when dataDir is not empty; an unreadable
// file is passed over), then `baked`. Sources are never merged.
KeySet ResolveKeys(const std::string& dataDir, const std::string& envVar, std::string_view baked);

// Accepts when any key verifies sig over message; an empty set accepts
// nothing. Otherwise the last key's error, unchanged.
Error verifyWithKeyset(const KeySet& pubs, std::string_view message, std::string_view sig);

}  // namespace qz::relz
