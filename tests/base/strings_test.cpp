/*
 * Tests the string helpers. TrimSpace drops spaces, tabs and line ends at both ends; ToLowerASCII
 * and EqualFoldASCII change only ASCII letters; Sprintf formats printf-style; and FormatDuration
 * gives compact unit text.
 */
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
  // Non-ASCII bytes pass through unchanged.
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

namespace qz {
namespace {

TEST(Strings, FormatDuration) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    std::string want;
  } cases[] = {
      {seconds(60), "1m0s"},  {seconds(0), "0s"},           {milliseconds(2500), "2.5s"},
      {milliseconds(300), "300ms"}, {hours(1) + seconds(3), "1h0m3s"}, {seconds(5), "5s"},
      {milliseconds(1), "1ms"},    {nanoseconds(1500), "1.5\u00b5s"}, {nanoseconds(7), "7ns"},
  };
  // Zero is "0s", inner zero parts stay ("1h0m3s"), fractions use a decimal in the largest unit
  // ("2.5s", "1.5µs"), and durations under a second switch to ms, µs or ns.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

}  // namespace
}  // namespace qz
