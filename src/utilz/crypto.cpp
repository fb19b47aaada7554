#include "utilz/crypto.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "utilz/ed25519.h"
#include "utilz/encoding.h"
#include "utilz/file.h"

namespace qz::utilz {

const Error ErrInvalidSignature = NewError("invalid signature");

void EnsureCrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    // Verification holds no secret; the release tool wipes its key buffers
    // itself, so libgcrypt's locked pool (and its warnings) is not needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

struct SHA512::Impl {
  gcry_md_hd_t h = nullptr;
  ~Impl() {
    if (h) gcry_md_close(h);
  }
};

SHA512::SHA512() : impl_(std::make_unique<Impl>()) {
  EnsureCrypto();
  // Opening SHA-512 only fails on a broken library build; Write and Sum
  // then refuse to pretend.
  (void)gcry_md_open(&impl_->h, GCRY_MD_SHA512, 0);
}

SHA512::~SHA512() = default;

void SHA512::Write(std::string_view data) {
  if (impl_->h && !data.empty()) gcry_md_write(impl_->h, data.data(), data.size());
}

std::string SHA512::Sum() {
  if (!impl_->h) return std::string(64, '\0');
  const unsigned char* d = gcry_md_read(impl_->h, GCRY_MD_SHA512);
  return std::string(reinterpret_cast<const char*>(d), 64);
}

std::string SHA512Bytes(std::string_view data) {
  SHA512 h;
  h.Write(data);
  return h.Sum();
}

std::string SHA256Bytes(std::string_view data) {
  EnsureCrypto();
  std::string out(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

struct HMACSHA256::Impl {
  gcry_mac_hd_t h = nullptr;
  ~Impl() {
    if (h) gcry_mac_close(h);
  }
};

HMACSHA256::HMACSHA256(std::string_view key) : impl_(std::make_unique<Impl>()) {
  EnsureCrypto();
  if (gcry_mac_open(&impl_->h, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0) {
    impl_->h = nullptr;
    return;
  }
  // HMAC pads a short key with zero bytes to the block size, so the empty
  // key and a single zero byte are the same key. Passing the zero byte keeps
  // a zero-length key (which some library builds refuse) out of libgcrypt.
  static const char zero = 0;
  const void* k = key.empty() ? static_cast<const void*>(&zero) : key.data();
  if (gcry_mac_setkey(impl_->h, k, key.empty() ? 1 : key.size()) != 0) {
    gcry_mac_close(impl_->h);
    impl_->h = nullptr;
  }
}

HMACSHA256::~HMACSHA256() = default;

void HMACSHA256::Write(std::string_view data) {
  if (impl_->h && !data.empty()) gcry_mac_write(impl_->h, data.data(), data.size());
}

std::string HMACSHA256::Sum() {
  std::string out(32, '\0');
  // Only a broken library build gets here without a handle; an all-zero
  // MAC never verifies, so nothing signed that way passes for genuine.
  if (!impl_->h) return out;
  std::size_t n = out.size();
  if (gcry_mac_read(impl_->h, out.data(), &n) != 0 || n != out.size()) out.assign(32, '\0');
  gcry_mac_reset(impl_->h);
  return out;
}

bool RandomBytes(void* out, std::size_t n) {
  EnsureCrypto();
  // libgcrypt ends the process itself when its random source fails, so a
  // return here always means the bytes are there.
  gcry_randomize(out, n, GCRY_STRONG_RANDOM);
  return true;
}

namespace {

// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// RFC 8032 5.1.7 requires S < L; libgcrypt accepts S + L, which would make
// signatures malleable, so the range is checked here first.
bool scalarInRange(const uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kOrder[i]) return true;
    if (s[i] > kOrder[i]) return false;
  }
  return false;  // S == L
}

class ed25519Verifier final : public Ed25519Verifier {
 public:
  explicit ed25519Verifier(std::string pubKey) : pubKey(std::move(pubKey)) {}
  Error VerifyFile(const std::string& fname, const std::string& sigfname) const override {
    auto digest = FileSHA512(fname);
    if (!digest) return digest.error();
    auto sig = ReadFile(sigfname);
    if (!sig) return sig.error();
    return Ed25519VerifyBytes(pubKey, *digest, *sig);
  }

 private:
  const std::string pubKey;
};

}  // namespace

Error Ed25519VerifyBytes(std::string_view publicKey, std::string_view message, std::string_view sig) {
  if (publicKey.size() != 32) return NewError("invalid ed25519 public key size");
  if (sig.size() != 64) return ErrInvalidSignature;
  if (!scalarInRange(reinterpret_cast<const uint8_t*>(sig.data()) + 32)) return ErrInvalidSignature;
  if (!ed25519Verify(publicKey, message, sig)) return ErrInvalidSignature;
  return Error();
}

Error Ed25519VerifyBytesB64(std::string_view base64PubKey, std::string_view message, std::string_view sig) {
  auto key = DecodeBase64(base64PubKey);
  if (!key) return key.error();
  return Ed25519VerifyBytes(*key, message, sig);
}

Expected<std::unique_ptr<Ed25519Verifier>> NewEd25519Verifier(std::string_view base64PubKey) {
  auto key = DecodeBase64(base64PubKey);
  if (!key) return key.error();
  return std::unique_ptr<Ed25519Verifier>(std::make_unique<ed25519Verifier>(std::move(*key)));
}

}  // namespace qz::utilz
