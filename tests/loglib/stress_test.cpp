// Many writers while files rotate, clean-up passes run and old files are
// compressed: every line must arrive exactly once. Run under the tsan
// preset for the race check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <thread>

#include "loglib/helpers.h"

namespace qz::loglib {
namespace {

std::string readAll(const std::filesystem::path& p) {
  gzFile gz = gzopen(p.string().c_str(), "rb");  // reads plain files unchanged too
  if (gz == nullptr) return {};
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(gz);
  return out;
}

TEST(Stress, NoLineLostWhileRotatingAndCleaning) {
  testing::scratchDir dir;
  constexpr int threads = 6;
  constexpr int perThread = 1500;
  // A clock that moves one second every 200 calls, so rotations make new
  // files and also hit the same second.
  std::atomic<std::int64_t> calls{0};
  Clock clk = [&calls] {
    return testing::sampleTime() + std::chrono::seconds(calls.fetch_add(1) / 200);
  };
  auto l = New("stress", {OptDestination(DstFile), OptBufferSize(64), OptClock(clk),
                          OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 100000, .MaxSizeInBytes = 65536,
                                          .GzipOnRotation = true, .RotateDaily = true})});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&log, t] {
      for (int i = 0; i < perThread; ++i) {
        log->Inf().Svc("stress").Num("t", t).Num("i", i).Comment("line %d of %d", i, t).Write();
      }
    });
  }
  for (auto& t : ts) t.join();
  ASSERT_FALSE(log->Close());

  std::set<std::pair<int, int>> seen;
  std::size_t total = 0;
  for (const auto& de : std::filesystem::directory_iterator(dir.path())) {
    if (!de.is_regular_file() || de.is_symlink()) continue;
    const std::string name = de.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    std::string content = readAll(de.path());
    std::size_t from = 0;
    while (from < content.size()) {
      const std::size_t nl = content.find('\n', from);
      ASSERT_NE(nl, std::string::npos) << name;
      const std::string line = content.substr(from, nl - from);
      from = nl + 1;
      ++total;
      const auto tAt = line.find("\"t\":\"");
      const auto iAt = line.find("\"i\":\"");
      ASSERT_NE(tAt, std::string::npos) << line;
      seen.emplace(std::stoi(line.substr(tAt + 5)), std::stoi(line.substr(iAt + 5)));
    }
  }
  EXPECT_EQ(total, static_cast<std::size_t>(threads * perThread));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}

}  // namespace
}  // namespace qz::loglib
