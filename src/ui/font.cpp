/*
 * Provides two kinds of Face: one backed by stb_truetype font data, and one that draws
 * stb_easy_font's stroke glyphs by box-filtering their quads into a coverage bitmap. ParseTrueType
 * checks the bytes, takes the first font they hold and wraps its fontinfo. Each per-size query
 * then scales font units by the em-to-pixel factor. BuiltinFace and BuiltinCollection hand out
 * function-local statics, so every call shares the same objects.
 */
#include "ui/font.h"

#include <algorithm>
#include <climits>
#include <cmath>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#define STB_EASY_FONT_STATIC
#include <stb/stb_easy_font.h>

namespace qz::ui {

namespace {

class trueTypeFace final : public Face {
 public:
  explicit trueTypeFace(stbtt_fontinfo info) : info_(info) {
    // Read once, in font units.
    stbtt_GetFontVMetrics(&info_, &ascent_, &descent_, &lineGap_);
  }

  FaceMetrics Metrics(float sizePx) const override {
    const float s = scale(sizePx);
    // stb_truetype gives descent as a coordinate below the baseline, usually negative, so it is
    // negated to come out positive as FaceMetrics expects.
    return {ascent_ * s, -descent_ * s, lineGap_ * s};
  }
  // stb_truetype returns 0 for a code point the font lacks, which matches the Face contract.
  int GlyphIndex(char32_t cp) const override { return stbtt_FindGlyphIndex(&info_, static_cast<int>(cp)); }
  float Advance(int glyph, float sizePx) const override {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info_, glyph, &adv, &lsb);
    return adv * scale(sizePx);
  }
  float Kern(int left, int right, float sizePx) const override {
    return stbtt_GetGlyphKernAdvance(&info_, left, right) * scale(sizePx);
  }
  GlyphBitmap Rasterize(int glyph, float sizePx, float shiftX) const override {
    const float s = scale(sizePx);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box is relative to the pen on the baseline, with y growing downward, so y0 is negative
    // above the baseline and becomes top.
    stbtt_GetGlyphBitmapBoxSubpixel(&info_, glyph, s, s, shiftX, 0, &x0, &y0, &x1, &y1);
    GlyphBitmap g;
    g.width = x1 - x0;
    g.height = y1 - y0;
    g.left = x0;
    g.top = y0;
    // Glyphs without an outline, such as a space, give an empty box and come back as an empty
    // bitmap.
    if (g.width <= 0 || g.height <= 0) return GlyphBitmap{};
    g.coverage.resize(static_cast<size_t>(g.width) * g.height);
    // One byte per pixel, with a stride equal to the width.
    stbtt_MakeGlyphBitmapSubpixel(&info_, g.coverage.data(), g.width, g.height, g.width, s, s, shiftX, 0, glyph);
    return g;
  }

 private:
  // Sizes are em sizes, as designers and other toolkits mean them.
  float scale(float sizePx) const { return stbtt_ScaleForMappingEmToPixels(&info_, sizePx); }

  stbtt_fontinfo info_;
  int ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

// The stroke font of stb_easy_font: ASCII only, cells of 10 units per em
// with capitals 7 units high. `bold` thickens every stroke.
class builtinFace final : public Face {
 public:
  explicit builtinFace(bool bold) : bold_(bold) {}

