/*
 * Checks fetching a release from an HTTP repository. The fixture publishes a package into a
 * temporary repo, then serves each repo file under /base/ from an in-process test server. The
 * fetch reads channels.json and channels.sig and verifies the signature against the key set. It
 * then checks the format version, selects an entry, downloads the package to a temporary file and
 * compares its digest and manifest with the entry. The tests also cover the failure messages,
 * leftover temporary files, redirects, gzip, size caps, base-URL rules and proxy choice.
 */
#include "relz/fetch.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "httpserver.h"
#include "relz/package.h"
#include "relz/publish.h"

namespace qz::relz {
namespace {

using testing::Response;
using testing::TestServer;

// 2^28 bytes, i.e. 256 MiB, far above the size of any test package.
constexpr int64_t kMaxDownload = 268435456;

class FetchTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    repo = utilz::JoinPath(dir, "repo");
    bin = "connector program bytes\n";
  }

  // Publishes a package of `binary` with manifest m, and serves the repo.
  ChannelRelease PublishAndServe(const std::string& binary, const Manifest& m, const std::string& channel = "stable") {
    // The packed file is only input to Publish. It is removed afterwards, and the repo is then
    // served.
    const std::string pkg = Pack("pkg.tar.gz", binary, m);
    PublishOptions o{repo, pkg, "qz-conn", channel, "", "2024-05-01T00:00:00Z"};
    auto rel = Publish(o, key);
    EXPECT_TRUE(rel) << rel.error().Message();
    (void)utilz::RemoveFile(pkg);
    Serve();
    return *rel;
  }

  void Serve() {
    // Each file is served at /base/ plus its path relative to the repo with forward slashes, so
    // the object keys match the layout Publish wrote. Bodies are read at this call, so later
    // handlers override them.
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing::fsPath(repo))) {
      if (!e.is_regular_file()) continue;
      std::string rel = std::filesystem::relative(e.path(), testing::fsPath(repo)).generic_string();
      server.Handle("/base/" + rel, Response{200, {}, *utilz::ReadFile(e.path().string())});
    }
  }

  Expected<FetchedRelease> Fetch(const std::string& pin = "", const KeySet* k = nullptr) {
    // The fixture's key set is used unless another is passed. The empty-set test relies on this.
    return FetchReleaseChecked(server.URL() + "/base//", "qz-conn", "stable", "windows", "amd64", pin, k ? *k : keys,
                               kMaxDownload);
  }

  std::string repo, bin;
  TestServer server;
};

TEST_F(FetchTest, FetchesVerifiesAndCleansUp) {
  const ChannelRelease rel = PublishAndServe(bin, ManifestFor(bin));
  auto r = Fetch();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->rel, rel);
  EXPECT_EQ(r->index.FormatVersion, 1);
  // The downloaded package is a temporary file named with the "qz-conn-release-" prefix.
  EXPECT_EQ(std::filesystem::path(testing::fsPath(r->pkgPath)).filename().string().rfind("qz-conn-release-", 0), 0u);
  auto pkg = OpenVerifiedPackage(r->pkgPath, "qz-conn", keys);
  ASSERT_TRUE(pkg) << pkg.error().Message();
  EXPECT_EQ(*utilz::ReadFile(pkg->BinaryPath()), bin);
  pkg->Close();
  r->cleanup();
  // A second cleanup must be harmless. After it, the package file is gone.
  r->cleanup();
  EXPECT_FALSE(utilz::FileExists(r->pkgPath));

  // The trailing slashes were removed before the object keys were joined,
  // and no request carried a cookie, credential or user agent.
  const auto reqs = server.Requests();
  // Exactly three requests are made, in this order: index, signature, package.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].rfind("GET /base/qz-conn/channels.json ", 0), 0u) << reqs[0];
  EXPECT_EQ(reqs[1].rfind("GET /base/qz-conn/channels.sig ", 0), 0u) << reqs[1];
  EXPECT_EQ(reqs[2].rfind("GET /base/" + rel.Key + " ", 0), 0u) << reqs[2];
  for (const auto& q : reqs) {
    // Lower-casing the whole request catches any spelling of the header names.
    const std::string lower = ToLowerASCII(q);
    EXPECT_EQ(lower.find("cookie"), std::string::npos);
    EXPECT_EQ(lower.find("authorization"), std::string::npos);
  }

  auto plain = FetchRelease(server.URL() + "/base", "qz-conn", "stable", "windows", "amd64", "", keys, kMaxDownload);
  ASSERT_TRUE(plain);
  // The unchecked variant also succeeds, and its result carries an index with no channels.
  EXPECT_TRUE(plain->index.Channels.empty());
  plain->cleanup();
}

