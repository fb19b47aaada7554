// Text shaping from the faces of a FontCollection only: code points to
// glyphs with advances and kerning, lines broken at explicit line breaks and
// wrapped by words at the offered width, line height from the face's
// vertical metrics, start or centre alignment.
//
//   Shaper sh(collection);
//   TextLayout t = sh.Layout("Hello\nworld", Weight::Normal, 17.5f, 300, Align::Start);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/font.h"

namespace qz::ui {

enum class Align { Start, Middle };

struct ShapedGlyph {
  int glyph = 0;
  float x = 0;  // pen position, relative to the layout's left edge
  int y = 0;    // baseline, relative to the layout's top edge
};

struct TextLayout {
  std::string text;  // what was laid out, for finding it again
  std::shared_ptr<const Face> face;
  float sizePx = 0;
  std::vector<ShapedGlyph> glyphs;
  int width = 0;       // the laid-out width: the widest line, at least the given minimum
  int height = 0;      // lines times line height
  int lineHeight = 0;
  int baseline = 0;    // of the first line
  int lines = 0;
};

class Shaper {
 public:
  explicit Shaper(FontCollection faces);

  // The face registered for `w`, or the nearest weight when it has none.
  std::shared_ptr<const Face> FaceFor(Weight w) const;

  // Lays out `text` (UTF-8). Lines wrap at word boundaries so that none is
  // wider than maxWidth; a word longer than a line is broken between
  // characters. "\n" starts a new line. With Align::Middle each line is
  // centred within the layout's width, which is at least minWidth.
  TextLayout Layout(std::string_view text, Weight w, float sizePx, int maxWidth, Align align,
                    int minWidth = 0) const;

  const FontCollection& Faces() const { return faces_; }

 private:
  FontCollection faces_;
};

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::u32string DecodeUTF8(std::string_view s);

}  // namespace qz::ui
