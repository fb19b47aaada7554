/*
 * Tests the software rasteriser on small frames that start white. The cases check filled and
 * stroked rounded rectangles, nested and rounded clips, image drawing with averaging and
 * transparency, and coverage masks blended in the fill colour. Pixels are read back with At and
 * compared to the two colours.
 */
#include "ui/raster.h"

#include <gtest/gtest.h>

namespace qz::ui {
namespace {

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlue{0, 0, 200, 255};

Frame blank(int w, int h) {
  Frame f(w, h);
  // Every pixel starts white, so any pixel that is not drawn compares equal to kWhite.
  Raster(f).FillRect({{0, 0}, {w, h}}, kWhite);
  return f;
}

TEST(Raster, RoundRectLeavesCornersOpenAndFillsTheMiddle) {
  Frame f = blank(40, 40);
  Raster(f).FillRoundRect({0, 0, 40, 40}, 12, kBlue);
  EXPECT_EQ(f.At(0, 0), kWhite) << "corner outside the arc";
  EXPECT_EQ(f.At(20, 20), kBlue);
  EXPECT_EQ(f.At(20, 0), kBlue) << "straight edge on the pixel grid";
  EXPECT_EQ(f.At(39, 20), kBlue);
  // The arc itself is anti-aliased: some pixel near the corner is a blend.
  bool blended = false;
  for (int i = 0; i < 12; ++i) {
    const Color c = f.At(i, 3);
    // Blue has r = 0 and white has r = 255, so any other red value is a blend on the arc's edge.
    if (c.r != 255 && c.r != 0) blended = true;
  }
  EXPECT_TRUE(blended);
}

TEST(Raster, StrokedRoundRectIsHollow) {
  Frame f = blank(40, 40);
  // A stroke width of 2 colours rows 0 and 1 on the top edge and leaves row 2 and the middle
  // white.
  Raster(f).FillRoundRect({0, 0, 40, 40}, 8, kBlue, 2);
  EXPECT_EQ(f.At(20, 0), kBlue);
  EXPECT_EQ(f.At(20, 1), kBlue);
  EXPECT_EQ(f.At(20, 2), kWhite);
  EXPECT_EQ(f.At(20, 20), kWhite);
}

TEST(Raster, ClipsNestAndPopBack) {
  Frame f = blank(20, 20);
  Raster r(f);
  r.PushClip({{5, 5}, {15, 15}});
  r.PushClip({{0, 0}, {10, 10}});
  // Only the intersection of both clips, 5..10 on each axis, is filled.
  r.FillRect({{0, 0}, {20, 20}}, kBlue);
  r.PopClip();
  // Popping the inner clip brings back the outer one unchanged.
  EXPECT_EQ(r.ClipRect(), (Rect{{5, 5}, {15, 15}}));
  r.PopClip();
  EXPECT_EQ(f.At(4, 4), kWhite);
  EXPECT_EQ(f.At(5, 5), kBlue);
  EXPECT_EQ(f.At(9, 9), kBlue);
  EXPECT_EQ(f.At(10, 10), kWhite);
  // With every clip popped, the fill is cut only by the frame, so (19, 19) is drawn.
  r.FillRect({{18, 18}, {30, 30}}, kBlue);  // past the frame's edge
  EXPECT_EQ(f.At(19, 19), kBlue);
}

TEST(Raster, RoundedClipCutsCorners) {
  Frame f = blank(30, 30);
  Raster r(f);
  r.PushClip({{0, 0}, {30, 30}}, 10);
  r.FillRect({{0, 0}, {30, 30}}, kBlue);
  r.PopClip();
  EXPECT_EQ(f.At(0, 0), kWhite);
  EXPECT_EQ(f.At(29, 29), kWhite);
  EXPECT_EQ(f.At(15, 0), kBlue);
}

TEST(Raster, ShrunkImageAveragesItsPixels) {
  // A 4 x 4 checkerboard of black and white shrinks to mid grey, not to
  // whichever pixel a point sample hits.
  Image img{4, 4, std::vector<uint8_t>(64)};
  for (int i = 0; i < 16; ++i) {
    // Row plus column parity gives a checkerboard, 8 black and 8 white, whose mean 127.5 is
    // expected within 2 of 128.
    const uint8_t v = ((i % 4) + (i / 4)) % 2 ? 255 : 0;
    img.pixels[i * 4] = img.pixels[i * 4 + 1] = img.pixels[i * 4 + 2] = v;
    img.pixels[i * 4 + 3] = 255;
  }
  Frame f = blank(1, 1);
  Raster(f).DrawImage(img, {0, 0, 1, 1});
  EXPECT_NEAR(f.At(0, 0).r, 128, 2);
}

TEST(Raster, TransparentImagePixelsKeepTheBackground) {
  // Every byte is zero, including alpha, so the drawn image must leave the white background as it
  // is.
  Image img{2, 2, std::vector<uint8_t>(16, 0)};
  Frame f = blank(8, 8);
  Raster(f).DrawImage(img, {0, 0, 8, 8});
  EXPECT_EQ(f.At(4, 4), kWhite);
}

TEST(Raster, MaskBlendsByCoverageAndStaysInsideTheFrame) {
  const uint8_t mask[4] = {0, 128, 255, 255};
  Frame f = blank(3, 3);
  // Mask value 0 leaves (1, 1) white, 128 half-blends (2, 1) to about 127 red, and 255 makes (1,
  // 2) fully blue.
  Raster(f).DrawMask(mask, 2, 2, 1, 1, kBlue);  // the last column falls off
  EXPECT_EQ(f.At(1, 1), kWhite);
  EXPECT_NEAR(f.At(2, 1).r, 127, 2);
  EXPECT_EQ(f.At(1, 2), kBlue);
}

}  // namespace
}  // namespace qz::ui