  // At 20 px this gives an ascent of 18, a descent of 6 and no line gap.
  FaceMetrics Metrics(float sizePx) const override { return {sizePx * 0.9f, sizePx * 0.3f, 0}; }
  // Anything outside printable ASCII falls back to '?', so this face never reports a glyph as
  // missing.
  int GlyphIndex(char32_t cp) const override { return cp >= 32 && cp < 127 ? static_cast<int>(cp) : '?'; }
  float Advance(int glyph, float sizePx) const override {
    const char s[2] = {static_cast<char>(glyph), 0};
    // Bold adds half a unit, the same width Rasterize grows each stroke by.
    return stb_easy_font_width(const_cast<char*>(s)) * unit(sizePx) + (bold_ ? unit(sizePx) * 0.5f : 0);
  }
  float Kern(int, int, float) const override { return 0; }
  GlyphBitmap Rasterize(int glyph, float sizePx, float shiftX) const override {
    char text[2] = {static_cast<char>(glyph), 0};
    // Each quad is four vertices of 16 bytes, so this buffer holds up to 64 quads; the call
    // returns how many it wrote.
    std::vector<char> buf(4096);
    const int quads = stb_easy_font_print(0, 0, text, nullptr, buf.data(), static_cast<int>(buf.size()));
    const float u = unit(sizePx);
    const float grow = bold_ ? u * 0.5f : 0;
    // Cell box: glyph strokes live in y 0..10 units (top origin), x 0..6.
    GlyphBitmap g;
    g.left = 0;
    g.top = -static_cast<int>(std::ceil(7 * u));
    // The width covers the 7-unit cell, the bold growth and two pixels for the shift and the
    // antialiased edge.
    g.width = static_cast<int>(std::ceil(7 * u + grow + 2));
    g.height = static_cast<int>(std::ceil(10 * u + 2));
    g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
    const auto* v = reinterpret_cast<const float*>(buf.data());  // x, y, z, colour per vertex
    for (int q = 0; q < quads; ++q) {
      // There are 16 floats per quad: p[0..1] is its top-left vertex and p[8..9] its bottom-right
      // one.
      const float* p = v + static_cast<std::ptrdiff_t>(q) * 16;
      // Strokes move down one pixel to leave a margin row, and bold widens each quad to the right.
      const float qx0 = p[0] * u + shiftX, qy0 = p[1] * u + 1, qx1 = p[8] * u + shiftX + grow, qy1 = p[9] * u + 1;
      for (int y = std::max(0, int(qy0)); y < std::min(g.height, int(std::ceil(qy1))); ++y)
        for (int x = std::max(0, int(qx0)); x < std::min(g.width, int(std::ceil(qx1))); ++x) {
          // Coverage is the area the pixel shares with the quad: for a quad spanning x 1.5..3.0,
          // pixel 1 gets 0.5 in x.
          const float cov = std::clamp(std::min<float>(x + 1, qx1) - std::max<float>(x, qx0), 0.f, 1.f) *
                            std::clamp(std::min<float>(y + 1, qy1) - std::max<float>(y, qy0), 0.f, 1.f);
          auto& c = g.coverage[static_cast<size_t>(y) * g.width + x];
          c = static_cast<uint8_t>(std::min(255, c + static_cast<int>(cov * 255)));
        }
    }
    // Undoes the one-pixel margin added to y.
    g.top += -1;
    return g;
  }

 private:
  // A cell is 10 units per em, so at 20 px one unit is 2 pixels.
  static float unit(float sizePx) { return sizePx / 10; }
  bool bold_;
};

}  // namespace

Expected<std::shared_ptr<const Face>> ParseTrueType(std::span<const unsigned char> bytes) {
  if (bytes.size() < 12 || bytes.size() > INT_MAX) return NewError("parse font: not a font file");
  // Index 0 picks the first font, also inside a collection; a negative offset means the bytes are
  // not recognised.
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0) return NewError("parse font: not a font file");
  stbtt_fontinfo info{};
  if (!stbtt_InitFont(&info, bytes.data(), offset)) return NewError("parse font: damaged font file");
  // A face without the glyphs of plain Latin text is of no use here.
  if (stbtt_FindGlyphIndex(&info, 'a') == 0) return NewError("parse font: no latin glyphs");
  // The face copies the fontinfo, which still points into `bytes`.
  return std::shared_ptr<const Face>(std::make_shared<trueTypeFace>(info));
}

std::shared_ptr<const Face> BuiltinFace() {
  static const auto face = std::make_shared<builtinFace>(false);
  return face;
}

FontCollection BuiltinCollection() {
  static const auto bold = std::make_shared<builtinFace>(true);
  // The normal weight reuses BuiltinFace's instance.
  return {{"builtin", Weight::Normal, BuiltinFace()}, {"builtin", Weight::SemiBold, bold}};
}

}  // namespace qz::ui
