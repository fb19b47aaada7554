/*
 * Decodes and encodes PNG in memory through stb_image and stb_image_write, with their file
 * functions compiled out. Decoding always requests four channels, so every accepted PNG comes back
 * as 8-bit RGBA, whatever it stored.
 */
#include "ui/image.h"

#include <climits>
#include <cstring>
#include <memory>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qz::ui {

Expected<Image> DecodePNG(std::span<const unsigned char> bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return NewError("decode png: no image data");
  int w = 0, h = 0, channels = 0;
  // The unique_ptr frees stb's buffer on every return path.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4), stbi_image_free);
  if (!data) return NewError(std::string("decode png: ") + stbi_failure_reason());
  Image img;
  img.width = w;
  img.height = h;
  img.pixels.assign(data.get(), data.get() + static_cast<size_t>(w) * h * 4);
  return img;
}

std::vector<unsigned char> EncodePNG(const Image& img) {
  std::vector<unsigned char> out;
  // The callback may run several times; each chunk is appended to `out`.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<unsigned char>*>(ctx);
        auto* p = static_cast<unsigned char*>(data);
        v->insert(v->end(), p, p + size);
      },
      &out, img.width, img.height, 4, img.pixels.data(), img.width * 4);
  return out;
}

}  // namespace qz::ui
