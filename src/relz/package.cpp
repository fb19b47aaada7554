/*
 * Opens a release package by streaming its gzip layer through TarReader. The manifest and
 * signature are kept in memory under size caps, and the named executable is copied into a
 * temporary file that the Package owns through its RemoveGuard. packageReader is the only code
 * that fills a Package's private fields, and both open functions forward to it. Proving the
 * package is a separate step: ed25519Verifier checks the signature over the kept manifest bytes
 * and then hashes the staged file. OpenVerifiedPackage runs both steps on the same Package.
 */
#include "relz/package.h"

#include <cstring>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "relz/gzip.h"
#include "relz/tar.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"

namespace qz::relz {

// Running the guard deletes the staged file, and clearing the path leaves BinaryPath empty after
// Close.
void Package::Close() {
  staged.Run();
  binaryPath.clear();
}

Expected<std::string> readEntryCapped(TarReader& r, int64_t limit, const std::string& name) {
  std::string out;
  char buf[64 * 1024];
  // Requests add up to at most limit + 1 bytes, so an oversize entry is caught without reading all
  // of it. With limit 1048576, an entry of exactly that size gets a last 1-byte request, which
  // returns 0 and the text. A larger entry reaches 1048577 bytes, leaves the loop and fails.
  while (static_cast<int64_t>(out.size()) <= limit) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, limit + 1 - static_cast<int64_t>(out.size())));
    auto n = r.Read(buf, want);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
  return NewError(Sprintf("package entry %s exceeds the %lld byte limit", Quote(name).c_str(),
                          static_cast<long long>(limit)));
}

class packageReader {
 public:
  static Error extractBinary(Package& p, TarReader& r, const std::string& binaryName) {
    // An entry name may carry folders; the temporary file takes only the last part.
    const size_t slash = binaryName.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? binaryName : binaryName.substr(slash + 1);
    auto tmp = utilz::CreateTemp(base + "-upgrade-", ".bin");
    if (!tmp) return tmp.error();
    // Buffering is turned off because each write already passes up to 1 MiB at once.
    std::setvbuf(tmp->file.get(), nullptr, _IONBF, 0);
    std::vector<char> buf(1 << 20);
    int64_t total = 0;
    for (;;) {
      // As in readEntryCapped, requests stop one byte past kMaxBinaryBytes, so the total check
      // below catches an oversize entry.
      const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), kMaxBinaryBytes + 1 - total));
      if (want == 0) return NewError(Sprintf("binary entry exceeds the %lld byte limit", static_cast<long long>(kMaxBinaryBytes)));
      auto n = r.Read(buf.data(), want);
      if (!n) return n.error();  // the guard removes the file
      if (*n == 0) break;
      total += static_cast<int64_t>(*n);
      if (total > kMaxBinaryBytes) {
        return NewError(Sprintf("binary entry exceeds the %lld byte limit", static_cast<long long>(kMaxBinaryBytes)));
      }
      if (std::fwrite(buf.data(), 1, *n, tmp->file.get()) != *n) {
        return NewError("write " + tmp->path + ": " + std::strerror(errno));
      }
    }
    // Close errors are checked before the path is handed over, so a failed flush leaves the guard
    // in tmp to delete the file.
    if (Error e = utilz::CloseFile(std::move(tmp->file), tmp->path)) return e;
    p.binaryPath = tmp->path;
    p.staged = std::move(tmp->guard);
    return Error();
  }

  static Expected<Package> open(const std::string& path, const std::string& binaryName) {
    auto f = utilz::OpenFile(path, "rb");
    if (!f) return Wrap(f.error(), "open package");
    FileSource file(f->get(), path);
    return openStream(file, binaryName);
  }

  static Expected<Package> openStream(Source& file, const std::string& binaryName) {
    auto gz = GzipSource::Open(file);
    if (!gz) return Wrap(gz.error(), "open package gzip");
    TarReader tr(**gz);
    Package p;
    for (;;) {
      auto next = tr.Next();
      if (!next) return Wrap(next.error(), "read package");  // p's destructor removes a staged binary
      if (!*next) break;
      const std::string& stored = (*next)->name;
      std::string name = stored;
      // A leading "./" is dropped before matching, so "./manifest.json" counts as "manifest.json";
      // errors still quote the stored name.
      if (name.rfind("./", 0) == 0) name.erase(0, 2);
      Error e;
      if (name == "manifest.sig") {
        if (!p.sigBytes.empty()) {
          e = NewError("duplicate entry");
        } else if (auto b = readEntryCapped(tr, kMaxSignatureBytes, "manifest.sig")) {
          p.sigBytes = std::move(*b);
        } else {
          e = b.error();
        }
      } else if (name == "manifest.json") {
        if (p.Manifest) {
          e = NewError("duplicate entry");
        } else if (auto b = readEntryCapped(tr, kMaxManifestBytes, "manifest.json")) {
          // The raw bytes are kept only after they decode, and they are kept as read because the
          // signature is checked over them.
          auto m = DecodeManifest(*b);
          if (m) {
            p.manifestBytes = std::move(*b);
            p.Manifest = std::move(*m);
          } else {
            e = m.error();
          }
        } else {
          e = b.error();
        }
      } else if (name == binaryName) {
        e = p.binaryPath.empty() ? extractBinary(p, tr, binaryName) : NewError("duplicate entry");
      }
      // Entries with other names reach here with no error; the next Next call skips their content.
      if (e) return Wrap(e, "read package entry " + Quote(stored));
    }
    // Reading on to the end of the compressed stream checks its trailer, so
    // damage after the archive's last block is not passed over.
    char sink[64 * 1024];
    // The tar reader stops at the zero blocks, so this loop pulls the rest of the gzip stream
    // through GzipSource.
    for (;;) {
      auto n = (*gz)->Read(sink, sizeof sink);
      if (!n) return Wrap(n.error(), "read package");
      if (*n == 0) break;
    }
    if (!p.Manifest || p.sigBytes.empty() || p.binaryPath.empty()) {
      return NewError("package is missing the manifest, signature, or binary");
    }
    return p;
  }
};

