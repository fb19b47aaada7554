// Release packages: opening (gunzip, untar, stage the executable) and
// proving them.
//
// OpenPackage proves nothing by itself. To install the bytes that were
// proven, open once and verify that same opened package:
//
//   auto pkg = OpenVerifiedPackage(path, "qz-conn", keys);   // open + Verify
//   if (!pkg) return pkg.error();
//   install(pkg->BinaryPath());   // the staged file whose digest was checked
//   pkg->Close();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "relz/documents.h"
#include "relz/keys.h"
#include "utilz/file.h"

namespace qz::relz {

inline constexpr int64_t kMaxManifestBytes = 1048576;
inline constexpr int64_t kMaxSignatureBytes = 1048576;
inline constexpr int64_t kMaxBinaryBytes = 536870912;

// An opened package. It owns its staged executable (a temporary file) until
// Close, which the destructor also runs.
class Package {
 public:
  Package() = default;
  Package(Package&&) = default;
  Package& operator=(Package&&) = default;
  ~Package() { Close(); }

  std::optional<relz::Manifest> Manifest;

  const std::string& ManifestBytes() const { return manifestBytes; }
  const std::string& SigBytes() const { return sigBytes; }
  const std::string& BinaryPath() const { return binaryPath; }
  // Deletes the staged executable; harmless when repeated.
  void Close();

 private:
  friend Expected<Package> OpenPackage(const std::string& path, const std::string& binaryName);

// OpenPackage over an already open gzip stream (fuzzing, benchmarks).
class Source;
Expected<Package> openPackageStream(Source& compressed, const std::string& binaryName);
  friend class packageReader;
  std::string manifestBytes;
  std::string sigBytes;
  std::string binaryPath;
  utilz::RemoveGuard staged;
};

Expected<Package> OpenPackage(const std::string& path, const std::string& binaryName);

// OpenPackage over an already open gzip stream (fuzzing, benchmarks).
class Source;
Expected<Package> openPackageStream(Source& compressed, const std::string& binaryName);

// Proves a Package: the manifest signature with a key set, then the staged
// executable's digest against the manifest.
class Verifier {
 public:
  virtual ~Verifier() = default;
  virtual Error Verify(const Package& p) const = 0;
};

std::unique_ptr<Verifier> NewEd25519Verifier(const KeySet& pubB64);

// Opens, verifies, and closes again: only the manifest is handed back.
Expected<relz::Manifest> VerifyPackageFile(const std::string& pkgPath, const std::string& binaryName,
                                           const KeySet& keys);

// Opens and verifies, keeping the staged executable that was proven.
// Errors as VerifyPackageFile's.
Expected<Package> OpenVerifiedPackage(const std::string& pkgPath, const std::string& binaryName,
                                      const KeySet& keys);

// Reads at most limit + 1 bytes of an entry; more than limit is refused.
class TarReader;
Expected<std::string> readEntryCapped(TarReader& r, int64_t limit, const std::string& name);

}  // namespace qz::relz