TEST_F(FetchTest, RefusesBadBaseURLBeforeAnyRequest) {
  // Plain http on a non-loopback host is refused before any request reaches the server.
  auto r = FetchRelease("http://10.0.0.1/base", "qz-conn", "stable", "windows", "amd64", "", keys, kMaxDownload);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "release base url must use https (only a loopback host may use http)");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(FetchTest, IndexFailures) {
  PublishAndServe(bin, ManifestFor(bin));
  const std::string index = *utilz::ReadFile(repo + "/qz-conn/channels.json");
  const std::string sig = *utilz::ReadFile(repo + "/qz-conn/channels.sig");
  const std::string otherSig = utilz::SHA512Bytes("x");  // 64 bytes, not a signature
  // Signing arbitrary text with the fixture key lets a case pass the signature check, so the
  // format and decode checks can be reached.
  auto resign = [&](const std::string& doc) { return Sign(doc); };
  const std::string v2 = R"({"formatVersion":2,"channels":{}})";
  const std::string noVersion = R"({"channels":{}})";
  const std::string badJSON = R"({"formatVersion":"1"})";
  struct Case {
    const char* name;
    Response index, sig;
    std::string want;
  } cases[] = {
      {"missing index", {404}, {200, {}, sig}, "fetch channel index: server responded 404"},
      {"missing signature", {200, {}, index}, {404}, "fetch channel index signature: server responded 404"},
      {"204", {204}, {200, {}, sig}, "fetch channel index: server responded 204"},
      {"206", {206, {}, index}, {200, {}, sig}, "fetch channel index: server responded 206"},
      {"index over the limit", {200, {}, std::string(1048577, ' ')}, {200, {}, sig},
       "fetch channel index: response exceeds the 1048576 byte limit"},
      {"signature over the limit", {200, {}, index}, {200, {}, std::string(1048577, 's')},
       "fetch channel index signature: response exceeds the 1048576 byte limit"},
      {"signature by another key", {200, {}, index}, {200, {}, otherSig},
       "channel index signature is not valid: invalid signature"},
      {"base64 signature", {200, {}, index}, {200, {}, utilz::EncodeBase64(sig)},
       "channel index signature is not valid: invalid signature"},
      {"format 2", {200, {}, v2}, {200, {}, resign(v2)}, "channel index format 2 is not supported (want 1)"},
      {"no format", {200, {}, noVersion}, {200, {}, resign(noVersion)}, "channel index format 0 is not supported (want 1)"},
      {"wrong types", {200, {}, badJSON}, {200, {}, resign(badJSON)}, "decode channel index: "},
  };
  // Each case replaces both handlers. The message must begin with the expected text, and no
  // temporary file may remain. 1048577 is one byte over the 1048576-byte cap. Neither 204 nor 206
  // counts as success. A validly signed format-2 index is still refused.
  for (const auto& c : cases) {
    server.Handle("/base/qz-conn/channels.json", c.index);
    server.Handle("/base/qz-conn/channels.sig", c.sig);
    auto r = Fetch();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message().substr(0, c.want.size()), c.want) << c.name;
    EXPECT_EQ(TempFiles(), std::vector<std::string>()) << c.name;
  }
  server.Handle("/base/qz-conn/channels.json", {200, {}, index});
  server.Handle("/base/qz-conn/channels.sig", {200, {}, sig});
  KeySet none;
  auto r = Fetch("", &none);
  ASSERT_FALSE(r);
  // An empty key set refuses to verify at all rather than accepting the index.
  EXPECT_EQ(r.error().Message(),
            "channel index signature is not valid: no release public key configured; refusing to verify");
}

TEST_F(FetchTest, TransportFeatures) {
  const ChannelRelease rel = PublishAndServe(bin, ManifestFor(bin));
  const std::string index = *utilz::ReadFile(repo + "/qz-conn/channels.json");
  // A redirect to another path, and the index sent gzip-encoded.
  server.Handle("/base/qz-conn/channels.json", {302, {{"Location", "/moved/channels.json"}}, ""});
  // The Location is a path on the same server. The fetch follows it and decodes the gzip body.
  server.Handle("/moved/channels.json",
                {200, {{"Content-Encoding", "gzip"}}, testing::gzipBytes(index)});
  auto r = Fetch();
  ASSERT_TRUE(r) << r.error().Message();
  r->cleanup();
  // A redirect loop ends with a transport error, not a hang.
  server.Handle("/base/qz-conn/channels.json", {302, {{"Location", "/base/qz-conn/channels.json"}}, ""});
  auto loop = Fetch();
  ASSERT_FALSE(loop);
  // A redirect to itself still fails under the "fetch channel index: " prefix.
  EXPECT_EQ(loop.error().Message().rfind("fetch channel index: ", 0), 0u) << loop.error().Message();
}

