/*
 * Fetches a release from a repository base URL and checks it before handing it over.
 * FetchReleaseChecked downloads the channel index and its signature under a size cap and verifies
 * the signature before decoding the index. It then selects the entry for the platform, streams the
 * package to a temp file, and checks the file's SHA-512 and its own manifest against the signed
 * entry. Response bodies go from an HTTPClient into a BodySink: cappedSink keeps small objects in
 * memory and fileSink writes packages to disk. Two shared clients, one with a short and one with a
 * long timeout, can be replaced under a mutex.
 */
#include "relz/fetch.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/strings.h"
#include "relz/package.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"
#include "utilz/file.h"
#include "utilz/url.h"

namespace qz::relz {
namespace {

std::mutex clientsMu;
// These hold the clients set by setClientsForTesting; while one is null, the built-in client is
// used instead.
std::shared_ptr<HTTPClient> smallOverride, packageOverride;

Error statusError(int code) { return NewError(Sprintf("server responded %d", code)); }

class cappedSink final : public BodySink {
 public:
  explicit cappedSink(int64_t cap) : cap_(cap) {}
  Error Status(int code) override { return code == 200 ? Error() : statusError(code); }
  Error Write(std::string_view data) override {
    // Keep at most cap + 1 bytes: one past the limit is enough to refuse.
    const size_t room = static_cast<size_t>(cap_ + 1 - static_cast<int64_t>(body.size()));
    // body never holds more than cap+1 bytes, so room never goes below zero. With cap 10, 8 bytes
    // held and a 5-byte write, 3 bytes are kept, body reaches 11 and the write fails.
    body.append(data.substr(0, std::min(room, data.size())));
    if (static_cast<int64_t>(body.size()) > cap_) {
      return NewError(Sprintf("response exceeds the %lld byte limit", static_cast<long long>(cap_)));
    }
    return Error();
  }
  std::string body;

 private:
  int64_t cap_;
};

class fileSink final : public BodySink {
 public:
  fileSink(int64_t cap, const std::string& binaryName) : cap_(cap), binaryName_(binaryName) {}
  Error Status(int code) override {
    if (code != 200) return statusError(code);
    // The file is made only once the server has said yes.
    auto t = utilz::CreateTemp(binaryName_ + "-release-", ".pkg");
    if (!t) return t.error();
    tmp = std::move(*t);
    return Error();
  }
  Error Write(std::string_view data) override {
    // Uses the same cap arithmetic as cappedSink, but counts in written_ because the bytes go to
    // disk; take is 0 once the limit has been passed.
    const int64_t room = cap_ + 1 - written_;
    const size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(data.size())));
    if (take > 0 && std::fwrite(data.data(), 1, take, tmp.file.get()) != take) {
      return NewError("write " + tmp.path + ": " + std::strerror(errno));
    }
    written_ += static_cast<int64_t>(take);
    if (written_ > cap_) {
      return NewError(Sprintf("download exceeds the %lld byte limit", static_cast<long long>(cap_)));
    }
    return Error();
  }
  utilz::TempFile tmp;

 private:
  int64_t cap_;
  int64_t written_ = 0;
  std::string binaryName_;
};

std::string trimSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Error CheckBaseURL(std::string_view baseURL) { return utilz::CheckSecureURL("release base url", baseURL); }

std::string IndexObjectKey(std::string_view name, std::string_view obj) {
  return std::string(name) + "/" + std::string(obj);
}

std::shared_ptr<HTTPClient> smallObjectClient() {
  // Each default client is built once, on first use; the lock only covers the choice between the
  // override and the default.
  static const std::shared_ptr<HTTPClient> c = NewHTTPClient({.timeout = std::chrono::seconds(30)});
  std::lock_guard<std::mutex> lock(clientsMu);
  return smallOverride ? smallOverride : c;
}

std::shared_ptr<HTTPClient> packageClient() {
  static const std::shared_ptr<HTTPClient> c = NewHTTPClient({.timeout = std::chrono::seconds(900)});
  std::lock_guard<std::mutex> lock(clientsMu);
  return packageOverride ? packageOverride : c;
}

// Passing null for either client restores its default.
void setClientsForTesting(std::shared_ptr<HTTPClient> small, std::shared_ptr<HTTPClient> package) {
  std::lock_guard<std::mutex> lock(clientsMu);
  smallOverride = std::move(small);
  packageOverride = std::move(package);
}

Expected<std::string> fetchCapped(const std::string& url, int64_t capBytes) {
  cappedSink sink(capBytes);
  if (Error e = smallObjectClient()->Get(url, sink)) return e;
  return std::move(sink.body);
}

