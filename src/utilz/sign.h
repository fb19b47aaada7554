// Ed25519 key generation and signing, for the maker's release tool and for
// tests that build signed fixtures. The setup program itself only verifies.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

// A private key: the 32-byte RFC 8032 seed followed by the 32-byte public
// key. Its bytes are wiped when it goes away.
class Ed25519PrivateKey {
 public:
  Ed25519PrivateKey() = default;
  ~Ed25519PrivateKey();
  Ed25519PrivateKey(Ed25519PrivateKey&& o) noexcept : bytes_(std::move(o.bytes_)) { o.wipe(); }
  Ed25519PrivateKey& operator=(Ed25519PrivateKey&& o) noexcept;
  Ed25519PrivateKey(const Ed25519PrivateKey&) = delete;
  Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = delete;

  // From the 64 bytes of Bytes(); anything else is refused.
  static Expected<Ed25519PrivateKey> FromBytes(std::string_view seedAndPublic);
  static Expected<Ed25519PrivateKey> Generate();

  std::string_view Bytes() const { return bytes_; }
  std::string Public() const { return bytes_.substr(32, 32); }
  Expected<std::string> Sign(std::string_view message) const;

 private:
  void wipe();
  std::string bytes_;
};

}  // namespace qz::utilz
