/*
 * Tests opening, staging and verifying release packages. The inputs are packages written by the
 * library's own Pack path, GNU tar fixture files from the QZ_RELZ_TESTDATA folder, and archives
 * built by TarBuilder, many of them malformed. Each case expects either a staged binary with the
 * right contents or an error whose message starts with a given prefix. After every case, tmp must
 * be empty again, so failure paths must remove their staged files too.
 */
#include "relz/package.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "relz/tar.h"

#ifndef QZ_RELZ_TESTDATA
#error QZ_RELZ_TESTDATA must name the test data folder
#endif

namespace qz::relz {
namespace {

using testing::TarBuilder;
using testing::gzipBytes;

// bin is 22 bytes; mbytes() is its encoded manifest, the exact bytes that get signed.
class PackageTest : public testing::TempDirTest {
 protected:
  // A well-formed set of entries for TarBuilder cases.
  std::string bin = "the connector program\n";
  std::string mbytes() const { return EncodeManifest(ManifestFor(bin)); }
};

TEST_F(PackageTest, PackedPackageOpensVerifiesAndCloses) {
  const std::string pkgPath = Pack("p.tar.gz", bin, ManifestFor(bin));
  auto p = OpenPackage(pkgPath, "qz-conn");
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(*p->Manifest, ManifestFor(bin));
  EXPECT_EQ(p->ManifestBytes(), mbytes());
  // The signature entry is carried as raw 64 bytes.
  EXPECT_EQ(p->SigBytes().size(), 64u);
  EXPECT_EQ(*utilz::ReadFile(p->BinaryPath()), bin);
  // rfind(prefix, 0) == 0 is a prefix test on the staged file's name.
  EXPECT_EQ(testing::fsPath(p->BinaryPath()).filename().string().rfind("qz-conn-upgrade-", 0), 0u);
  // Verify returns an error value, so falsy means the package verified.
  EXPECT_FALSE(NewEd25519Verifier(keys)->Verify(*p));
  const std::string staged = p->BinaryPath();
  // Close deletes the staged binary and clears BinaryPath; a second Close must do nothing.
  p->Close();
  EXPECT_FALSE(utilz::FileExists(staged));
  EXPECT_EQ(p->BinaryPath(), "");
  p->Close();

  auto again = OpenPackage(pkgPath, "qz-conn");
  ASSERT_TRUE(again);
  // The staged file vanishes before Close, which must still cope.
  ASSERT_FALSE(utilz::RemoveFile(again->BinaryPath()));  // removed by someone else
  again->Close();

  auto m = VerifyPackageFile(pkgPath, "qz-conn", keys);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(*m, ManifestFor(bin));
}

TEST_F(PackageTest, PackingIsReproducible) {
  const std::string a = Pack("a.tar.gz", bin, ManifestFor(bin));
  const std::string b = Pack("b.tar.gz", bin, ManifestFor(bin));
  // Two packs of the same input must match byte for byte, so nothing that varies between runs can
  // enter the archive.
  EXPECT_EQ(*utilz::ReadFile(a), *utilz::ReadFile(b));
}

TEST_F(PackageTest, GNUTarFormats) {
  const std::string dataDir = QZ_RELZ_TESTDATA;
  // At over 100 characters, this name needs the ustar prefix field; the 110-character longName
  // needs pax or a GNU long name, so no ustar case exists for it.
  const std::string split =
      "./a-directory-with-a-rather-long-name-for-the-prefix-field-of-ustar-headers/binary-under-a-long-path-name-01";
  const std::string longName = "./" + std::string(110, 'L');
  struct Case {
    const char* file;
    std::string binaryName;
    const char* content;
  } cases[] = {
      {"gnutar-ustar.tar.gz", "qz-conn", "fixture binary\n"}, {"gnutar-pax.tar.gz", "qz-conn", "fixture binary\n"},
      {"gnutar-gnu.tar.gz", "qz-conn", "fixture binary\n"},   {"gnutar-ustar.tar.gz", split.substr(2), "split name\n"},
      {"gnutar-pax.tar.gz", split.substr(2), "split name\n"}, {"gnutar-gnu.tar.gz", split.substr(2), "split name\n"},
      {"gnutar-pax.tar.gz", longName.substr(2), "long name\n"}, {"gnutar-gnu.tar.gz", longName.substr(2), "long name\n"},
  };
  // substr(2) drops the leading "./", so names are matched without it. These fixtures carry
  // version 9.9.9 and a dummy signature of 64 's' bytes; opening never checks the signature.
  for (const auto& c : cases) {
    auto p = OpenPackage(utilz::JoinPath(dataDir, c.file), c.binaryName);
    ASSERT_TRUE(p) << c.file << " " << c.binaryName << ": " << p.error().Message();
    EXPECT_EQ(*utilz::ReadFile(p->BinaryPath()), c.content) << c.file;
    EXPECT_EQ(p->Manifest->Version, "9.9.9");
    EXPECT_EQ(p->SigBytes(), std::string(64, 's'));
  }
}

TEST_F(PackageTest, ArchiveShapes) {
  const std::string m = mbytes(), s = Sign(m);
  // full pads the manifest with spaces to exactly 1048576 bytes, the limit; the past-limit case
  // uses 1048577.
  const std::string full = m + std::string(1048576 - m.size(), ' ');
  struct Case {
    const char* name;
    std::string gz;
    std::string want;  // empty: opens
  } cases[] = {
      {"any order, extras, ./ names",
       TarBuilder().Add("./", "", '5').Add("./README", "hi").Add("./qz-conn", bin).Add("./manifest.sig", s)
           .Add("./docs/x", std::string(2000, 'd')).Add("./manifest.json", m).Gz(), ""},
      {"empty signature replaced by a later one",
       TarBuilder().Add("manifest.sig", "").Add("manifest.json", m).Add("qz-conn", bin).Add("manifest.sig", s).Gz(), ""},
      {"pax path and size",
       TarBuilder().Add("manifest.json", m).Add("manifest.sig", s)
           .AddPax(TarBuilder::pax("path", "qz-conn") + TarBuilder::pax("comment", "x"), "ignored-name", bin).Gz(), ""},
      {"GNU long name for the binary",
       TarBuilder().AddGNULong(std::string(150, 'n') + "/../qz-conn", "decoy").Add("manifest.json", m)
           .Add("manifest.sig", s).Add("qz-conn", bin).Gz(), ""},
      {"no end blocks", gzipBytes(TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Raw()), ""},
      {"missing signature", TarBuilder().Add("manifest.json", m).Add("qz-conn", bin).Gz(),
       "package is missing the manifest, signature, or binary"},
      {"empty signature", TarBuilder().Add("manifest.json", m).Add("manifest.sig", "").Add("qz-conn", bin).Gz(),
       "package is missing the manifest, signature, or binary"},
      {"binary with .exe", TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn.exe", bin).Gz(),
       "package is missing the manifest, signature, or binary"},
      {"binary in upper case", TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("QZ-CONN", bin).Gz(),
       "package is missing the manifest, signature, or binary"},
      {"two prefixes", TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("././qz-conn", bin).Gz(),
       "package is missing the manifest, signature, or binary"},
      {"duplicate manifest",
       TarBuilder().Add("manifest.json", m).Add("./manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Gz(),
       "read package entry \"./manifest.json\": duplicate entry"},
      {"duplicate signature",
       TarBuilder().Add("manifest.sig", s).Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Gz(),
       "read package entry \"manifest.sig\": duplicate entry"},
      {"duplicate binary",
       TarBuilder().Add("qz-conn", bin).Add("manifest.json", m).Add("manifest.sig", s).Add("./qz-conn", bin).Gz(),
       "read package entry \"./qz-conn\": duplicate entry"},
      {"manifest not JSON", TarBuilder().Add("manifest.json", "{nope").Add("manifest.sig", s).Add("qz-conn", bin).Gz(),
       "read package entry \"manifest.json\": "},
      {"manifest of wrong types",
       TarBuilder().Add("manifest.json", R"({"name": 1})").Add("manifest.sig", s).Add("qz-conn", bin).Gz(),
       "read package entry \"manifest.json\": json: cannot unmarshal number into field \"name\" of type string"},
      {"manifest at the limit",
       TarBuilder().Add("manifest.json", full).Add("manifest.sig", Sign(full)).Add("qz-conn", bin).Gz(), ""},
      {"manifest past the limit",
       TarBuilder().Add("manifest.json", m + std::string(1048577 - m.size(), ' ')).Add("manifest.sig", s)
           .Add("qz-conn", bin).Gz(),
       "read package entry \"manifest.json\": package entry \"manifest.json\" exceeds the 1048576 byte limit"},
      {"signature past the limit",
       TarBuilder().Add("manifest.json", m).Add("./manifest.sig", std::string(1048577, 's')).Add("qz-conn", bin).Gz(),
       "read package entry \"./manifest.sig\": package entry \"manifest.sig\" exceeds the 1048576 byte limit"},
      {"cut inside the binary",
       gzipBytes(TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", std::string(5000, 'b'))
                     .Raw().substr(0, 3072)),
       "read package entry \"qz-conn\": unexpected EOF"},
      {"cut inside a skipped entry",
       gzipBytes(TarBuilder().Add("manifest.json", m).Add("extra", std::string(5000, 'b')).Raw().substr(0, 2048)),
       "read package: unexpected EOF"},
      {"bad header checksum",
       [&] {
         // The checksum was computed with the name starting 'm', so changing that byte afterwards
         // makes the header fail its checksum.
         std::string t = TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Tar();
         t[0] = 'M';
         return gzipBytes(t);
       }(),
       "read package: archive/tar: invalid header: checksum mismatch"},
      {"not gzip", "plain text, not compressed", "open package gzip: gzip: invalid header"},
      {"empty file", "", "open package gzip: EOF"},
      {"gzip cut short",
       [&] {
         std::string g = TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Gz();
         // Dropping the last 6 bytes leaves only part of the 8-byte gzip trailer, so reading ends
         // early.
         return g.substr(0, g.size() - 6);
       }(),
       "read package: unexpected EOF"},
      {"gzip trailer damaged",
       [&] {
         std::string g = TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Add("qz-conn", bin).Gz();
         // The fourth-to-last-but-two byte lies in the trailer's CRC32, so decompression succeeds
         // but the check fails.
         g[g.size() - 6] ^= 0x55;  // CRC
         return g;
       }(),
       "read package: gzip: incorrect data check"},
  };
  for (const auto& c : cases) {
    // One file name is reused, so each case overwrites the last.
    const std::string path = Write("case.tar.gz", c.gz);
    auto p = OpenPackage(path, "qz-conn");
    if (c.want.empty()) {
      ASSERT_TRUE(p) << c.name << ": " << p.error().Message();
      EXPECT_EQ(*utilz::ReadFile(p->BinaryPath()), bin) << c.name;
      EXPECT_FALSE(NewEd25519Verifier(keys)->Verify(*p)) << c.name;
      p->Close();
    } else {
      ASSERT_FALSE(p) << c.name;
      // Only the prefix is compared, which lets cases such as "manifest not JSON" leave the
      // parser's own wording unchecked.
      EXPECT_EQ(p.error().Message().substr(0, c.want.size()), c.want) << c.name;
    }
    EXPECT_EQ(TempFiles(), std::vector<std::string>()) << c.name;
  }
  auto missing = OpenPackage(Path("no-such.tar.gz"), "qz-conn");
  ASSERT_FALSE(missing);
  // A nonexistent path fails at open, before any gzip reading.
  EXPECT_EQ(missing.error().Message().rfind("open package: ", 0), 0u);
}

TEST_F(PackageTest, VerifyRefusals) {
  const std::string m = mbytes();
  Manifest upper = ManifestFor(bin);
  // The upper-case digest case expects success, so the digest comparison ignores case.
  for (char& c : upper.SHA512) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string um = EncodeManifest(upper);
  Manifest other = ManifestFor("another program");
  const std::string om = EncodeManifest(other);
  const std::string reformatted = m + "\n";
  const std::string wrongKey = utilz::EncodeBase64(std::string(32, '\x42'));
  struct Case {
    const char* name;
    std::string manifest, sig;
    KeySet keys;
    std::string want;
  } cases[] = {
      {"upper-case digest", um, Sign(um), keys, ""},
      {"malformed first key", m, Sign(m), {"!!", keys[0]}, ""},
      {"white space changed after signing", reformatted, Sign(m), keys,
       "verify fetched package: manifest signature is not valid: invalid signature"},
      {"other key", m, Sign(m), {wrongKey}, "verify fetched package: manifest signature is not valid: invalid signature"},
      {"malformed keys only", m, Sign(m), {"!!", "AAAA"},
       "verify fetched package: manifest signature is not valid: invalid ed25519 public key size"},
      {"no keys", m, Sign(m), {}, "verify fetched package: manifest signature is not valid: no release public key "
                                  "configured; refusing to verify"},
      {"base64 signature", m, utilz::EncodeBase64(Sign(m)), keys,
       "verify fetched package: manifest signature is not valid: invalid signature"},
      {"digest of another binary", om, Sign(om), keys,
       "verify fetched package: binary sha512 " + utilz::HexLower(utilz::SHA512Bytes(bin)) +
           " does not match the signed manifest " + other.SHA512},
  };
  for (const auto& c : cases) {
    // Every case packs the same bin; only the manifest, signature and key set vary.
    const std::string path =
        Write("v.tar.gz", TarBuilder().Add("manifest.json", c.manifest).Add("manifest.sig", c.sig).Add("qz-conn", bin).Gz());
    auto got = VerifyPackageFile(path, "qz-conn", c.keys);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.want) << c.name;
      if (std::string(c.name) == "other key") {
        // The wrapped error must still match ErrInvalidSignature through Is, not only by its text.
        EXPECT_TRUE(Is(got.error(), utilz::ErrInvalidSignature));
      }
    }
    EXPECT_EQ(TempFiles(), std::vector<std::string>()) << c.name;
  }
}

// A package whose binary entry holds `size` zero bytes, compressed as it is
// produced, so the test never holds the binary in memory.
std::string zeroBinaryPackage(const std::string& m, const std::string& s, int64_t size) {
  std::string head = TarBuilder().Add("manifest.json", m).Add("manifest.sig", s).Raw();
  // The header is written by hand, without the ustar magic, because TarBuilder needs the whole
  // body in memory.
  std::string h(512, '\0');
  std::memcpy(h.data(), "qz-conn", 7);
  std::memcpy(h.data() + 100, "0000644", 8);
  std::memcpy(h.data() + 124, Sprintf("%011llo", static_cast<unsigned long long>(size)).c_str(), 12);
  h[156] = '0';
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::memcpy(h.data() + 148, Sprintf("%06o", sum).c_str(), 7);
  head += h;
  z_stream z{};
  // Level 1 keeps compressing up to 512 MiB of zeros fast.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  std::string chunk(1 << 20, '\0');
  // A completely filled output buffer means deflate may have more pending, so the loop repeats
  // until some space is left unused.
  auto feed = [&](const char* p, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z.avail_in = static_cast<uInt>(n);
    char buf[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  // The same 1 MiB zero chunk is fed repeatedly; the last feed is cut to the bytes left.
  for (int64_t left = size; left > 0; left -= static_cast<int64_t>(chunk.size())) {
    feed(chunk.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size()))), Z_NO_FLUSH);
  }
  // Pads the body to a whole block, then adds the two end blocks. 536870912 needs no padding,
  // giving 1024 bytes; one byte more needs 511+1024.
  const std::string tail((512 - size % 512) % 512 + 1024, '\0');
  feed(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

TEST_F(PackageTest, BinaryLimit) {
  const std::string m = mbytes(), s = Sign(m);
  {
    // At exactly kMaxBinaryBytes the package opens, and the staged file is 536870912 bytes; one
    // byte more fails while reading the binary entry.
    auto p = OpenPackage(Write("max.tar.gz", zeroBinaryPackage(m, s, kMaxBinaryBytes)), "qz-conn");
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(std::filesystem::file_size(testing::fsPath(p->BinaryPath())), uint64_t{536870912});
  }
  auto p = OpenPackage(Write("over.tar.gz", zeroBinaryPackage(m, s, kMaxBinaryBytes + 1)), "qz-conn");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "read package entry \"qz-conn\": binary entry exceeds the 536870912 byte limit");
}

}  // namespace
}  // namespace qz::relz
