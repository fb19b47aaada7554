/*
 * Tests the PNG codec. An RGBA image is encoded and decoded back to the same size and pixels,
 * inputs that are not PNG (including a cut embedded icon) are refused, and the embedded icon is
 * checked for its size and alpha.
 */
#include "ui/image.h"

#include <gtest/gtest.h>

#include "assets/assets.h"

namespace qz::ui {
namespace {

TEST(Image, EncodedFrameDecodesToTheSamePixels) {
  Image img{3, 2, {}};
  // 3 x 2 RGBA is 24 bytes, filled with 0, 10, 20, up to 230.
  for (int i = 0; i < 24; ++i) img.pixels.push_back(static_cast<uint8_t>(i * 10));
  auto back = DecodePNG(EncodePNG(img));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(Image, RejectsWhatIsNotAPNG) {
  const std::vector<std::vector<unsigned char>> bad = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},  // a signature and nothing else
  };
  for (const auto& b : bad) EXPECT_FALSE(DecodePNG(b)) << b.size();
  // A real PNG cut short.
  std::vector<unsigned char> cut(assets::Icon.begin(), assets::Icon.begin() + assets::Icon.size() / 2);
  EXPECT_FALSE(DecodePNG(cut));
}

TEST(Image, EmbeddedIconIs256SquareRGBA) {
  auto icon = DecodePNG(assets::Icon);
  ASSERT_TRUE(icon) << icon.error().Message();
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  // Pixel (0, 0) must be fully transparent and the centre fully opaque.
  EXPECT_EQ(icon->At(0, 0).a, 0) << "rounded tile leaves the corner transparent";
  EXPECT_EQ(icon->At(128, 128).a, 255);
}

}  // namespace
}  // namespace qz::ui
