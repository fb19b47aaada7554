// The release tool end to end: keygen, pack, sign, publish, then verify and
// FetchRelease accept the result and refuse any flipped byte.
#include <gtest/gtest.h>

#include "fixture.h"
#include "httpserver.h"
#include "relz/fetch.h"
#include "relz/package.h"
#include "utilz/exec.h"

#ifndef QZ_RELEASE_TOOL
#error QZ_RELEASE_TOOL must name the built qz-release
#endif

namespace qz::relz {
namespace {

// Fixture for running the built release tool and serving a published repository over a loopback
// test server, using the test's own temporary directory for every file.
class ReleaseToolTest : public testing::TempDirTest {
 protected:
  // Runs QZ_RELEASE_TOOL with the given arguments and a 120 second limit; the result's exitCode,
  // output and err are what the test checks.
  utilz::CommandResult Tool(std::vector<std::string> args) {
    return utilz::ExecuteCommandEx(std::chrono::seconds(120), true, QZ_RELEASE_TOOL, args);
  }
  // Registers each regular file under repo at "/" plus its path relative to repo, with forward
  // slashes, so repo/qz-conn/channels.json is served at /qz-conn/channels.json. File contents are
  // read once here, so the test changes what is served through Handle, not by rewriting files on
  // disk.
  void Serve(testing::TestServer& server, const std::string& repo) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing::fsPath(repo))) {
      if (!e.is_regular_file()) continue;
      const std::string rel = std::filesystem::relative(e.path(), testing::fsPath(repo)).generic_string();
      server.Handle("/" + rel, testing::Response{200, {}, *utilz::ReadFile(e.path().string())});
    }
  }
};

