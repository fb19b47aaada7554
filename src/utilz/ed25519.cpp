/*
 * Implements Ed25519 key derivation, signing and verification by hashing locally with SHA512 and
 * handing only integers and curve points to libgcrypt. Each public call builds its own Curve
 * (context, base point and group order L), and RAII wrappers release every libgcrypt object on
 * each return path. Scalars cross between bytes and integers through fromLE and toLE, and points
 * through the 32-byte encoding in encodePoint and decodePoint. Signing expands the seed into a
 * clamped scalar a and a prefix, then sets S = r + k·a mod L. Verification rebuilds R from S and k
 * and compares encodings.
 */
#include "utilz/ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "utilz/crypto.h"

namespace qz::utilz {
namespace {

struct MpiDel {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointDel {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
struct CtxDel {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiDel>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointDel>;
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxDel>;

Mpi newMpi() { return Mpi(gcry_mpi_new(0)); }
Point newPoint() { return Point(gcry_mpi_point_new(0)); }

// Little-endian bytes to an integer.
Mpi fromLE(std::string_view le) {
  // gcry_mpi_scan with USG reads big-endian, so the bytes are reversed first; for example
  // "\x01\x02" becomes 0x0201.
  std::string be(le.rbegin(), le.rend());
  gcry_mpi_t m = nullptr;
  if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return nullptr;
  return Mpi(m);
}

// An integer to `size` little-endian bytes.
std::string toLE(gcry_mpi_t m, size_t size) {
  unsigned char buf[64] = {};
  size_t n = 0;
  // print gives the minimal big-endian bytes, which are left-padded with zeros and reversed; for
  // example 0x0201 at size 4 becomes 00 00 02 01, then 01 02 00 00. A value needing more than size
  // bytes yields an empty string.
  if (gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m) != 0 || n > size) return {};
  std::string be(size - n, '\0');
  be.append(reinterpret_cast<const char*>(buf), n);
  return std::string(be.rbegin(), be.rend());
}

struct Curve {
  Ctx ctx;
  Point g;
  Mpi l;
  bool ok = false;
  Curve() {
    EnsureCrypto();
    gcry_ctx_t c = nullptr;
    // On failure ok stays false, and every caller checks it before touching ctx, g or l.
    if (gcry_mpi_ec_new(&c, nullptr, "Ed25519") != 0) return;
    ctx.reset(c);
    g.reset(gcry_mpi_ec_get_point("g", c, 1));
    l.reset(gcry_mpi_ec_get_mpi("n", c, 1));
    ok = g && l;
  }
};

// RFC 8032 5.1.2: y little-endian with the sign of x in the top bit.
std::string encodePoint(const Curve& cv, gcry_mpi_point_t p) {
  Mpi x = newMpi(), y = newMpi();
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), p, cv.ctx.get()) != 0) return {};
  std::string out = toLE(y.get(), 32);
  if (out.size() != 32) return {};
  // The sign of x is its low bit (parity).
  if (gcry_mpi_test_bit(x.get(), 0)) out[31] = static_cast<char>(out[31] | 0x80);
  return out;
}

Point decodePoint(const Curve& cv, std::string_view enc) {
  // decode_point takes the encoded bytes as an opaque MPI whose length is given in bits.
  Mpi v(gcry_mpi_set_opaque_copy(nullptr, enc.data(), static_cast<unsigned>(enc.size() * 8)));
  Point p = newPoint();
  if (gcry_mpi_ec_decode_point(p.get(), v.get(), cv.ctx.get()) != 0) return nullptr;
  return p;
}

// SHA-512 of the parts, read as a little-endian integer, reduced mod L.
Mpi hashScalar(const Curve& cv, std::initializer_list<std::string_view> parts) {
  SHA512 h;
  for (auto p : parts) h.Write(p);
  Mpi k = fromLE(h.Sum());
  if (!k) return nullptr;
  gcry_mpi_mod(k.get(), k.get(), cv.l.get());
  return k;
}

// The clamped secret scalar and the nonce prefix of a seed.
struct Expanded {
  Mpi a;
  std::string prefix;
};
Expanded expand(std::string_view seed) {
  std::string h = SHA512Bytes(seed);
  // Clamping clears the low three bits, clears bit 255 and sets bit 254 of the first 32 bytes.
  h[0] = static_cast<char>(h[0] & 248);
  h[31] = static_cast<char>((h[31] & 127) | 64);
  Expanded e{fromLE(std::string_view(h).substr(0, 32)), h.substr(32)};
  // Wipes the local hash; a and prefix still carry the secret.
  std::fill(h.begin(), h.end(), '\0');
  return e;
}

}  // namespace

bool ed25519Verify(std::string_view pub, std::string_view message, std::string_view sig) {
  if (pub.size() != 32 || sig.size() != 64) return false;
  Curve cv;
  if (!cv.ok) return false;
  Point a = decodePoint(cv, pub);
  if (!a) return false;
  Mpi s = fromLE(sig.substr(32));
  Mpi k = hashScalar(cv, {sig.substr(0, 32), pub, message});
  if (!s || !k) return false;
  // R' = [S]B - [k]A, compared by encoding with R (cofactorless, as RFC 8032).
  Mpi negK = newMpi();
  // L − k is −k mod L, so multiplying A by it lets the subtraction be done with ec_add.
  gcry_mpi_sub(negK.get(), cv.l.get(), k.get());
  Point sb = newPoint(), ka = newPoint(), r = newPoint();
  gcry_mpi_ec_mul(sb.get(), s.get(), cv.g.get(), cv.ctx.get());
  gcry_mpi_ec_mul(ka.get(), negK.get(), a.get(), cv.ctx.get());
  gcry_mpi_ec_add(r.get(), sb.get(), ka.get(), cv.ctx.get());
  const std::string enc = encodePoint(cv, r.get());
  return enc.size() == 32 && enc == sig.substr(0, 32);
}

std::string ed25519Public(std::string_view seed) {
  Curve cv;
  if (!cv.ok || seed.size() != 32) return {};
  Expanded e = expand(seed);
  Point p = newPoint();
  gcry_mpi_ec_mul(p.get(), e.a.get(), cv.g.get(), cv.ctx.get());
  return encodePoint(cv, p.get());
}

std::string ed25519Sign(std::string_view seed, std::string_view pub, std::string_view message) {
  Curve cv;
  if (!cv.ok || seed.size() != 32 || pub.size() != 32) return {};
  Expanded e = expand(seed);
  Mpi r = hashScalar(cv, {e.prefix, message});
  if (!r || !e.a) return {};
  Point rp = newPoint();
  gcry_mpi_ec_mul(rp.get(), r.get(), cv.g.get(), cv.ctx.get());
  const std::string rEnc = encodePoint(cv, rp.get());
  Mpi k = hashScalar(cv, {rEnc, pub, message});
  if (rEnc.size() != 32 || !k) return {};
  Mpi s = newMpi();
  // S = k·a + r mod L; toLE then fails only if S somehow exceeds 32 bytes.
  gcry_mpi_mulm(s.get(), k.get(), e.a.get(), cv.l.get());
  gcry_mpi_addm(s.get(), s.get(), r.get(), cv.l.get());
  const std::string sEnc = toLE(s.get(), 32);
  if (sEnc.size() != 32) return {};
  return rEnc + sEnc;
}

}  // namespace qz::utilz
