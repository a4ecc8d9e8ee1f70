// Lookup-texture images decoded to RGBA with 8-bit channels.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// No JPEG: this decoder's Huffman table builder reads past its table on a
// crafted 21-byte file (found by the fuzz target), and lookup textures are
// tiles and tables where a lossy format has no place.
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstring>
#include <climits>

#include "host/video/shader_preset.h"
#include "platform/files.h"

namespace {
bool within_caps(int w, int h) {
  return w > 0 && h > 0 && w <= kShaderImageMaxSide && h <= kShaderImageMaxSide &&
         long(w) * long(h) <= kShaderImageMaxPixels;
}
}  // namespace

bool shader_image_decode(const uint8_t* data, size_t size, ShaderImage* out) {
  *out = ShaderImage{};
  if (!data || size == 0 || size > size_t(INT_MAX)) return false;
  int w = 0, h = 0, n = 0;
  // The header first: a few bytes may claim a picture of gigabytes.
  if (!stbi_info_from_memory(data, int(size), &w, &h, &n)) return false;
  if (!within_caps(w, h)) return false;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
  if (!pixels) return false;
  if (!within_caps(w, h)) {
    stbi_image_free(pixels);
    return false;
  }
  out->width = w;
  out->height = h;
  out->channels = n;
  out->rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return true;
}

bool shader_image_load(const char* path, ShaderImage* out) {
  std::vector<uint8_t> bytes;
  *out = ShaderImage{};
  if (platform_read_file(path, kShaderImageFileMax, &bytes) != ReadStatus::ok) return false;
  return shader_image_decode(bytes.data(), bytes.size(), out);
}
