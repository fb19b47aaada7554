// Digests and Ed25519 signature checks, through libgcrypt on both targets.
//
//   if (Error e = Ed25519VerifyBytesB64(key, msg, sig); Is(e, ErrInvalidSignature)) ...
//
//   auto v = NewEd25519Verifier(keyB64);          // detached file signatures
//   if (v) err = (*v)->VerifyFile("qz-setup.exe", "qz-setup.sig");
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

// The one value every signature check returns when a signature does not
// verify, whatever the reason; test for it with Is().
extern const Error ErrInvalidSignature;

// Initialises libgcrypt once; safe to call from any thread.
void EnsureCrypto();

// Streaming SHA-512.
class SHA512 {
 public:
  SHA512();
  ~SHA512();
  SHA512(const SHA512&) = delete;
  SHA512& operator=(const SHA512&) = delete;
  void Write(std::string_view data);
  // The 64 raw digest bytes.
  std::string Sum();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// SHA-512 of a byte string, raw 64 bytes.
std::string SHA512Bytes(std::string_view data);

// SHA-256 of a byte string, raw 32 bytes.
std::string SHA256Bytes(std::string_view data);

// Streaming HMAC-SHA-256 (RFC 2104) under one key; Sum starts the next
// message under the same key, so a caller that signs many messages keeps
// one object. An empty key is a valid HMAC key.
class HMACSHA256 {
 public:
  explicit HMACSHA256(std::string_view key);
  ~HMACSHA256();
  HMACSHA256(const HMACSHA256&) = delete;
  HMACSHA256& operator=(const HMACSHA256&) = delete;
  void Write(std::string_view data);
  // The 32 raw bytes of the message written so far.
  std::string Sum();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Fills n bytes from the cryptographic random source; false when the
// source could not deliver.
bool RandomBytes(void* out, std::size_t n);

// Pure Ed25519 (RFC 8032): a key that is not 32 bytes gives "invalid
// ed25519 public key size"; every other refusal is ErrInvalidSignature.
Error Ed25519VerifyBytes(std::string_view publicKey, std::string_view message, std::string_view sig);

// As Ed25519VerifyBytes with a base64 key; the decoder's error is returned
// as it is.
Error Ed25519VerifyBytesB64(std::string_view base64PubKey, std::string_view message, std::string_view sig);

// Proves files against detached signature files holding the raw 64-byte
// signature over the file's raw SHA-512 digest.
class Ed25519Verifier {
 public:
  virtual ~Ed25519Verifier() = default;
  virtual Error VerifyFile(const std::string& fname, const std::string& sigfname) const = 0;
};

Expected<std::unique_ptr<Ed25519Verifier>> NewEd25519Verifier(std::string_view base64PubKey);

}  // namespace qz::utilz
