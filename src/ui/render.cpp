/*
 * Render walks the op list in order, sending drawing ops to a Raster over the caller's frame and
 * turning SetCursor and Hit ops into rectangles cut to the clip current at that point in the list,
 * so the push and pop order in the list decides what each op can reach. Glyph bitmaps are cached
 * in the renderer by face, glyph, size and sub-pixel pen shift; text ops fetch them through glyph,
 * which rasterizes only on a miss.
 */
#include "ui/render.h"

#include <cmath>

namespace qz::ui {

namespace {

// Pen positions are rounded to a quarter pixel, so a face, glyph and size have at most four cached
// bitmaps.
constexpr int kShifts = 4;  // horizontal pen positions per pixel

Rect toRect(const RectF& r) {
  return {{static_cast<int>(std::lround(r.x0)), static_cast<int>(std::lround(r.y0))},
          {static_cast<int>(std::lround(r.x1)), static_cast<int>(std::lround(r.y1))}};
}

}  // namespace

const GlyphBitmap& Renderer::glyph(const std::shared_ptr<const Face>& face, int g, float sizePx, int shift) {
  // Size is keyed in 1/64 px, so 17.5 px becomes 1120 and sizes that round to the same key share a
  // bitmap.
  const key k{face.get(), g, static_cast<int>(std::lround(sizePx * 64)), shift};
  auto it = glyphs_.find(k);
  if (it != glyphs_.end()) return it->second;
  // Holding the shared_ptr keeps the face alive while its address is a key, so a later face cannot
  // reuse that address and hit old bitmaps; emplace leaves an existing entry as it is.
  faces_.emplace(face.get(), face);
  // The returned reference points into a std::map, whose elements stay put when later glyphs are
  // inserted.
  return glyphs_.emplace(k, face->Rasterize(g, sizePx, static_cast<float>(shift) / kShifts)).first->second;
}

HitMap Renderer::Render(const Ops& ops, Frame& frame) {
  Raster raster(frame);
  HitMap hits;
  const Rect bounds{{0, 0}, {frame.width, frame.height}};
  for (const Op& op : ops.List()) {
    switch (op.type) {
      case OpType::Rect:
        raster.FillRect(toRect(op.r), op.color);
        break;
      case OpType::RoundRect:
        raster.FillRoundRect(op.r, op.radius, op.color, op.stroke);
        break;
      case OpType::Capsule:
        raster.FillCapsule(op.r.x0, op.r.y0, op.r.x1, op.r.y1, op.stroke, op.color);
        break;
      case OpType::Image:
        if (op.image) raster.DrawImage(*op.image, op.r);
        break;
      case OpType::Text: {
        const TextLayout& t = ops.Texts()[op.text];
        for (const ShapedGlyph& sg : t.glyphs) {
          const float px = op.r.x0 + sg.x;
          const float fl = std::floor(px);
          int shift = static_cast<int>(std::lround((px - fl) * kShifts));
          int x = static_cast<int>(fl);
          // Example: px 10.9 gives fl 10 and 0.9 * 4 = 3.6, which rounds to 4; that becomes shift
          // 0 at x 11, so shifts stay in 0..3.
          if (shift == kShifts) shift = 0, ++x;
          const GlyphBitmap& b = glyph(t.face, sg.glyph, t.sizePx, shift);
          if (b.coverage.empty()) continue;
          const int y = static_cast<int>(std::lround(op.r.y0)) + sg.y;
          raster.DrawMask(b.coverage.data(), b.width, b.height, x + b.left, y + b.top, op.color);
        }
        break;
      }
      case OpType::PushClip:
        raster.PushClip(toRect(op.r), op.radius);
        break;
      case OpType::PopClip:
        raster.PopClip();
        break;
      case OpType::SetCursor: {
        // Cursor areas are also cut to the frame, while hit areas below are cut only to the clip.
        const Rect r = toRect(op.r).Intersect(raster.ClipRect()).Intersect(bounds);
        if (!r.Empty()) hits.cursors.push_back({r, op.cursor});
        break;
      }
      case OpType::Hit: {
        const Rect r = toRect(op.r).Intersect(raster.ClipRect());
        if (!r.Empty() && op.target) hits.hits.push_back({r, op.target});
        break;
      }
    }
  }
  return hits;
}

}  // namespace qz::ui
