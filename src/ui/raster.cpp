/*
 * A software rasteriser that writes RGBA pixels into a Frame. Shape edges are antialiased by
 * turning a signed distance into coverage over a one-pixel ramp. Every pixel goes through blend,
 * which scales that coverage by the rounded-clip coverage and the colour's alpha, then mixes
 * source over destination. Clips form a stack: clip_ is the intersection of its rectangles and
 * bounds every loop, and rounded_ counts the layers with a radius so corner tests are skipped when
 * there are none.
 */
#include "ui/raster.h"

#include <algorithm>
#include <cmath>

namespace qz::ui {

namespace {

// The distance is negative inside: -0.5 or less gives 255, 0.5 or more gives 0, and 0 gives 128.
int coverageFromDistance(float d) {
  // Half a pixel of ramp on each side of the edge.
  const float c = std::clamp(0.5f - d, 0.0f, 1.0f);
  return static_cast<int>(c * 255.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings): c is clamped to [0, 1]
}

}  // namespace

// Signed distance, negative inside. qx and qy measure how far the point lies past the rectangle
// shrunk by the radius: for a 0..10 square with radius 0, point (12, 5) gives 2 and point (5, 5)
// gives -5.
float RoundRectDistance(RectF r, float radius, float px, float py) {
  const float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2;
  radius = std::clamp(radius, 0.0f, std::min(hw, hh));
  const float qx = std::abs(px - (r.x0 + hw)) - (hw - radius);
  const float qy = std::abs(py - (r.y0 + hh)) - (hh - radius);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

Raster::Raster(Frame& frame) : frame_(frame), clip_{{0, 0}, {frame.width, frame.height}} {}

void Raster::PushClip(Rect r, float radius) {
  stack_.push_back({r, radius});
  if (radius > 0) ++rounded_;
  // Pushing only shrinks the clip, and it may become empty, after which nothing draws.
  clip_ = clip_.Intersect(r);
}

void Raster::PopClip() {
  if (stack_.empty()) return;
  if (stack_.back().radius > 0) --rounded_;
  stack_.pop_back();
  // An intersection cannot be undone, so the clip is rebuilt from the frame and the remaining
  // layers.
  clip_ = {{0, 0}, {frame_.width, frame_.height}};
  for (const auto& l : stack_) clip_ = clip_.Intersect(l.rect);
}

// Rectangular clipping is already done by clip_; this adds only the partial coverage of rounded
// corners.
int Raster::clipCoverage(int x, int y) const {
  if (rounded_ == 0) return 255;
  int cov = 255;
  for (const auto& l : stack_) {
    if (l.radius <= 0) continue;
    const float r = l.radius;
    // Only the corner squares can be partly covered.
    const bool nearX = x < l.rect.min.x + r || x >= l.rect.max.x - r;
    const bool nearY = y < l.rect.min.y + r || y >= l.rect.max.y - r;
    if (!(nearX && nearY)) continue;
    const RectF rf{float(l.rect.min.x), float(l.rect.min.y), float(l.rect.max.x), float(l.rect.max.y)};
    // Coverages of nested rounded clips multiply.
    cov = cov * coverageFromDistance(RoundRectDistance(rf, r, x + 0.5f, y + 0.5f)) / 255;
  }
  return cov;
}

void Raster::blend(int x, int y, Color c, int coverage) {
  coverage = coverage * clipCoverage(x, y) / 255;
  // A colour alpha of 200 at coverage 128 gives an effective alpha of 100.
  const int a = c.a * coverage / 255;
  if (a <= 0) return;
  uint8_t* p = &frame_.pixels[(static_cast<size_t>(y) * frame_.width + x) * 4];
  if (a >= 255) {
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    return;
  }
  const int ia = 255 - a;
  // Colour channels mix by the effective alpha alone: at a = 128, 255 over 0 gives 128. Alpha
  // becomes a plus the remaining share of the old alpha.
  p[0] = static_cast<uint8_t>((c.r * a + p[0] * ia + 127) / 255);
  p[1] = static_cast<uint8_t>((c.g * a + p[1] * ia + 127) / 255);
  p[2] = static_cast<uint8_t>((c.b * a + p[2] * ia + 127) / 255);
  p[3] = static_cast<uint8_t>(a + p[3] * ia / 255);
}

void Raster::FillRect(Rect r, Color c) {
  r = r.Intersect(clip_);
  if (r.Empty() || c.a == 0) return;
  if (rounded_ == 0 && c.a == 255) {
    for (int y = r.min.y; y < r.max.y; ++y) {
      uint8_t* p = &frame_.pixels[(static_cast<size_t>(y) * frame_.width + r.min.x) * 4];
      for (int x = r.min.x; x < r.max.x; ++x, p += 4) p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
    return;
  }
  for (int y = r.min.y; y < r.max.y; ++y)
    for (int x = r.min.x; x < r.max.x; ++x) blend(x, y, c, 255);
}

void Raster::FillRoundRect(RectF rf, float radius, Color c, float stroke) {
  // The pixel box covers every pixel that the fractional rectangle touches.
  Rect r{{static_cast<int>(std::floor(rf.x0)), static_cast<int>(std::floor(rf.y0))},
         {static_cast<int>(std::ceil(rf.x1)), static_cast<int>(std::ceil(rf.y1))}};
  r = r.Intersect(clip_);
  if (r.Empty() || c.a == 0) return;
  radius = std::clamp(radius, 0.0f, std::min(rf.x1 - rf.x0, rf.y1 - rf.y0) / 2);
  // Rows and columns wholly inside the straight part need no distance: the
  // fast path keeps large panels cheap.
  const float edge = std::max(radius, stroke) + 1;
  // Columns whose pixel centres lie more than `edge` inside the shape.
  const int innerX0 = std::max(r.min.x, static_cast<int>(std::floor(rf.x0 + edge)));
  // The exclusive end of the inner run, never past the clipped box.
  const int innerX1 = std::min(r.max.x, static_cast<int>(std::ceil(rf.x1 - edge)) - 1);
  // Plain stores fit only with no stroke, an opaque colour and no rounded clip.
  const bool solid = stroke <= 0 && c.a == 255 && rounded_ == 0;
  for (int y = r.min.y; y < r.max.y; ++y) {
    const float cy = y + 0.5f;
    // A row is in the straight middle when its pixel centre lies more than `edge` (the larger of
    // radius and stroke, plus one) from the top and bottom; there, full coverage needs no
    // distance.
    const bool midY = cy - rf.y0 > edge && rf.y1 - cy > edge;
    for (int x = r.min.x; x < r.max.x; ++x) {
      const float cx = x + 0.5f;
      // With no stroke, a pixel this far inside is fully covered, but blend still applies alpha
      // and the clip corners.
      if (stroke <= 0 && midY && cx - rf.x0 > edge && rf.x1 - cx > edge) {
        if (solid && x >= innerX0 && x < innerX1) {
          // The straight middle of the row: one run of plain stores.
          uint8_t* p = &frame_.pixels[(static_cast<size_t>(y) * frame_.width + x) * 4];
          for (; x < innerX1; ++x, p += 4) p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
          // The run stopped at innerX1; stepping back lets the loop's increment land on it.
          --x;
          continue;
        }
        blend(x, y, c, 255);
        continue;
      }
      const float d = RoundRectDistance(rf, radius, cx, cy);
      int cov = coverageFromDistance(d);
      // A stroke is the shape minus the shape shrunk by the stroke width: with stroke 2, d = -1
      // keeps 255 and d = -3 gives 0.
      if (stroke > 0) cov = std::max(0, cov - coverageFromDistance(d + stroke));
      if (cov > 0) blend(x, y, c, cov);
    }
  }
}

// Draws a segment thickened to `width`; the box adds half the width plus a pixel for the ramp.
void Raster::FillCapsule(float x0, float y0, float x1, float y1, float width, Color c) {
  const float h = width / 2;
  Rect r{{static_cast<int>(std::floor(std::min(x0, x1) - h - 1)), static_cast<int>(std::floor(std::min(y0, y1) - h - 1))},
         {static_cast<int>(std::ceil(std::max(x0, x1) + h + 1)), static_cast<int>(std::ceil(std::max(y0, y1) + h + 1))}};
  r = r.Intersect(clip_);
  const float dx = x1 - x0, dy = y1 - y0;
  // A zero-length segment gives t = 0, so it draws a disc around (x0, y0) rather than dividing by
  // zero.
  const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
  for (int y = r.min.y; y < r.max.y; ++y) {
    for (int x = r.min.x; x < r.max.x; ++x) {
      const float px = x + 0.5f - x0, py = y + 0.5f - y0;
      // The projection is clamped to the segment's ends, which rounds the caps.
      const float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
      const float ex = px - t * dx, ey = py - t * dy;
      const int cov = coverageFromDistance(std::sqrt(ex * ex + ey * ey) - h);
      if (cov > 0) blend(x, y, c, cov);
    }
  }
}

void Raster::DrawImage(const Image& img, RectF dst) {
  if (img.width <= 0 || img.height <= 0 || dst.x1 <= dst.x0 || dst.y1 <= dst.y0) return;
  Rect r{{static_cast<int>(std::floor(dst.x0)), static_cast<int>(std::floor(dst.y0))},
         {static_cast<int>(std::ceil(dst.x1)), static_cast<int>(std::ceil(dst.y1))}};
  r = r.Intersect(clip_);
  // Source pixels per destination pixel: a 200-pixel-wide image drawn 50 wide gives sx = 4, a
  // shrink.
  const float sx = img.width / (dst.x1 - dst.x0), sy = img.height / (dst.y1 - dst.y0);
  for (int y = r.min.y; y < r.max.y; ++y) {
    for (int x = r.min.x; x < r.max.x; ++x) {
      // Footprint of this pixel in the source, in source pixels.
      const float fx0 = (x - dst.x0) * sx, fx1 = (x + 1 - dst.x0) * sx;
      const float fy0 = (y - dst.y0) * sy, fy1 = (y + 1 - dst.y0) * sy;
      float acc[4] = {0, 0, 0, 0}, wsum = 0;
      // If either axis shrinks, both axes use the box filter.
      if (sx > 1 || sy > 1) {
        // Shrinking: average every source pixel the footprint overlaps,
        // weighted by the overlap and premultiplied by alpha.
        const int ix0 = std::max(0, static_cast<int>(std::floor(fx0))), ix1 = std::min(img.width, static_cast<int>(std::ceil(fx1)));
        const int iy0 = std::max(0, static_cast<int>(std::floor(fy0))), iy1 = std::min(img.height, static_cast<int>(std::ceil(fy1)));
        for (int iy = iy0; iy < iy1; ++iy) {
          const float wy = std::min<float>(iy + 1, fy1) - std::max<float>(iy, fy0);
          for (int ix = ix0; ix < ix1; ++ix) {
            const float w = wy * (std::min<float>(ix + 1, fx1) - std::max<float>(ix, fx0));
            const Color s = img.At(ix, iy);
            // Weighting by alpha keeps transparent source pixels from pulling their colour into
            // the result.
            const float a = s.a / 255.0f * w;
            acc[0] += s.r * a, acc[1] += s.g * a, acc[2] += s.b * a, acc[3] += a;
            wsum += w;
          }
        }
      } else {
        // Growing: bilinear between the four nearest source pixel centres.
        const float cx = (fx0 + fx1) / 2 - 0.5f, cy = (fy0 + fy1) / 2 - 0.5f;
        // The footprint centre minus 0.5 is in pixel-centre coordinates, so (ix, iy) is the
        // nearest centre up and left, and tx and ty are the fractions toward the next one.
        const int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
        const float tx = cx - ix, ty = cy - iy;
        for (int k = 0; k < 4; ++k) {
          // Neighbours past the image edge repeat the border pixel.
          const int px = std::clamp(ix + (k & 1), 0, img.width - 1), py = std::clamp(iy + (k >> 1), 0, img.height - 1);
          const float w = ((k & 1) ? tx : 1 - tx) * ((k >> 1) ? ty : 1 - ty);
          const Color s = img.At(px, py);
          const float a = s.a / 255.0f * w;
          acc[0] += s.r * a, acc[1] += s.g * a, acc[2] += s.b * a, acc[3] += a;
          wsum += w;
        }
      }
      // Nothing visible contributes, so the pixel is left unchanged.
      if (wsum <= 0 || acc[3] <= 0) continue;
      // Average alpha; dividing by acc[3] below undoes the premultiplication.
      const float alpha = acc[3] / wsum;
      Color c{static_cast<uint8_t>(std::clamp(acc[0] / acc[3] + 0.5f, 0.0f, 255.0f)),
              static_cast<uint8_t>(std::clamp(acc[1] / acc[3] + 0.5f, 0.0f, 255.0f)),
              static_cast<uint8_t>(std::clamp(acc[2] / acc[3] + 0.5f, 0.0f, 255.0f)), 255};
      // Partly covered edge pixels of the destination take part of it.
      const float ex = std::min<float>(x + 1, dst.x1) - std::max<float>(x, dst.x0);
      const float ey = std::min<float>(y + 1, dst.y1) - std::max<float>(y, dst.y0);
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): clamped to [0, 1], never negative
      blend(x, y, c, static_cast<int>(std::clamp(alpha * ex * ey, 0.0f, 1.0f) * 255 + 0.5f));
    }
  }
}

// `mask` holds w × h coverage bytes in rows w apart, with its top-left at (x, y). Clipping limits
// reads to the visible part, and zero bytes are skipped.
void Raster::DrawMask(const uint8_t* mask, int w, int h, int x, int y, Color c) {
  const Rect r = Rect{{x, y}, {x + w, y + h}}.Intersect(clip_);
  for (int py = r.min.y; py < r.max.y; ++py) {
    const uint8_t* row = mask + static_cast<size_t>(py - y) * w;
    for (int px = r.min.x; px < r.max.x; ++px) {
      const int cov = row[px - x];
      if (cov) blend(px, py, c, cov);
    }
  }
}

}  // namespace qz::ui
