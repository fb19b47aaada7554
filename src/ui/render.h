// Runs an operation list into a frame and collects its hit map. The
// renderer keeps rasterized glyphs between frames, so one renderer serves
// one window (or one headless caller) for its whole life.
//
//   Renderer r;
//   Frame f(w, h);
//   HitMap hits = r.Render(ops, f);
#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "ui/clickable.h"
#include "ui/ops.h"
#include "ui/raster.h"

namespace qz::ui {

class Renderer {
 public:
  HitMap Render(const Ops& ops, Frame& frame);

 private:
  const GlyphBitmap& glyph(const std::shared_ptr<const Face>& face, int glyph, float sizePx, int shift);

  // Glyph bitmaps by face, glyph, size (in 1/64 px) and pen shift (in
  // quarter pixels). The face is held so its address stays unique.
  using key = std::tuple<const Face*, int, int, int>;
  std::map<key, GlyphBitmap> glyphs_;
  std::map<const Face*, std::shared_ptr<const Face>> faces_;
};

}  // namespace qz::ui
