/*
 * Builds an 8-bit RGB PNG in memory and writes it in one call. Each row gets filter byte 0 and the
 * rows are deflated at zlib level 9. The result is then wrapped in IHDR, IDAT and IEND chunks.
 * png_write_xrgb first unpacks pixels into the byte rows that png_write_rgb expects.
 */
#include "diag/png_write.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

void put32be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  // The length field counts only the body. The CRC covers the type and body but not the length.
  put32be(out, uint32_t(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

bool png_write_rgb(const char* path, int w, int h, const uint8_t* rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (1 + size_t(w) * 3));
  for (int y = 0; y < h; y++) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), rgb + size_t(y) * w * 3, rgb + size_t(y + 1) * w * 3);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
  packed.resize(packed_size);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, uint32_t(w));
  put32be(ihdr, uint32_t(h));
  // Bit depth 8, colour type 2 (truecolour), then compression, filter and interlace methods, all
  // 0.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // Returns false on a compression failure, an unopenable file, a short write or a failed close.
  return fclose(f) == 0 && ok;
}

bool png_write_xrgb(const char* path, int w, int h, const uint32_t* pixels, int pitch) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // pitch is counted in pixels. Bits 16–23 become red, 8–15 green and 0–7 blue, and the top
      // byte is dropped.
      uint32_t p = pixels[size_t(y) * pitch + x];
      uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
    }
  return png_write_rgb(path, w, h, rgb.data());
}
