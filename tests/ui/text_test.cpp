/*
 * Tests text shaping on two parsed TrueType faces and the built-in face. A Shaper picks a face by
 * weight and lays out a string at a pixel size, wrap width and alignment into glyph positions,
 * lines and metrics. The cases check line metrics, kerning, wrapping at spaces, centring, face
 * choice, rasterising, parsing refusals and UTF-8 decoding with replacement characters.
 */
#include "ui/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "assets/assets.h"

namespace qz::ui {
namespace {

FontCollection publicSans() {
  auto r = ParseTrueType(assets::PublicSansRegular);
  auto s = ParseTrueType(assets::PublicSansSemiBold);
  EXPECT_TRUE(r && s);
  // Normal comes first and SemiBold second, the order WeightChoosesTheFace checks against fc[0]
  // and fc[1].
  return {{"Public Sans", Weight::Normal, *r}, {"Public Sans", Weight::SemiBold, *s}};
}

// The widest line, measured from the glyph pen positions and advances.
float lineRight(const Shaper& sh, const TextLayout& t, int line) {
  float right = 0;
  for (const auto& g : t.glyphs)
    if (g.y == t.baseline + line * t.lineHeight)
      right = std::max(right, g.x + sh.FaceFor(Weight::Normal)->Advance(g.glyph, t.sizePx));
  return right;
}

TEST(Text, LineHeightComesFromTheFaceMetrics) {
  Shaper sh(publicSans());
  const TextLayout t = sh.Layout("Hg", Weight::Normal, 20, 0, Align::Start);
  const FaceMetrics m = sh.FaceFor(Weight::Normal)->Metrics(20);
  // Line height is the rounded sum of ascent, descent and line gap, and the baseline is the
  // rounded ascent, which treats descent as a positive distance.
  EXPECT_EQ(t.lineHeight, std::lround(m.ascent + m.descent + m.lineGap));
  EXPECT_EQ(t.baseline, std::lround(m.ascent));
  EXPECT_EQ(t.height, t.lineHeight);
}

TEST(Text, KerningTightensPairs) {
  Shaper sh(publicSans());
  const auto face = sh.FaceFor(Weight::Normal);
  const int a = face->GlyphIndex('A'), v = face->GlyphIndex('V');
  EXPECT_LT(face->Kern(a, v, 20), 0);
  const TextLayout t = sh.Layout("AV", Weight::Normal, 20, 0, Align::Start);
  ASSERT_EQ(t.glyphs.size(), 2u);
  // A second glyph placed left of A's full advance shows the pair was kerned.
  EXPECT_LT(t.glyphs[1].x, face->Advance(a, 20));
}

TEST(Text, Wrapping) {
  Shaper sh(publicSans());
  struct tc {
    const char* text;
    int width;
    int lines;  // at least; exactly where nothing needs wrapping
  };
  // The path has no spaces, so at 100 pixels it can only fit by breaking inside words;
  // "para\n\n..." keeps its blank line as a second line, and the empty string still counts as one
  // line.
  const tc cases[] = {
      {"short", 400, 1},
      {"one two three four five six seven eight nine ten", 120, 4},
      {"first\nsecond", 400, 2},
      {"para\n\nafter a blank line", 400, 3},
      {"", 400, 1},
      {"C:\\ProgramData\\Quillora\\Connector\\very\\long\\path\\without\\spaces", 100, 5},
  };
  for (const auto& c : cases) {
    const TextLayout t = sh.Layout(c.text, Weight::Normal, 16, c.width, Align::Start);
    EXPECT_GE(t.lines, c.lines) << c.text;
    if (c.width >= 400) {
      EXPECT_EQ(t.lines, c.lines) << c.text;  // only explicit breaks
    }
    // Neither the layout width nor any line's right edge may pass the wrap width; the extra 0.5
    // allows for rounding.
    EXPECT_LE(t.width, c.width) << c.text;
    for (int l = 0; l < t.lines; ++l) EXPECT_LE(lineRight(sh, t, l), c.width + 0.5f) << c.text << " line " << l;
  }
}

TEST(Text, WrapsBetweenWordsNotInside) {
  Shaper sh(publicSans());
  const TextLayout one = sh.Layout("alpha beta", Weight::Normal, 16, 0, Align::Start);
  // Room for "alpha beta" less a little: "beta" moves down whole.
  const TextLayout two = sh.Layout("alpha beta", Weight::Normal, 16, one.width - 2, Align::Start);
  ASSERT_EQ(two.lines, 2);
  int second = 0;
  for (const auto& g : two.glyphs)
    if (g.y > two.baseline) ++second;
  // Glyphs below the first baseline are the second line; "beta" has 4, so a break inside either
  // word would give another count.
  EXPECT_EQ(second, 4);
}

TEST(Text, CentredLinesShareTheMiddle) {
  Shaper sh(publicSans());
  // The final argument 300 makes the layout report width 300, and the one-glyph first line's
  // centre must land within 1 pixel of 150.
  const TextLayout t = sh.Layout("a\nmuch longer line", Weight::Normal, 16, 400, Align::Middle, 300);
  EXPECT_EQ(t.width, 300);
  const float aWidth = sh.FaceFor(Weight::Normal)->Advance(t.glyphs[0].glyph, 16);
  EXPECT_NEAR(t.glyphs[0].x + aWidth / 2, 150, 1);
}

TEST(Text, WeightChoosesTheFace) {
  FontCollection fc = publicSans();
  Shaper sh(fc);
  EXPECT_EQ(sh.FaceFor(Weight::Normal), fc[0].face);
  EXPECT_EQ(sh.FaceFor(Weight::SemiBold), fc[1].face);
  const TextLayout regular = sh.Layout("Quillora", Weight::Normal, 20, 0, Align::Start);
  const TextLayout bold = sh.Layout("Quillora", Weight::SemiBold, 20, 0, Align::Start);
  // The semi-bold face sets the same word wider.
  EXPECT_GT(bold.width, regular.width);
}

TEST(Text, BuiltinFaceDrawsWithoutFontFiles) {
  Shaper sh(BuiltinCollection());
  const TextLayout t = sh.Layout("Install", Weight::Normal, 20, 0, Align::Start);
  EXPECT_GT(t.width, 20);
  EXPECT_GT(t.lineHeight, 10);
  const GlyphBitmap g = t.face->Rasterize(t.face->GlyphIndex('I'), 20, 0);
  int ink = 0;
  for (uint8_t c : g.coverage) ink += c > 0;
  // The rasterised 'I' must cover more than 5 pixels.
  EXPECT_GT(ink, 5);
}

TEST(Text, ParseRejectsNonFonts) {
  const std::vector<unsigned char> junk(100, 0x41);
  EXPECT_FALSE(ParseTrueType(junk));
  // Both repeated 'A' bytes and empty input are refused.
  EXPECT_FALSE(ParseTrueType({}));
}

TEST(Text, DecodeUTF8ReplacesInvalidSequences) {
  struct tc {
    std::string in;
    std::u32string out;
  };
  // A cut sequence gives one U+FFFD, an overlong form gives one per byte, an encoded surrogate
  // gives three, and a stray 0xff is replaced alone without taking the 'z' that follows.
  const tc cases[] = {
      {"abc", U"abc"},
      {"\xc3\xa9", U"\u00e9"},
      {"\xe2\x82\xac", U"\u20ac"},
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"\xc3", U"\uFFFD"},              // cut short
      {"\xc0\xaf", U"\uFFFD\uFFFD"},    // overlong
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"a\xffz", U"a\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUTF8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qz::ui
