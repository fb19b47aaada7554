#include "base/strings.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(Strings, TrimSpace) {
  EXPECT_EQ(TrimSpace("  \t a b \r\n"), "a b");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace(""), "");
}

TEST(Strings, CaseHelpers) {
  EXPECT_EQ(ToLowerASCII("YeS\xc3\x89"), "yes\xc3\x89");
  EXPECT_TRUE(EqualFoldASCII("SHA512", "sha512"));
  EXPECT_FALSE(EqualFoldASCII("sha512", "sha51"));
}

TEST(Strings, Sprintf) {
  EXPECT_EQ(Sprintf("%d/%d", 3, 8), "3/8");
  EXPECT_EQ(Sprintf("%s", ""), "");
  EXPECT_EQ(Sprintf("%zu", static_cast<size_t>(1) << 40), "1099511627776");
}

}  // namespace
}  // namespace qz