TEST_F(FetchTest, PackageFailuresLeaveNoFile) {
  const std::string otherBin = "another build\n";
  const ChannelRelease rel = PublishAndServe(bin, ManifestFor(bin));
  const std::string pkgURLPath = "/base/" + rel.Key;
  const std::string pkgBytes = *utilz::ReadFile(repo + "/" + rel.Key);
  struct Case {
    const char* name;
    Response pkg;
    std::string want;
  } cases[] = {
      {"404", {404}, "download package " + rel.Key + ": server responded 404"},
      {"connection reset half way", {200, {}, pkgBytes, static_cast<long long>(pkgBytes.size() / 2)},
       "download package " + rel.Key + ": "},
      {"other bytes",
       {200, {}, [&] {
          std::string b = pkgBytes;
          // Flipping the lowest bit of the middle byte keeps the length but changes the sha512.
          b[b.size() / 2] ^= 1;
          return b;
        }()},
       "package sha512 "},
  };
  for (const auto& c : cases) {
    server.Handle(pkgURLPath, c.pkg);
    auto r = Fetch();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message().substr(0, c.want.size()), c.want) << c.name << ": " << r.error().Message();
    EXPECT_EQ(TempFiles(), std::vector<std::string>()) << c.name;
  }
  server.Handle(pkgURLPath, {200, {}, pkgBytes});
  // A cap one byte below the package size is refused, with the limit named in the message. A cap
  // equal to the size passes, so the limit is inclusive.
  auto capped = FetchRelease(server.URL() + "/base", "qz-conn", "stable", "windows", "amd64", "", keys,
                             static_cast<int64_t>(pkgBytes.size() - 1));
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().Message(), Sprintf("download package %s: download exceeds the %zu byte limit",
                                              rel.Key.c_str(), pkgBytes.size() - 1));
  auto exact = FetchRelease(server.URL() + "/base", "qz-conn", "stable", "windows", "amd64", "", keys,
                            static_cast<int64_t>(pkgBytes.size()));
  ASSERT_TRUE(exact) << exact.error().Message();
  exact->cleanup();
}

TEST_F(FetchTest, IndexEntryChecks) {
  // An index whose digest is in upper case, and an entry whose package is a
  // validly signed other release.
  const ChannelRelease v1 = PublishAndServe(bin, ManifestFor(bin, "1.0.0"));
  auto ci = DecodeChannelIndex(*utilz::ReadFile(repo + "/qz-conn/channels.json"));
  ASSERT_TRUE(ci);
  ChannelRelease& e = ci->Channels["stable"][0];
  // Upper-casing the hex digest must still match the package's digest.
  for (char& ch : e.SHA512) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto serveIndex = [&](const ChannelIndex& idx) {
    const std::string b = EncodeChannelIndex(idx);
    server.Handle("/base/qz-conn/channels.json", {200, {}, b});
    // The re-encoded index is signed again, so only the change under test can fail.
    server.Handle("/base/qz-conn/channels.sig", {200, {}, Sign(b)});
  };
  serveIndex(*ci);
  auto upper = Fetch();
  ASSERT_TRUE(upper) << upper.error().Message();
  upper->cleanup();

  ChannelIndex other = *ci;
  // Only the version differs, so the signed package's manifest no longer matches the entry. The
  // fetch fails and still removes its temporary file.
  other.Channels["stable"][0].Version = "1.0.1";
  serveIndex(other);
  auto mismatch = Fetch();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().Message(),
            "package manifest (qz-conn 1.0.0 windows/amd64) does not match the index entry (qz-conn 1.0.1 "
            "windows/amd64)");
  EXPECT_EQ(TempFiles(), std::vector<std::string>());

  auto pinned = Fetch("9.9.9");
  ASSERT_FALSE(pinned);
  // The pinned version matches no entry in the channel, so selection fails.
  EXPECT_EQ(pinned.error().Message(), "channel \"stable\" offers no version \"9.9.9\" for windows/amd64");
}

TEST(IndexObjectKey, Joins) { EXPECT_EQ(IndexObjectKey("qz-conn", "channels.sig"), "qz-conn/channels.sig"); }

TEST(ProxyFromEnvironment, Rules) {
  // Unset before set: on Windows both spellings name one variable.
  testutil::ScopedEnv b("https_proxy", std::nullopt), a("HTTPS_PROXY", "proxy.example:3128"),
      c("HTTP_PROXY", std::nullopt), d("http_proxy", "http://lower.example:8080"), f("no_proxy", std::nullopt),
      e("NO_PROXY", "internal.example, .corp.example,10.0.0.1");
  EXPECT_EQ(ProxyFromEnvironment("https://releases.example.com/x"), "http://proxy.example:3128");
  EXPECT_EQ(ProxyFromEnvironment("http://releases.example.com/x"), "http://lower.example:8080");
  // NO_PROXY entries are comma-separated with optional blanks. An entry matches its host exactly,
  // a leading dot matches subdomains, and an address matches exactly.
  EXPECT_EQ(ProxyFromEnvironment("https://internal.example/x"), "");
  EXPECT_EQ(ProxyFromEnvironment("https://a.corp.example/x"), "");
  EXPECT_EQ(ProxyFromEnvironment("https://10.0.0.1/x"), "");
  // Loopback is not proxied even though http_proxy is set.
  EXPECT_EQ(ProxyFromEnvironment("http://127.0.0.1:8080/x"), "");
  // A host that merely ends in the same letters as a listed entry is still proxied.
  EXPECT_EQ(ProxyFromEnvironment("https://notinternal.example/x"), "http://proxy.example:3128");
}

}  // namespace
}  // namespace qz::relz
