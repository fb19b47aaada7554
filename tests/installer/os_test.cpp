/*
 * Checks the platform-independent helpers. joinWindowsPath joins elements with backslashes and
 * resolves doubled separators, "." and "..". elevationResult turns an elevation probe into an
 * error, and New builds installers that share one platform layer.
 */
#include "installer/os.h"

#include <gtest/gtest.h>

namespace qz::installer {
namespace {

TEST(JoinWindowsPath, JoinsAndCleans) {
  struct tc {
    std::initializer_list<std::string_view> elems;
    std::string want;
  };
  const tc cases[] = {
      {{"C:\\Program Files", "Brennivo", "qz-conn"}, "C:\\Program Files\\Brennivo\\qz-conn"},
      {{"C:\\Program Files\\", "Brennivo", "qz-conn"}, "C:\\Program Files\\Brennivo\\qz-conn"},
      {{"D:\\\\Apps\\\\", "\\Brennivo\\", "qz-conn\\"}, "D:\\Apps\\Brennivo\\qz-conn"},
      {{"D:/Apps/x", ".", "..", "qz-conn.exe"}, "D:\\Apps\\qz-conn.exe"},
      {{"C:\\", "..", "a"}, "C:\\a"},
      {{"C:\\"}, "C:\\"},
      {{"\\\\server\\share\\", "Brennivo"}, "\\\\server\\share\\Brennivo"},
      {{"relative", "..", "..", "x"}, "..\\x"},
      {{"", ""}, "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinWindowsPath(c.elems), c.want) << c.want;
  }
}

TEST(ElevationResult, OnlyAKnownElevatedTokenPasses) {
  EXPECT_FALSE(elevationResult(true));
  // A known false and an unknown result both fail with the same message.
  for (const std::optional<bool> v : {std::optional<bool>(false), std::optional<bool>()}) {
    const Error err = elevationResult(v);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "qz-setup must run elevated; right click it and choose Run as administrator");
  }
}

TEST(New, BuildsOverTheSharedPlatformLayer) {
  auto a = New(Config{});
  auto b = New(Config{.DataDir = "D"});
  ASSERT_NE(a->sys, nullptr);
  // Two separately built installers hold the same Sys instance.
  EXPECT_EQ(a->sys, b->sys);
  EXPECT_EQ(b->cfg.DataDir, "D");
  EXPECT_NE(a->log, nullptr);
}

}  // namespace
}  // namespace qz::installer
