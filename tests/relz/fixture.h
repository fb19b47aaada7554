// Test fixtures for release packages: a signing key, packages written by the
// release library, raw tar archives for malformed cases, and a private
// temporary directory that must be empty again when a test ends.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "relz/documents.h"
#include "relz/keys.h"
#include "relz/pack.h"
#include "testutil/env.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"
#include "utilz/file.h"
#include "utilz/sign.h"

namespace qz::relz::testing {

// Our paths are UTF-8 text.
inline std::filesystem::path fsPath(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

// windowBits 15+16 selects the gzip wrapper instead of zlib. The buffer is deflateBound plus spare
// room, so a single Z_FINISH call can finish the stream. It is then trimmed to total_out.
inline std::string gzipBytes(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Builds tar archives entry by entry, well-formed or not.
class TarBuilder {
 public:
  // Writes a 512-byte header, then the data padded to a whole block. The type defaults to '0', a
  // regular file; tests also pass '5' for a directory.
  TarBuilder& Add(const std::string& name, const std::string& data, char type = '0') {
    header(name, static_cast<int64_t>(data.size()), type);
    body(data);
    return *this;
  }
  // A pax extended header followed by an entry with the given stored name.
  TarBuilder& AddPax(const std::string& records, const std::string& name, const std::string& data) {
    // The 'x' entry's body holds the records, and they apply to the next entry. So a pax "path"
    // record can override the name stored in that entry's header.
    header("PaxHeaders/x", static_cast<int64_t>(records.size()), 'x');
    body(records);
    return Add(name, data);
  }
  TarBuilder& AddGNULong(const std::string& longName, const std::string& data) {
    // The size counts the trailing NUL. The following entry's header keeps only the first 99
    // characters, so a reader must take the name from this entry.
    header("././@LongLink", static_cast<int64_t>(longName.size() + 1), 'L');
    body(longName + std::string(1, '\0'));
    return Add(longName.substr(0, 99), data);
  }
  // Two zero blocks (1024 bytes) mark the end of the archive. Raw omits them so tests can build
  // unterminated or truncated archives.
  std::string Tar() const { return tar_ + std::string(1024, '\0'); }
  std::string Raw() const { return tar_; }  // without end blocks
  std::string Gz() const { return gzipBytes(Tar()); }

  // The length prefix counts its own digits. For pax("path","qz-conn"), rec is 14 bytes; len tries
  // 15, but 2 digits+14=16, so it tries 16, which fits: "16 path=qz-conn\n".
  static std::string pax(const std::string& key, const std::string& value) {
    const std::string rec = " " + key + "=" + value + "\n";
    size_t len = rec.size() + 1;
    while (std::to_string(len).size() + rec.size() != len) ++len;
    return std::to_string(len) + rec;
  }

 private:
  // Names over 100 bytes are cut to 100. The checksum is computed last, over all 512 bytes with
  // its own field as spaces. It is then written as six octal digits and a NUL, leaving the eighth
  // byte a space.
  void header(const std::string& name, int64_t size, char type) {
    std::string h(512, '\0');
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::memcpy(h.data() + 100, "0000644", 8);
    // For example, a 22-byte body gives "00000000026", 11 octal digits plus the NUL.
    std::memcpy(h.data() + 124, Sprintf("%011llo", static_cast<unsigned long long>(size)).c_str(), 12);
    std::memcpy(h.data() + 136, "00000000000", 12);
    h[156] = type;
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::memcpy(h.data() + 148, Sprintf("%06o", sum).c_str(), 7);
    tar_ += h;
  }
  void body(const std::string& data) {
    tar_ += data;
    // Pads to a 512 multiple: 22 bytes get 490 NULs; 0 or 512 bytes get none.
    tar_.append((512 - data.size() % 512) % 512, '\0');
  }
  std::string tar_;
};

// A private temporary directory for the test's own temporary files, with
// TMPDIR/TMP/TEMP pointing at it.
class TempDirTest : public ::testing::Test {
 protected:
  // The name adds a per-process counter to the test name so no two tests share a directory.
  // remove_all clears anything left by an earlier run with that name.
  void SetUp() override {
    utilz::EnsureCrypto();
    namespace fs = std::filesystem;
    const std::string base = utilz::TempDir();
    dir = utilz::JoinPath(base, "qz-relz-test-" + std::to_string(counter()++) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(fsPath(dir));
    fs::create_directories(fsPath(dir));
    work = utilz::JoinPath(dir, "work");
    tmp = utilz::JoinPath(dir, "tmp");
    fs::create_directories(fsPath(work));
    fs::create_directories(fsPath(tmp));
    // The temp variables point at tmp, so leaked temporary files show up in TempFiles.
    envs.emplace_back(std::make_unique<testutil::ScopedEnv>("TMPDIR", tmp));
    envs.emplace_back(std::make_unique<testutil::ScopedEnv>("TMP", tmp));
    envs.emplace_back(std::make_unique<testutil::ScopedEnv>("TEMP", tmp));
    // A fresh key for each test; keys holds only its base64 public key, so keys[0] verifies Sign's
    // output.
    auto k = utilz::Ed25519PrivateKey::Generate();
    ASSERT_TRUE(k);
    key = std::move(*k);
    keys = {utilz::EncodeBase64(key.Public())};
  }
  void TearDown() override {
    // Checked before anything is removed, so leaks are reported rather than silently deleted. The
    // error_code overload of remove_all keeps cleanup from throwing.
    EXPECT_EQ(TempFiles(), std::vector<std::string>()) << "temporary files left behind";
    envs.clear();
    std::error_code ec;
    std::filesystem::remove_all(fsPath(dir), ec);
  }

  // Lists only the direct entries of tmp, in directory order; tests compare it only with an empty
  // list.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(fsPath(tmp))) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  // Inputs go under work, not tmp, so they never count as leftovers.
  std::string Path(const std::string& name) const { return utilz::JoinPath(work, name); }

  std::string Write(const std::string& name, const std::string& data) const {
    const std::string p = Path(name);
    // WriteFile's result is treated as an error, falsy on success. The path is returned either
    // way.
    EXPECT_FALSE(utilz::WriteFile(p, data, 0644));
    return p;
  }

  Manifest ManifestFor(const std::string& binary, const std::string& version = "1.2.3") const {
    return Manifest{"qz-conn", version, "windows", "amd64", utilz::HexLower(utilz::SHA512Bytes(binary))};
  }

  std::string Sign(const std::string& msg) const { return *key.Sign(msg); }

  // A package as the release tool writes it.
  std::string Pack(const std::string& name, const std::string& binary, const Manifest& m) const {
    const std::string mbytes = EncodeManifest(m);
    const std::string bin = Write(name + ".bin", binary);
    const std::string out = Path(name);
    EXPECT_FALSE(WritePackage(out, mbytes, Sign(mbytes), "qz-conn", bin));
    (void)utilz::RemoveFile(bin);
    return out;
  }

  // A function-local static shared by every fixture in the process; each SetUp advances it.
  static int& counter() {
    static int n = 0;
    return n;
  }

  std::string dir, work, tmp;
  std::vector<std::unique_ptr<testutil::ScopedEnv>> envs;
  utilz::Ed25519PrivateKey key;
  KeySet keys;
};

}  // namespace qz::relz::testing