Expected<TempDownload> downloadToTemp(const std::string& url, const std::string& binaryName, int64_t capBytes) {
  fileSink sink(capBytes, binaryName);
  // Every way out before the release below removes the file (the guard).
  if (Error e = packageClient()->Get(url, sink)) return e;
  // tmp.file is set only in Status on a 200 reply, so null here means no file was ever created.
  if (!sink.tmp.file) return NewError("server sent no response body");
  const std::string path = sink.tmp.path;
  // The file is closed while the guard still holds it, so a failed close also removes the file.
  // After the release, removal belongs to the returned cleanup.
  if (Error e = utilz::CloseFile(std::move(sink.tmp.file), path)) return e;
  sink.tmp.guard.Release();
  return TempDownload{path, [path] { (void)utilz::RemoveFile(path); }};
}

Expected<ChannelIndex> VerifyIndex(const KeySet& pubs, std::string_view indexBytes, std::string_view sigBytes) {
  // The signature covers the raw bytes, so it is checked before they are parsed.
  if (Error e = verifyWithKeyset(pubs, indexBytes, sigBytes)) return Wrap(e, "channel index signature is not valid");
  auto ci = DecodeChannelIndex(indexBytes);
  if (!ci) return Wrap(ci.error(), "decode channel index");
  // Only index format version 1 is accepted.
  if (ci->FormatVersion != 1) {
    return NewError(Sprintf("channel index format %lld is not supported (want %d)",
                            static_cast<long long>(ci->FormatVersion), 1));
  }
  return ci;
}

Expected<FetchedRelease> FetchReleaseChecked(const std::string& baseURL, const std::string& binaryName,
                                             const std::string& channel, const std::string& goos,
                                             const std::string& goarch, const std::string& pinVersion,
                                             const KeySet& keys, int64_t maxDownload) {
  if (Error e = CheckBaseURL(baseURL)) return e;
  // Trailing slashes are dropped so each join has exactly one slash: a base ending in "r//"
  // becomes "r" before "/app/channels.json" is appended.
  const std::string base = trimSlashes(baseURL);
  auto indexBytes = fetchCapped(base + "/" + IndexObjectKey(binaryName, "channels.json"), kMaxIndexBytes);
  if (!indexBytes) return Wrap(indexBytes.error(), "fetch channel index");
  auto sigBytes = fetchCapped(base + "/" + IndexObjectKey(binaryName, "channels.sig"), kMaxIndexBytes);
  if (!sigBytes) return Wrap(sigBytes.error(), "fetch channel index signature");
  auto ci = VerifyIndex(keys, *indexBytes, *sigBytes);
  if (!ci) return ci.error();
  auto rel = ci->Select(channel, goos, goarch, pinVersion);
  if (!rel) return rel.error();
  auto dl = downloadToTemp(base + "/" + rel->Key, binaryName, maxDownload);
  if (!dl) return Wrap(dl.error(), "download package " + rel->Key);
  // From here every failure removes the download again.
  utilz::RemoveGuard guard(dl->path);
  auto digest = utilz::FileSHA512(dl->path);
  if (!digest) return Wrap(digest.error(), "hash downloaded package");
  const std::string got = utilz::HexLower(*digest);
  // The hex digests are compared ignoring case, so an index entry written in uppercase hex still
  // matches.
  if (!EqualFoldASCII(got, rel->SHA512)) {
    return NewError("package sha512 " + got + " does not match the signed index entry " + rel->SHA512);
  }
  auto m = VerifyPackageFile(dl->path, binaryName, keys);
  if (!m) return m.error();
  // The package's own manifest must agree with the signed entry on name, version and platform; the
  // file contents were already checked against the entry's SHA-512.
  if (m->Name != rel->Name || m->Version != rel->Version || m->GOOS != rel->GOOS || m->GOARCH != rel->GOARCH) {
    return NewError("package manifest (" + m->Name + " " + m->Version + " " + m->GOOS + "/" + m->GOARCH +
                    ") does not match the index entry (" + rel->Name + " " + rel->Version + " " + rel->GOOS + "/" +
                    rel->GOARCH + ")");
  }
  // On success the guard lets go, and removing the file becomes the job of the cleanup in the
  // result.
  guard.Release();
  return FetchedRelease{dl->path, std::move(*rel), std::move(*ci), dl->cleanup};
}

Expected<FetchedRelease> FetchRelease(const std::string& baseURL, const std::string& binaryName,
                                      const std::string& channel, const std::string& goos, const std::string& goarch,
                                      const std::string& pinVersion, const KeySet& keys, int64_t maxDownload) {
  auto r = FetchReleaseChecked(baseURL, binaryName, channel, goos, goarch, pinVersion, keys, maxDownload);
  if (!r) return r.error();
  // FetchRelease callers get the checked release without the index, which is reset to empty.
  r->index = ChannelIndex{};
  return r;
}

}  // namespace qz::relz
