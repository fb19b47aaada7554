#include "utilz/sign.h"

#include <gcrypt.h>

#include <memory>
#include <type_traits>

#include "utilz/crypto.h"

namespace qz::utilz {
namespace {

struct SexpDeleter {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

Error gcryError(const char* what, gcry_error_t err) {
  return NewError(std::string(what) + ": " + gcry_strerror(err));
}

// A token's raw data, left-padded to `size` (libgcrypt may drop leading
// zero bytes of values it keeps as integers).
Expected<std::string> tokenBytes(gcry_sexp_t parent, const char* name, size_t size) {
  Sexp tok(gcry_sexp_find_token(parent, name, 0));
  if (!tok) return NewError(std::string("generated key lacks ") + name);
  size_t n = 0;
  const char* d = gcry_sexp_nth_data(tok.get(), 1, &n);
  if (!d) return NewError(std::string("generated key lacks ") + name);
  std::string v(d, n);
  if (v.size() == size + 1 && static_cast<unsigned char>(v[0]) == 0x40) v.erase(0, 1);  // point prefix
  if (v.size() > size) return NewError(std::string("generated key has a malformed ") + name);
  return std::string(size - v.size(), '\0') + v;
}

}  // namespace

Ed25519PrivateKey::~Ed25519PrivateKey() { wipe(); }

Ed25519PrivateKey& Ed25519PrivateKey::operator=(Ed25519PrivateKey&& o) noexcept {
  if (this != &o) {
    wipe();
    bytes_ = std::move(o.bytes_);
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
  gcry_sexp_t raw = nullptr;
  if (auto err = gcry_sexp_build(&raw, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))")) {
    return gcryError("generate key", err);
  }
  Sexp params(raw);
  raw = nullptr;
  if (auto err = gcry_pk_genkey(&raw, params.get())) return gcryError("generate key", err);
  Sexp pair(raw);
  Sexp priv(gcry_sexp_find_token(pair.get(), "private-key", 0));
  if (!priv) return NewError("generated key lacks its private part");
  auto q = tokenBytes(priv.get(), "q", 32);
  if (!q) return q.error();
  auto d = tokenBytes(priv.get(), "d", 32);
  if (!d) return d.error();
  Ed25519PrivateKey k;
  k.bytes_ = *d + *q;
  volatile char* p = d->data();
  for (size_t i = 0; i < d->size(); ++i) p[i] = 0;
  return k;
}

Expected<std::string> Ed25519PrivateKey::Sign(std::string_view message) const {
  if (bytes_.size() != 64) return NewError("invalid ed25519 private key size");
  EnsureCrypto();
  gcry_sexp_t raw = nullptr;
  if (auto err = gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                                 32, bytes_.data() + 32, 32, bytes_.data())) {
    return gcryError("sign", err);
  }
  Sexp key(raw);
  raw = nullptr;
  if (auto err = gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                 static_cast<int>(message.size()), message.data())) {
    return gcryError("sign", err);
  }
  Sexp data(raw);
  raw = nullptr;
  if (auto err = gcry_pk_sign(&raw, data.get(), key.get())) return gcryError("sign", err);
  Sexp sig(raw);
  Sexp r(gcry_sexp_find_token(sig.get(), "r", 0));
  Sexp s(gcry_sexp_find_token(sig.get(), "s", 0));
  if (!r || !s) return NewError("sign: malformed signature");
  size_t rn = 0, sn = 0;
  const char* rd = gcry_sexp_nth_data(r.get(), 1, &rn);
  const char* sd = gcry_sexp_nth_data(s.get(), 1, &sn);
  if (!rd || !sd || rn > 32 || sn > 32) return NewError("sign: malformed signature");
  return std::string(32 - rn, '\0') + std::string(rd, rn) + std::string(32 - sn, '\0') + std::string(sd, sn);
}

}  // namespace qz::utilz
