// Font faces the text shaper draws with. A face is either parsed from
// TrueType bytes (stb_truetype) or the toolkit's built-in face, a small
// stroke font that needs no file and serves when a TrueType file does not
// parse.
//
//   auto face = ui::ParseTrueType(bytes);          // Expected<shared_ptr<Face>>
//   ui::FontCollection fc{{"Public Sans", ui::Weight::Normal, *face}};
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace qz::ui {

enum class Weight { Normal = 400, SemiBold = 600 };

// Vertical metrics in pixels at some size: ascent above the baseline
// (positive), descent below it (positive), extra gap between lines.
struct FaceMetrics {
  float ascent = 0;
  float descent = 0;
  float lineGap = 0;
};

// A glyph's coverage bitmap; (left, top) is its offset from the pen
// position on the baseline.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<uint8_t> coverage;
};

class Face {
 public:
  virtual ~Face() = default;
  virtual FaceMetrics Metrics(float sizePx) const = 0;
  // Glyph index for a code point; 0 when the face lacks it.
  virtual int GlyphIndex(char32_t cp) const = 0;
  virtual float Advance(int glyph, float sizePx) const = 0;
  virtual float Kern(int left, int right, float sizePx) const = 0;
  // Renders a glyph with the pen `shiftX` (0..1) pixels right of a pixel edge.
  virtual GlyphBitmap Rasterize(int glyph, float sizePx, float shiftX) const = 0;
};

// Parses TrueType bytes, which must outlive the face (the embedded fonts
// live for the whole program).
Expected<std::shared_ptr<const Face>> ParseTrueType(std::span<const unsigned char> bytes);

// The toolkit's own face, drawn from built-in stroke data.
std::shared_ptr<const Face> BuiltinFace();

struct FontFace {
  std::string family;
  Weight weight = Weight::Normal;
  std::shared_ptr<const Face> face;
};

using FontCollection = std::vector<FontFace>;

// The built-in faces, one per weight, used when the real fonts do not load.
FontCollection BuiltinCollection();

}  // namespace qz::ui
