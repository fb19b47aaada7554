/*
 * Publishes a package into a repository directory. The package is first verified against the
 * public half of the signing key, then copied under its object key and hashed as copied. Its entry
 * goes to the head of a channel list in the product's channel index. The index is then signed, and
 * the signature and index are each written beside their target and renamed into place. NowRFC3339
 * supplies the publish time when none is given.
 */
#include "relz/publish.h"

#include <chrono>
#include <filesystem>

#include "base/strings.h"
#include "relz/fetch.h"
#include "relz/package.h"
#include "utilz/encoding.h"
#include "utilz/file.h"

namespace qz::relz {
namespace {

// The bytes go through std::u8string, so they are read as UTF-8 rather than in the platform's
// narrow encoding.
std::filesystem::path fsPath(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

Error makeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(fsPath(dir), ec);
  if (ec) return NewError("create " + dir + ": " + ec.message());
  return Error();
}

// For "repo/a/b.tar.gz" this gives "repo/a"; a bare file name gives ".".
std::string parentOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? "." : path.substr(0, sep);
}

// Written beside the target and renamed over it, so readers never see half.
Error writeAtomic(const std::string& path, std::string_view data) {
  const std::string tmp = path + ".partial";
  // Until Release, the guard removes the ".partial" file, so a failed write or rename leaves
  // nothing beside the target.
  utilz::RemoveGuard guard(tmp);
  if (Error e = utilz::WriteFile(tmp, data, 0644)) return e;
  if (Error e = utilz::RenameFile(tmp, path)) return e;
  guard.Release();
  return Error();
}

}  // namespace

std::string NowRFC3339() {
  using namespace std::chrono;
  // The time is cut to whole seconds and split at midnight UTC into a date and a time of day;
  // 13:05:09.7 prints as T13:05:09Z after that date.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  return Sprintf("%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                 static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
}

Expected<ChannelRelease> Publish(const PublishOptions& opts, const utilz::Ed25519PrivateKey& key) {
  if (opts.channel.empty()) return NewError("channel must not be empty");
  if (!opts.publishedOn.empty() && !IsRFC3339(opts.publishedOn)) {
    return NewError("published-on " + opts.publishedOn + " is not an RFC 3339 date-time");
  }
  // The signing key's public half, Base64-encoded, is the only key in the set, so a package signed
  // with another key fails before anything is copied.
  auto m = VerifyPackageFile(opts.packagePath, opts.binaryName, {utilz::EncodeBase64(key.Public())});
  if (!m) return Wrap(m.error(), "package does not verify with the signing key");
  std::string objectKey = opts.objectKey;
  if (objectKey.empty()) {
    objectKey = m->Name + "/" + m->Version + "/" + m->Name + "-" + m->Version + "-" + m->GOOS + "-" + m->GOARCH +
                ".tar.gz";
  }
  // Any "..", even inside a name, is refused, as are a leading slash and backslashes, so the key
  // stays a forward-slash relative path.
  if (objectKey.front() == '/' || objectKey.find("..") != std::string::npos || objectKey.find('\\') != std::string::npos) {
    return NewError("object key " + objectKey + " must be a relative path inside the repository");
  }
  const std::string target = opts.repoDir + "/" + objectKey;
  if (Error e = makeDirs(parentOf(target))) return e;
  if (Error e = utilz::CopyFile(opts.packagePath, target, 0644)) return e;
  // The copy is hashed, not the source, so the recorded digest describes the bytes in the
  // repository.
  auto digest = utilz::FileSHA512(target);
  if (!digest) return digest.error();

  const std::string indexDir = opts.repoDir + "/" + m->Name;
  const std::string indexPath = opts.repoDir + "/" + IndexObjectKey(m->Name, "channels.json");
  ChannelIndex ci;
  ci.FormatVersion = 1;
  if (utilz::FileExists(indexPath)) {
    auto bytes = utilz::ReadFile(indexPath);
    if (!bytes) return bytes.error();
    auto old = DecodeChannelIndex(*bytes);
    if (!old) return Wrap(old.error(), "decode " + indexPath);
    ci = std::move(*old);
    // The format version is set to 1 again, whatever the loaded index held.
    ci.FormatVersion = 1;
  }
  ChannelRelease rel{m->Name, m->Version, m->GOOS, m->GOARCH, objectKey, utilz::HexLower(*digest)};
  auto& list = ci.Channels[opts.channel];
  // An entry with the same name, version, OS and architecture is removed first, so republishing
  // moves it to the front instead of listing it twice; object key and digest are not compared.
  std::erase_if(list, [&](const ChannelRelease& r) {
    return r.Name == rel.Name && r.Version == rel.Version && r.GOOS == rel.GOOS && r.GOARCH == rel.GOARCH;
  });
  list.insert(list.begin(), rel);
  ci.PublishedOn = opts.publishedOn.empty() ? NowRFC3339() : opts.publishedOn;

  const std::string bytes = EncodeChannelIndex(ci);
  auto sig = key.Sign(bytes);
  if (!sig) return sig.error();
  if (Error e = makeDirs(indexDir)) return e;
  // The signature goes first: a reader that sees the new index alone would
  // refuse it, which is better than accepting a stale pairing silently.
  if (Error e = writeAtomic(opts.repoDir + "/" + IndexObjectKey(m->Name, "channels.sig"), *sig)) return e;
  if (Error e = writeAtomic(indexPath, bytes)) return e;
  return rel;
}

}  // namespace qz::relz
