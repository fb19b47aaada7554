// Small value types shared by the whole UI layer: integer points and
// rectangles in pixels, and opaque-or-not sRGB colours.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qz::ui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

// A rectangle from min (inclusive) to max (exclusive).
struct Rect {
  Point min;
  Point max;
  friend bool operator==(Rect, Rect) = default;
  int Dx() const { return max.x - min.x; }
  int Dy() const { return max.y - min.y; }
  bool Empty() const { return max.x <= min.x || max.y <= min.y; }
  bool Contains(Point p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  Rect Add(Point p) const { return {min + p, max + p}; }
  Rect Intersect(Rect o) const {
    Rect r{{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
           {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    if (r.Empty()) return {};
    return r;
  }
};

// Non-premultiplied sRGB with alpha.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(Color, Color) = default;
};

// The same colour with its alpha scaled by `alpha` (0..255).
inline Color MulAlpha(Color c, uint8_t alpha) {
  c.a = static_cast<uint8_t>((c.a * alpha + 127) / 255);
  return c;
}

}  // namespace qz::ui
