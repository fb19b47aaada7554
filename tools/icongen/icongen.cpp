// Draws the product icon: a rounded tile in the brand's blue with three
// stacked storage platters, each with its activity light. Writes the 256 x
// 256 RGBA PNG and a Windows icon file that carries that PNG.
//
//   icongen app.png app.ico
//
// The outputs are committed in resources/; run this again after changing
// the drawing.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kSamples = 4;  // per axis, for anti-aliasing

struct RGBA {
  double r, g, b, a;
};

// Signed distance to a rounded rectangle centred at (cx, cy).
double roundedRectDistance(double x, double y, double cx, double cy, double hw, double hh, double radius) {
  const double qx = std::abs(x - cx) - (hw - radius);
  const double qy = std::abs(y - cy) - (hh - radius);
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

RGBA over(RGBA dst, RGBA src) {
  const double a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto mix = [&](double s, double d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), a};
}

RGBA sample(double x, double y) {
  RGBA px{0, 0, 0, 0};
  // The tile: a gentle vertical gradient from a lighter to the brand blue.
  if (roundedRectDistance(x, y, 128, 128, 120, 120, 52) <= 0) {
    const double t = y / kSize;
    px = over(px, {(0x33 * (1 - t) + 0x1F * t) / 255.0, (0x9C * (1 - t) + 0x7D * t) / 255.0,
                   (0xBE * (1 - t) + 0x9B * t) / 255.0, 1});
  }
  // Three platters, the lowest the most opaque.
  const double centres[] = {82, 128, 174};
  const double alpha[] = {0.78, 0.9, 1.0};
  for (int i = 0; i < 3; ++i) {
    if (roundedRectDistance(x, y, 128, centres[i], 76, 17, 17) <= 0) {
      px = over(px, {1, 1, 1, alpha[i]});
      const double dx = x - 182, dy = y - centres[i];
      if (dx * dx + dy * dy <= 6.5 * 6.5) px = over(px, {0x1F / 255.0, 0x7D / 255.0, 0x9B / 255.0, 1});
    }
  }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icongen OUT.png OUT.ico\n");
    return 2;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      RGBA acc{0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const RGBA s = sample(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
          acc.r += s.r * s.a, acc.g += s.g * s.a, acc.b += s.b * s.a, acc.a += s.a;
        }
      }
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
      const double n = kSamples * kSamples;
      if (acc.a > 0) {
        p[0] = static_cast<uint8_t>(std::lround(acc.r / acc.a * 255));
        p[1] = static_cast<uint8_t>(std::lround(acc.g / acc.a * 255));
        p[2] = static_cast<uint8_t>(std::lround(acc.b / acc.a * 255));
      }
      p[3] = static_cast<uint8_t>(std::lround(acc.a / n * 255));
    }
  }
  int pngLen = 0;
  unsigned char* png = stbi_write_png_to_mem(pixels.data(), kSize * 4, kSize, kSize, 4, &pngLen);
  if (png == nullptr) return 1;
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(png), pngLen);

  // ICONDIR, one ICONDIRENTRY (0 stands for 256), then the PNG itself.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  for (int shift = 0; shift < 32; shift += 8) ico.push_back(static_cast<uint8_t>(pngLen >> shift));
  for (int shift = 0; shift < 32; shift += 8) ico.push_back(static_cast<uint8_t>(22 >> shift));
  ico.insert(ico.end(), png, png + pngLen);
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  STBIW_FREE(png);
  return 0;
}
