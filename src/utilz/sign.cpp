/*
 * Implements the Ed25519 private key as 64 bytes, the seed followed by the public key, zeroed
 * through a volatile pointer before the string is cleared so the zeroing writes are not dropped as
 * dead stores. Generate draws the seed at libgcrypt's very strong random level, derives the public
 * half and wipes its local seed copy. Sign splits the bytes back into seed and public key.
 */
#include "utilz/sign.h"

#include <gcrypt.h>

#include "utilz/crypto.h"
#include "utilz/ed25519.h"

namespace qz::utilz {

Ed25519PrivateKey::~Ed25519PrivateKey() { wipe(); }

Ed25519PrivateKey& Ed25519PrivateKey::operator=(Ed25519PrivateKey&& o) noexcept {
  if (this != &o) {
    wipe();
    bytes_ = std::move(o.bytes_);
    // The source is wiped after the move, so any bytes left in it are zeroed too.
    o.wipe();
  }
  return *this;
}

void Ed25519PrivateKey::wipe() {
  volatile char* p = bytes_.data();
  for (size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
  bytes_.clear();
}

Expected<Ed25519PrivateKey> Ed25519PrivateKey::FromBytes(std::string_view seedAndPublic) {
  if (seedAndPublic.size() != 64) return NewError("invalid ed25519 private key size");
  Ed25519PrivateKey k;
  k.bytes_.assign(seedAndPublic);
  return k;
}

Expected<Ed25519PrivateKey> Ed25519PrivateKey::Generate() {
  EnsureCrypto();
  std::string seed(32, '\0');
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  const std::string pub = ed25519Public(seed);
  if (pub.size() != 32) return NewError("generate key: curve arithmetic failed");
  Ed25519PrivateKey k;
  k.bytes_ = seed + pub;
  volatile char* p = seed.data();
  for (size_t i = 0; i < seed.size(); ++i) p[i] = 0;
  return k;
}

Expected<std::string> Ed25519PrivateKey::Sign(std::string_view message) const {
  if (bytes_.size() != 64) return NewError("invalid ed25519 private key size");
  std::string sig = ed25519Sign(std::string_view(bytes_).substr(0, 32), std::string_view(bytes_).substr(32), message);
  if (sig.size() != 64) return NewError("sign: curve arithmetic failed");
  return sig;
}

}  // namespace qz::utilz
