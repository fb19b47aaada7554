// The software rasterizer: draws into an RGBA frame with anti-aliased edges.
// Every operation honours a stack of clips, each a rectangle that may have
// rounded corners; coverage below 1 (edges, glyphs, clip corners) blends
// the colour over what is already there.
//
//   Frame f(560, 440);
//   Raster r(f);
//   r.FillRect({{0, 0}, {560, 440}}, bg);
//   r.PushClip(card, 12);
//   r.FillRoundRect(card, 12, white);
//   r.PopClip();
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geom.h"
#include "ui/image.h"

namespace qz::ui {

// A frame of pixels, RGBA bytes, rows top to bottom.
struct Frame {
  Frame() = default;
  Frame(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Color At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  Image ToImage() const { return Image{width, height, pixels}; }
};

// Rectangle with float corners, for shapes placed between pixels.
struct RectF {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Raster {
 public:
  explicit Raster(Frame& frame);

  void PushClip(Rect r, float radius = 0);
  void PopClip();
  // The current clip rectangle (the intersection of the stack).
  Rect ClipRect() const { return clip_; }

  void FillRect(Rect r, Color c);
  // Fills a rounded rectangle; with stroke > 0 only a band of that width
  // along its inside edge.
  void FillRoundRect(RectF r, float radius, Color c, float stroke = 0);
  // A line segment with round ends and the given width.
  void FillCapsule(float x0, float y0, float x1, float y1, float width, Color c);
  // Draws `img` scaled into `dst`: area-averaged when shrinking, bilinear
  // when growing.
  void DrawImage(const Image& img, RectF dst);
  // Composites a coverage mask (one byte per pixel, `w` x `h`) at (x, y).
  void DrawMask(const uint8_t* mask, int w, int h, int x, int y, Color c);

 private:
  struct ClipLayer {
    Rect rect;
    float radius;
  };
  // Coverage of the rounded clip layers at a pixel, 0..255.
  int clipCoverage(int x, int y) const;
  void blend(int x, int y, Color c, int coverage);

  Frame& frame_;
  std::vector<ClipLayer> stack_;
  Rect clip_;
  int rounded_ = 0;  // how many layers have rounded corners
};

// Signed distance from (px, py) to a rounded rectangle; negative inside.
float RoundRectDistance(RectF r, float radius, float px, float py);

}  // namespace qz::ui
