/*
 * Tests the base64 and hex helpers: every input length from 0 to 69 bytes must decode back
 * unchanged, malformed input must be refused with the offset of the first offending byte, and hex
 * output must be lower case.
 */
#include "utilz/encoding.h"

#include <gtest/gtest.h>

namespace qz::utilz {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  std::string data;
  for (int n = 0; n < 70; ++n) {
    auto back = DecodeBase64(EncodeBase64(data));
    ASSERT_TRUE(back) << n << ": " << back.error().Message();
    EXPECT_EQ(*back, data);
    // The byte is appended after the check, so the first pass tests the empty string; n * 37 + 11
    // spreads the bytes over many values, including ones above 0x7F.
    data += static_cast<char>(n * 37 + 11);
  }
  EXPECT_EQ(EncodeBase64("foob"), "Zm9vYg==");
  EXPECT_EQ(EncodeBase64("fooba"), "Zm9vYmE=");
}

TEST(Base64, RefusesWithOffsetOfFirstBadByte) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"Zm9vYg", "illegal base64 data at input byte 4"},       // padding missing
      {"Zm9vY", "illegal base64 data at input byte 4"},        // incomplete group
      {"Zm9vYg=", "illegal base64 data at input byte 7"},      // half the padding
      {"Zm9vYg=x", "illegal base64 data at input byte 6"},
      {"Zm9vYg==Zm9v", "illegal base64 data at input byte 8"},  // data after padding
      {"Zm9v=mFy", "illegal base64 data at input byte 4"},
      {"Zm9vY===", "illegal base64 data at input byte 5"},
      {"Zm9v\nYmFy", "illegal base64 data at input byte 4"},   // no line breaks
      {" Zm9v", "illegal base64 data at input byte 0"},
      {"Zm9v-_Fy", "illegal base64 data at input byte 4"},     // URL alphabet
  };
  for (const auto& c : cases) {
    auto got = DecodeBase64(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
  // Empty input is valid and decodes to an empty string, unlike the short groups refused above.
  auto empty = DecodeBase64("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(Hex, LowerCase) { EXPECT_EQ(HexLower(std::string("\x00\xab\xff\x10", 4)), "00abff10"); }

}  // namespace
}  // namespace qz::utilz
