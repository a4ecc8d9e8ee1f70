#pragma once
// Small scene builder for picture-processor tests: a picture buffer, tiles
// written straight into VRAM, colours into CGRAM, sprites into OAM, and a
// PNG writer so a person can look at the result.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/snes.h"

namespace ppu_test {

constexpr int kMaxWidth = 256 + 2 * kMaxExtColumns;

struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kMaxWidth) * 240, 0xDEADBEEF);
  int width = 256;
  int margin = 0;
  // Screen column x (may be negative) of picture line `line` (1-224).
  uint32_t at(int line, int x) const { return pixels[size_t(line - 1) * width + margin + x]; }
};

// Fresh console PPU with the picture wired up; ext columns on each side.
inline Ppu* fresh_ppu(Picture& pic, uint32_t options = 0, int ext = 0) {
  Ppu* p = ppu_create();
  g_snes.ppu = p;
  ppu_reset(p);
  ppu_set_widescreen(p, ext);
  pic.margin = p->ext_margin;
  pic.width = 256 + 2 * pic.margin;
  std::fill(pic.pixels.begin(), pic.pixels.end(), 0xDEADBEEF);
  ppu_set_output(p, reinterpret_cast<uint8_t*>(pic.pixels.data()), uint32_t(pic.width) * 4, options);
  return p;
}

inline uint16_t bgr(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// Expected BGRX value of a 5-bit colour at a brightness.
inline uint32_t out_pixel(int r, int g, int b, int bright = 15) {
  auto c = [&](int v) { return uint32_t((v * 8 + v / 4) * bright / 15); };
  return c(b) | c(g) << 8 | c(r) << 16;
}

// Planar tile of `bpp` bits at a VRAM word address from an 8x8 pixel array.
inline void put_tile(Ppu* p, uint32_t word_addr, int bpp, const uint8_t pix[8][8]) {
  for (int row = 0; row < 8; ++row)
    for (int k = 0; k < bpp / 2; ++k) {
      uint16_t w = 0;
      for (int col = 0; col < 8; ++col) {
        int v = pix[row][col];
        w |= uint16_t(((v >> (2 * k)) & 1) << (7 - col));
        w |= uint16_t(((v >> (2 * k + 1)) & 1) << (15 - col));
      }
      p->vram[(word_addr + row + 8 * k) & 0x7FFF] = w;
    }
}

inline void put_solid_tile(Ppu* p, uint32_t word_addr, int bpp, int value) {
  uint8_t pix[8][8];
  std::memset(pix, value, sizeof pix);
  put_tile(p, word_addr, bpp, pix);
}

// A sprite: index, position, attribute word (tile, name, palette, priority,
// flips), X bit 8, large size.
inline void put_sprite(Ppu* p, int i, int x, int y, uint16_t attr, bool large = false) {
  p->oam[i * 2] = uint16_t((x & 0xFF) | (y & 0xFF) << 8);
  p->oam[i * 2 + 1] = attr;
  uint8_t& hb = p->oam_high_table[i >> 2];
  int shift = (i & 3) * 2;
  hb = uint8_t((hb & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
}

// Moves every sprite off the visible lines (Y = 240 sits below line 224).
inline void hide_sprites(Ppu* p) {
  for (int i = 0; i < 128; ++i) put_sprite(p, i, 0, 240, 0);
}

inline void draw_lines(Ppu* p, int first = 1, int last = 224) {
  for (int line = first; line <= last; ++line) ppu_run_line(p, line);
}

// Uncompressed-enough PNG (RGB, zlib via compress2) of a BGRX picture.
inline bool write_png(const std::string& path, const uint32_t* px, int width, int height) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      uint32_t v = px[size_t(y) * width + x];
      raw.push_back(uint8_t(v >> 16));
      raw.push_back(uint8_t(v >> 8));
      raw.push_back(uint8_t(v));
    }
  }
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
  z.resize(zlen);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto be32 = [](uint8_t* b, uint32_t v) {
    b[0] = uint8_t(v >> 24); b[1] = uint8_t(v >> 16); b[2] = uint8_t(v >> 8); b[3] = uint8_t(v);
  };
  auto chunk = [&](const char* type, const uint8_t* data, uint32_t len) {
    uint8_t hdr[8];
    be32(hdr, len);
    std::memcpy(hdr + 4, type, 4);
    std::fwrite(hdr, 1, 8, f);
    if (len) std::fwrite(data, 1, len, f);
    uLong crc = crc32(0, hdr + 4, 4);
    if (len) crc = crc32(crc, data, len);
    uint8_t c[4];
    be32(c, uint32_t(crc));
    std::fwrite(c, 1, 4, f);
  };
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(sig, 1, 8, f);
  uint8_t ihdr[13];
  be32(ihdr, uint32_t(width));
  be32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  chunk("IHDR", ihdr, 13);
  chunk("IDAT", z.data(), uint32_t(z.size()));
  chunk("IEND", nullptr, 0);
  return std::fclose(f) == 0;
}

}  // namespace ppu_test
