/*
 * Lets the program check its own executable against a detached Ed25519 signature. verifySelf finds
 * the executable's link-resolved path. It then looks for a sidecar file next to it in a fixed
 * order of candidate names. The sidecar is checked under every trusted release key until one key
 * accepts it. A missing sidecar is an error only when requireSidecar is set. A missing keyset or a
 * signature that no key accepts is always an error, and these messages point the user to the
 * download page.
 */
#include "installer/selfverify.h"

#include <algorithm>
#include <filesystem>

#include "buildconfig.h"
#include "release_keys.h"
#include "relz/keys.h"
#include "utilz/crypto.h"
#include "version/version.h"

namespace qz::installer {
namespace {

constexpr const char* kReleaseKeyEnv = "QZ_SETUP_RELEASE_PUBKEY";

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

const char* const bakedReleaseKeys = buildconfig::kBakedReleaseKeys;
const char* const downloadPageURL = buildconfig::kDownloadPageURL;

bool selfIsRelease() { return version::IsRelease(); }

std::vector<std::string> releaseKeys(const std::string& dataDir) {
  return relz::ResolveKeys(dataDir, kReleaseKeyEnv, bakedReleaseKeys);
}

// Candidates in order are the name plus .sig, the name with its extension replaced by .sig, and a
// fixed name in the same folder. For example, C:\d\setup.exe gives C:\d\setup.exe.sig, then
// C:\d\setup.sig, then C:\d\qz-setup.sig. A dot that appears before the last separator is not
// treated as an extension.
std::vector<std::string> sidecarCandidates(const std::string& exe) {
  std::vector<std::string> out{exe + ".sig"};
  const size_t slash = exe.find_last_of("/\\");
  const size_t dot = exe.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    out.push_back(exe.substr(0, dot) + ".sig");
  }
  const std::string dir = dirName(exe);
  // The character at dir.size() is the separator the path itself uses, so the fixed name keeps
  // either a slash or a backslash. A duplicate of an earlier candidate is not added again.
  std::string fixed = dir.empty() ? std::string("qz-setup.sig") : dir + exe[dir.size()] + "qz-setup.sig";
  if (std::find(out.begin(), out.end(), fixed) == out.end()) out.push_back(std::move(fixed));
  return out;
}

Expected<std::optional<std::string>> resolveSidecar(const std::string& exe) {
  for (const std::string& candidate : sidecarCandidates(exe)) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(candidate, ec);
    // The not-found test comes before the error check because a missing path can also report an
    // error code. Any other probe failure stops the search.
    if (st.type() == std::filesystem::file_type::not_found) continue;
    if (ec) return Wrap(NewError(ec.message()), "probe signature sidecar " + candidate);
    return std::optional<std::string>(candidate);
  }
  return std::optional<std::string>();
}

Error verifySelfAt(const std::string& exe, bool requireSidecar) {
  auto sidecar = resolveSidecar(exe);
  if (!sidecar.ok()) return sidecar.error();
  const std::string exeName = baseName(exe);
  if (!sidecar->has_value()) {
    if (!requireSidecar) return {};
    return NewError(exeName + " is not next to its signature file " + exeName +
                    ".sig, so this installer cannot prove what it is; download the archive again from " +
                    downloadPageURL + " and extract BOTH files into the same folder before running it");
  }
  const std::string& sig = **sidecar;
  const std::vector<std::string> keys = releaseKeys("");
  if (keys.empty()) {
    return NewError(
        "no release public key is configured, so nothing can be verified; this build is broken, download the "
        "installer again");
  }
  Error last;
  // A key that cannot build a verifier is skipped. The first key that accepts the signature ends
  // the check with success. If no key accepts it, the error from the last key is the one reported.
  for (const std::string& key : keys) {
    auto verifier = utilz::NewEd25519Verifier(key);
    if (!verifier.ok()) {
      last = verifier.error();
      continue;
    }
    last = (*verifier)->VerifyFile(exe, sig);
    if (!last) return {};
  }
  return WrapMessage(last, "the signature " + baseName(sig) + " does not match " + exeName + ", refusing to run (" +
                               last.Message() +
                               "); the two files must come from the same download, so fetch the archive again from " +
                               downloadPageURL);
}

Expected<std::string> selfPath() {
  auto raw = rawExePath();
  if (!raw.ok()) return raw.error();
  return resolveLinks(*raw);
}

Expected<std::string> selfExePath() {
  auto raw = rawExePath();
  if (!raw.ok()) return raw.error();
  auto resolved = resolveLinks(*raw);
  // If resolving links fails, the path is still returned as the system reports it.
  return resolved.ok() ? resolved : raw;
}

Error verifySelf(bool requireSidecar) {
  auto exe = selfPath();
  if (!exe.ok()) return exe.error();
  return verifySelfAt(*exe, requireSidecar);
}

}  // namespace qz::installer
