// Decoded raster images: 8-bit RGBA, rows top to bottom, not premultiplied.
//
//   auto img = ui::DecodePNG(bytes);
//   if (!img) ... img.error() ...
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "ui/geom.h"

namespace qz::ui {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  Color At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Decodes PNG bytes held in memory. Any other format or a damaged file is an
// error; nothing is read from disk.
Expected<Image> DecodePNG(std::span<const unsigned char> bytes);

// Encodes an image as PNG bytes (tests and tools only need this).
std::vector<unsigned char> EncodePNG(const Image& img);

}  // namespace qz::ui
