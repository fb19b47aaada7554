/*
 * Obtains the signed release package for an install, either from the local file in PackagePath or
 * by download from a channel. It checks the package against the release keys read from the data
 * directory. Both paths verify the package, call the afterPackageCheck hook, then reopen and
 * verify the package again, and they compare what the reopen yields with what was first checked.
 * The result is a Fetched holding the staged executable's path, the version and a cleanup
 * function. That cleanup closes the package and then runs any cleanup the download needs.
 */
#include <memory>

#include "installer/installer.h"
#include "installer/selfverify.h"
#include "relz/fetch.h"
#include "relz/package.h"
#include "version/version.h"

namespace qz::installer {
namespace {

constexpr const char* kBinaryName = "qz-conn";
// The largest download allowed, passed to FetchRelease: 268435456 bytes, which is 256 MiB.
constexpr int64_t kMaxDownload = 268435456;

Error platformMismatch(const std::string& path, const relz::Manifest& m) {
  return NewError("package " + path + " is built for " + m.GOOS + "/" + m.GOARCH + ", this machine is " +
                  std::string(version::OS) + "/" + std::string(version::Arch));
}

// Both the OS and the architecture must equal the running build's own values.
bool fitsThisMachine(const relz::Manifest& m) { return m.GOOS == version::OS && m.GOARCH == version::Arch; }

// Hands the opened package to the caller: its cleanup deletes the staged
// executable, then runs `after`.
Fetched fetchedFrom(relz::Package pkg, std::function<void()> after) {
  // The package is shared so that the cleanup lambda, copied along with Fetched, keeps it open
  // until that cleanup is called.
  auto owned = std::make_shared<relz::Package>(std::move(pkg));
  const std::string path = owned->BinaryPath();
  // The version is empty when the reopened package carries no manifest.
  const std::string version = owned->Manifest ? owned->Manifest->Version : std::string();
  return Fetched{path, version, [owned, after = std::move(after)] {
                   owned->Close();
                   if (after) after();
                 }};
}

}  // namespace

// The package is opened once more to stage its executable, and that opened
// package is proved again: whoever can write the file between the first
// check and the second open must not get unproven bytes installed.
Expected<Fetched> Installer::fetchRelease(const Config& c, const std::string& dataDir) {
  // The key set depends on the data directory, so the local path and the download path are checked
  // against the same keys.
  const relz::KeySet keys = releaseKeys(dataDir);

  if (!c.PackagePath.empty()) {
    const std::string& path = c.PackagePath;
    auto manifest = relz::VerifyPackageFile(path, kBinaryName, keys);
    if (!manifest.ok()) return Wrap(manifest.error(), "verify package " + path);
    if (!fitsThisMachine(*manifest)) return platformMismatch(path, *manifest);
    // The hook runs between the first verification and the reopen. Anything it does to the file is
    // caught by the manifest comparison below.
    if (afterPackageCheck) afterPackageCheck(path);
    auto pkg = relz::OpenVerifiedPackage(path, kBinaryName, keys);
    if (!pkg.ok()) return Wrap(pkg.error(), "open package " + path);
    // The reopened manifest must equal the first one in full. A missing manifest counts as a
    // change.
    if (!pkg->Manifest || !(*pkg->Manifest == *manifest)) {
      return Wrap(NewError("the file changed after it was verified"), "open package " + path);
    }
    return fetchedFrom(std::move(*pkg), nullptr);
  }

  const std::string root = ResolveBaseURL(c.BaseURL);
  // An empty channel means "stable".
  const std::string channel = c.Channel.empty() ? "stable" : c.Channel;
  auto fetched = relz::FetchRelease(root, kBinaryName, channel, std::string(version::OS),
                                    std::string(version::Arch), c.PinVersion, keys, kMaxDownload);
  if (!fetched.ok()) return Wrap(fetched.error(), std::string("fetch ") + kBinaryName + " release");
  if (afterPackageCheck) afterPackageCheck(fetched->pkgPath);
  auto pkg = relz::OpenVerifiedPackage(fetched->pkgPath, kBinaryName, keys);
  if (!pkg.ok()) {
    // No Fetched will own the download on this path, so its cleanup has to run here.
    fetched->cleanup();
    return Wrap(pkg.error(), "open downloaded package");
  }
  const relz::ChannelRelease& rel = fetched->rel;
  const relz::Manifest& m = *pkg->Manifest;
  // There is no first manifest to compare on this path, so the reopened manifest is checked field
  // by field: against the binary name, against the channel entry's version, and against this
  // machine.
  if (m.Name != kBinaryName || m.Version != rel.Version || !fitsThisMachine(m)) {
    pkg->Close();
    fetched->cleanup();
    return Wrap(NewError("the file changed after it was verified"), "open downloaded package");
  }
  // The staged executable is deleted before the download's own cleanup runs. The channel's version
  // replaces the manifest's, although the check above already requires the two to be equal.
  Fetched out = fetchedFrom(std::move(*pkg), fetched->cleanup);
  out.version = rel.Version;
  return out;
}

}  // namespace qz::installer
