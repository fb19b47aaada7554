/*
 * Turns UTF-8 text into positioned glyphs. Layout decodes the text, splits it at "\n" into
 * paragraphs, shapes each with the face FaceFor picks (glyph index plus advance, with kerning
 * against the next glyph), wraps greedily by words within maxWidth, then measures the lines and
 * places glyphs by pen x and line baseline. Spaces stay in the lines for their advances but are
 * never emitted as glyphs.
 */
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qz::ui {

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
    // a continuation byte or anything from 0xF8 up gives 0, which is invalid.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the input is invalid.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past the last plane are invalid.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below the 2-byte minimum of 0x80, so it is rejected.
    if (ok && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so a bad lead followed by continuation bytes yields one U+FFFD
      // per byte.
      i += 1;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

Shaper::Shaper(FontCollection faces) : faces_(std::move(faces)) {
  // An empty collection is replaced so FaceFor's front() always has an element.
  if (faces_.empty()) faces_ = BuiltinCollection();
}

std::shared_ptr<const Face> Shaper::FaceFor(Weight w) const {
  const FontFace* best = &faces_.front();
  for (const auto& f : faces_)
    if (std::abs(int(f.weight) - int(w)) < std::abs(int(best->weight) - int(w))) best = &f;
  return best->face;
}

namespace {

struct glyphRef {
  int glyph;
  char32_t cp;
  float advance;  // including kerning against the next glyph on the line
};

}  // namespace

TextLayout Shaper::Layout(std::string_view text, Weight w, float sizePx, int maxWidth, Align align,
                          int minWidth) const {
  TextLayout out;
  out.text = std::string(text);
  out.face = FaceFor(w);
  out.sizePx = sizePx;
  const Face& face = *out.face;
  const FaceMetrics m = face.Metrics(sizePx);
  out.lineHeight = static_cast<int>(std::lround(m.ascent + m.descent + m.lineGap));
  const int ascent = static_cast<int>(std::lround(m.ascent));
  out.baseline = ascent;

  const std::u32string cps = DecodeUTF8(text);
  // Each paragraph (between explicit breaks) is wrapped on its own.
  std::vector<std::vector<glyphRef>> lines;
  auto shapeRun = [&](const std::u32string& run) {
    std::vector<glyphRef> g;
    g.reserve(run.size());
    for (char32_t cp : run) {
      // Carriage returns and tabs become spaces, so they break words and are not drawn.
      if (cp == '\r' || cp == '\t') cp = ' ';
      g.push_back({face.GlyphIndex(cp), cp, 0});
    }
    for (size_t i = 0; i < g.size(); ++i) {
      g[i].advance = face.Advance(g[i].glyph, sizePx);
      if (i + 1 < g.size()) g[i].advance += face.Kern(g[i].glyph, g[i + 1].glyph, sizePx);
    }
    return g;
  };
  auto width = [](const std::vector<glyphRef>& g, size_t from, size_t to) {
    float wsum = 0;
    for (size_t i = from; i < to; ++i) wsum += g[i].advance;
    return wsum;
  };
  // A maxWidth of 0 or less means no wrapping.
  const float limit = maxWidth > 0 ? static_cast<float>(maxWidth) : 1e9f;

  size_t start = 0;
  // The <= gives text ending in "\n" a final empty line, and empty text one empty line.
  while (start <= cps.size()) {
    size_t end = cps.find(U'\n', start);
    if (end == std::u32string::npos) end = cps.size();
    const std::vector<glyphRef> g = shapeRun(cps.substr(start, end - start));
    size_t pos = 0;
    do {
      // Take as many whole words as fit; the spaces at the break go away.
      size_t best = pos, i = pos;
      while (i < g.size()) {
        size_t wordEnd = i;
        while (wordEnd < g.size() && g[wordEnd].cp != ' ') ++wordEnd;
        // The 0.01 allowance keeps float sums that land just over the limit from wrapping.
        if (width(g, pos, wordEnd) > limit + 0.01f) break;
        best = wordEnd;
        i = wordEnd;
        while (i < g.size() && g[i].cp == ' ') ++i;
        // Spaces at the paragraph's end are taken into the line here and trimmed below.
        if (i == g.size()) best = i;
      }
      if (best == pos && pos < g.size()) {
        // Not even one word fits: break it between characters, at least one.
        best = pos + 1;
        while (best < g.size() && width(g, pos, best + 1) <= limit + 0.01f) ++best;
      }
      size_t lineEnd = best;
      while (lineEnd > pos && g[lineEnd - 1].cp == ' ') --lineEnd;
      lines.emplace_back(g.begin() + pos, g.begin() + lineEnd);
      pos = best;
      while (pos < g.size() && g[pos].cp == ' ') ++pos;
    } while (pos < g.size());
    start = end + 1;
  }

  std::vector<float> lineWidths;
  float widest = 0;
  for (auto& l : lines) {
    // The last glyph's kerning belonged to a neighbour on another line.
    if (!l.empty()) l.back().advance = face.Advance(l.back().glyph, sizePx);
    lineWidths.push_back(width(l, 0, l.size()));
    widest = std::max(widest, lineWidths.back());
  }
  out.lines = static_cast<int>(lines.size());
  // Subtracting 0.01 before ceil keeps a width of 80.004 at 80 rather than 81.
  out.width = std::max(minWidth, static_cast<int>(std::ceil(widest - 0.01f)));
  // Wrapped text can't exceed maxWidth, but minWidth always wins over it.
  if (maxWidth > 0) out.width = std::min(out.width, std::max(maxWidth, minWidth));
  out.height = out.lines * out.lineHeight;
  for (size_t li = 0; li < lines.size(); ++li) {
    float x = 0;
    // Flooring keeps centred lines starting on a whole pixel.
    if (align == Align::Middle) x = std::floor((out.width - lineWidths[li]) / 2);
    const int y = static_cast<int>(li) * out.lineHeight + ascent;
    for (const auto& gr : lines[li]) {
      if (gr.cp != ' ') out.glyphs.push_back({gr.glyph, x, y});
      x += gr.advance;
    }
  }
  return out;
}

}  // namespace qz::ui