TEST_F(ReleaseToolTest, RoundTrip) {
  const std::string keyFile = Path("release.key"), pubFile = Path("release.pub"), repo = Path("repo");
  // keygen writes the private key to the -o file and prints the public key list on stdout; that
  // output becomes the .pub file and must parse to exactly one key.
  auto kg = Tool({"keygen", "-o", keyFile});
  ASSERT_EQ(kg.exitCode, 0) << kg.err.Message();
  ASSERT_FALSE(utilz::WriteFile(pubFile, kg.output, 0644));
  const KeySet pub = ParseKeyList(kg.output);
  ASSERT_EQ(pub.size(), 1u);
  // The private key is never printed.
  const std::string priv = std::string(TrimSpace(*utilz::ReadFile(keyFile)));
  EXPECT_EQ(kg.output.find(priv), std::string::npos);
  // A 20-character prefix is checked as well, so a printout of only part of the key also fails.
  EXPECT_EQ(kg.output.find(priv.substr(0, 20)), std::string::npos);
  // A second keygen onto an existing key file must fail rather than overwrite it.
  EXPECT_NE(Tool({"keygen", "-o", keyFile}).exitCode, 0);  // never replaced by accident

  const std::string bin = Write("qz-conn.exe", std::string(300000, 'c') + "end of program");
  const std::string pkg = Path("qz-conn-1.4.0.tar.gz");
  ASSERT_EQ(Tool({"pack", "-k", keyFile, "--binary", bin, "--version", "1.4.0", "-o", pkg}).exitCode, 0);
  const std::string pkg2 = Path("again.tar.gz");
  ASSERT_EQ(Tool({"pack", "-k", keyFile, "--binary", bin, "--version", "1.4.0", "-o", pkg2}).exitCode, 0);
  // Two packs of the same binary and version must give identical bytes.
  EXPECT_EQ(*utilz::ReadFile(pkg), *utilz::ReadFile(pkg2));  // reproducible
  // The publish time is passed explicitly, so it is not taken from the clock; publish writes
  // qz-conn/channels.json and channels.sig under repo.
  ASSERT_EQ(Tool({"publish", "-k", keyFile, "--repo", repo, "--published-on", "2024-06-01T10:00:00Z", pkg}).exitCode, 0);
  // sign writes the sidecar next to the binary as bin + ".sig", which the sidecar check below
  // reads.
  ASSERT_EQ(Tool({"sign", "-k", keyFile, bin}).exitCode, 0);

  auto okPkg = Tool({"verify", "package", "--keys", pubFile, pkg});
  EXPECT_EQ(okPkg.exitCode, 0) << okPkg.err.Message();
  EXPECT_EQ(okPkg.output, "ok: qz-conn 1.4.0 windows/amd64\n");
  const std::string index = repo + "/qz-conn/channels.json", sig = repo + "/qz-conn/channels.sig";
  EXPECT_EQ(Tool({"verify", "index", "--keys", pubFile, index, sig}).exitCode, 0);
  EXPECT_EQ(Tool({"verify", "sidecar", "--keys", pubFile, bin, bin + ".sig"}).exitCode, 0);

  // Another key is refused everywhere.
  const std::string otherKey = Path("other.key"), otherPub = Path("other.pub");
  auto okg = Tool({"keygen", "-o", otherKey});
  ASSERT_FALSE(utilz::WriteFile(otherPub, okg.output, 0644));
  // Exit code 1 is expected, not just any nonzero code, for each of the three kinds of check when
  // the key does not match.
  EXPECT_EQ(Tool({"verify", "package", "--keys", otherPub, pkg}).exitCode, 1);
  EXPECT_EQ(Tool({"verify", "index", "--keys", otherPub, index, sig}).exitCode, 1);
  EXPECT_EQ(Tool({"verify", "sidecar", "--keys", otherPub, bin, bin + ".sig"}).exitCode, 1);

  testing::TestServer server;
  Serve(server, repo);
  // The base URL ends in "/"; the call must resolve the stable channel for windows/amd64 from the
  // served index and accept it under pub.
  auto fetched = FetchRelease(server.URL() + "/", "qz-conn", "stable", "windows", "amd64", "", pub, 268435456);
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(fetched->rel.Key, "qz-conn/1.4.0/qz-conn-1.4.0-windows-amd64.tar.gz");
  fetched->cleanup();
  // The same release check is run through the tool against the live server.
  auto viaTool = Tool({"verify", "release", "--keys", pubFile, "--base", server.URL()});
  EXPECT_EQ(viaTool.exitCode, 0);

  // One flipped byte anywhere in the index, its signature or the package.
  for (const std::string& rel : {std::string("qz-conn/channels.json"), std::string("qz-conn/channels.sig"),
                                fetched->rel.Key}) {
    const std::string good = *utilz::ReadFile(repo + "/" + rel);
    for (size_t i = 0; i < good.size(); ++i) {
      std::string bad = good;
      // XOR with 0x20 changes one bit; for example, 'a' (0x61) becomes 'A' (0x41).
      bad[i] = static_cast<char>(bad[i] ^ 0x20);
      server.Handle("/" + rel, testing::Response{200, {}, bad});
      auto r = FetchRelease(server.URL(), "qz-conn", "stable", "windows", "amd64", "", pub, 268435456);
      // Every single-byte change in the index, its signature or the package must make the fetch
      // fail.
      EXPECT_FALSE(r) << rel << " byte " << i;
      if (r) r->cleanup();
    }
    // The good bytes are restored before the next file, so only one served file is altered at a
    // time.
    server.Handle("/" + rel, testing::Response{200, {}, good});
  }
  // The package on its own: every byte past the gzip header's time stamp
  // and flags (which no reader interprets) is covered by a check.
  const std::string good = *utilz::ReadFile(pkg);
  // Starts at byte 10, after the gzip header's fixed part, and steps by 97 to sample the file; XOR
  // 0x01 flips the lowest bit.
  for (size_t i = 10; i < good.size(); i += 97) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    const std::string path = Write("flipped.tar.gz", bad);
    EXPECT_FALSE(VerifyPackageFile(path, "qz-conn", pub)) << "byte " << i;
  }
  // A package cut to half its length is refused with exit code 1.
  EXPECT_EQ(Tool({"verify", "package", "--keys", pubFile, Write("f.tar.gz", good.substr(0, good.size() / 2))}).exitCode, 1);
}

}  // namespace
}  // namespace qz::relz
