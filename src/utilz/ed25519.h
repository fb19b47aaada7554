// Ed25519 (RFC 8032, pure) on libgcrypt's curve arithmetic. Its own
// signature calls keep messages inside S-expressions whose data tokens hold
// at most 65535 bytes (larger ones abort the process), and a manifest or a
// channel index may be up to 1 MiB, so hashing is done here and only points
// and scalars go to libgcrypt.
#pragma once

#include <string>
#include <string_view>

namespace qz::utilz {

// Whether sig (64 bytes, S < L already checked) is valid for message under
// the 32-byte encoded key; false for keys that do not decode.
bool ed25519Verify(std::string_view pub, std::string_view message, std::string_view sig);

// The 32-byte public key of a 32-byte seed.
std::string ed25519Public(std::string_view seed);

// The 64-byte signature; empty on an internal failure.
std::string ed25519Sign(std::string_view seed, std::string_view pub, std::string_view message);

}  // namespace qz::utilz
