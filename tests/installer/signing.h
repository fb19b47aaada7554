// Throw-away release keys, sidecars and packages for the engine's tests,
// made with the same library code as the maker's release tool.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "relz/documents.h"
#include "relz/pack.h"
#include "testutil/tempdir.h"
#include "utilz/encoding.h"
#include "utilz/file.h"
#include "utilz/sign.h"

namespace qz::installer::testing {

struct ReleaseKey {
  utilz::Ed25519PrivateKey key;
  std::string pub;  // base64, the key-list form

  static ReleaseKey Make() {
    auto k = utilz::Ed25519PrivateKey::Generate();
    EXPECT_TRUE(k.ok());
    ReleaseKey r{std::move(*k), ""};
    r.pub = utilz::EncodeBase64(r.key.Public());
    return r;
  }

  std::string sign(std::string_view message) const {
    auto sig = key.Sign(message);
    EXPECT_TRUE(sig.ok());
    return sig.ok() ? *sig : std::string();
  }

  // The sidecar of a file: the signature over its SHA-512 digest.
  void writeSidecar(const std::string& file, const std::string& sidecar) const {
    auto digest = utilz::FileSHA512(file);
    ASSERT_TRUE(digest.ok());
    testutil::writeFile(sidecar, sign(*digest));
  }

  // A signed package of `binary` for the given version and platform.
  void writePackage(const std::string& out, const std::string& binary, const std::string& version,
                    const std::string& goos = "windows") const {
    auto digest = utilz::FileSHA512(binary);
    ASSERT_TRUE(digest.ok());
    const std::string manifest = relz::EncodeManifest(relz::Manifest{
        .Name = "qz-conn", .Version = version, .GOOS = goos, .GOARCH = "amd64", .SHA512 = utilz::HexLower(*digest)});
    ASSERT_FALSE(relz::WritePackage(out, manifest, sign(manifest), "qz-conn", binary));
  }
};

}  // namespace qz::installer::testing