Expected<Package> OpenPackage(const std::string& path, const std::string& binaryName) {
  return packageReader::open(path, binaryName);
}

Expected<Package> openPackageStream(Source& compressed, const std::string& binaryName) {
  return packageReader::openStream(compressed, binaryName);
}

namespace {

class ed25519Verifier final : public Verifier {
 public:
  explicit ed25519Verifier(KeySet pubs) : pubs(std::move(pubs)) {}
  // The signature is checked first, so the digest is only compared with a manifest the keys vouch
  // for.
  Error Verify(const Package& p) const override {
    if (Error e = verifyWithKeyset(pubs, p.ManifestBytes(), p.SigBytes())) {
      return Wrap(e, "manifest signature is not valid");
    }
    auto digest = utilz::FileSHA512(p.BinaryPath());
    if (!digest) return Wrap(digest.error(), "hash staged binary");
    const std::string got = utilz::HexLower(*digest);
    const std::string& want = p.Manifest ? p.Manifest->SHA512 : std::string();
    // Hex is compared ignoring case; with no Manifest the expected string is empty and the check
    // fails.
    if (!EqualFoldASCII(got, want)) {
      return NewError("binary sha512 " + got + " does not match the signed manifest " + want);
    }
    return Error();
  }

 private:
  const KeySet pubs;
};

}  // namespace

// Keys are trimmed, and blank ones are dropped, before the verifier takes its own copy of the set.
std::unique_ptr<Verifier> NewEd25519Verifier(const KeySet& pubB64) {
  KeySet keys;
  for (const auto& k : pubB64) {
    std::string_view t = TrimSpace(k);
    if (!t.empty()) keys.emplace_back(t);
  }
  return std::make_unique<ed25519Verifier>(std::move(keys));
}

Expected<Package> OpenVerifiedPackage(const std::string& pkgPath, const std::string& binaryName,
                                      const KeySet& keys) {
  auto p = OpenPackage(pkgPath, binaryName);
  if (!p) return p.error();
  // The verifier checks the very Package returned, so BinaryPath names the file whose digest was
  // proven.
  if (Error e = NewEd25519Verifier(keys)->Verify(*p)) return Wrap(e, "verify fetched package");
  return p;
}

Expected<relz::Manifest> VerifyPackageFile(const std::string& pkgPath, const std::string& binaryName,
                                           const KeySet& keys) {
  auto p = OpenVerifiedPackage(pkgPath, binaryName, keys);
  if (!p) return p.error();
  return *p->Manifest;  // p closes here, removing the staged executable
}

}  // namespace qz::relz
