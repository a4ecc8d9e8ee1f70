#pragma once
// Pieces the two line renderers share: layer order per mode, windows, map and
// character fetches, and the final colour math and brightness.
#include <cstdint>

#include "snes/ppu.h"

namespace ppu_render {

constexpr int kLayerObj = 4;
constexpr int kLayerBackdrop = 5;
constexpr int kMaxOrder = 12;

struct OrderEntry {
  uint8_t layer;  // 0-3 BG1-BG4, 4 OBJ
  uint8_t prio;
};

struct ModeInfo {
  uint8_t count;
  OrderEntry order[kMaxOrder];
  uint8_t bpp[4];  // 0: layer absent
};

// Mode info for bgmode (including the mode-1 BG3 priority bit) and EXTBG.
const ModeInfo& mode_info(const Ppu* ppu);

inline int floor_mod(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

// Window result per screen column 0-255 (1 = masked / inside) for layer n
// (0-3 BG, 4 OBJ, 5 colour window).
void compute_window(const Ppu* ppu, int n, uint8_t* out256);

inline bool window_enabled(const Ppu* ppu, int n) {
  return ((ppu->windowsel >> (4 * n)) & 0xA) != 0;
}

// Tile width/height in pixels for BG n in the current mode.
inline int tile_width(const Ppu* ppu, int n) {
  return ((ppu->bgmode & 7) >= 5 || (ppu->bgmode >> (4 + n)) & 1) ? 16 : 8;
}
inline int tile_height(const Ppu* ppu, int n) { return (ppu->bgmode >> (4 + n)) & 1 ? 16 : 8; }

// Map entry of BG n at layer coordinates X, Y (both 0-1023).
inline uint16_t map_entry(const Ppu* ppu, int n, int X, int Y, int tw, int th) {
  int col = tw == 16 ? X >> 4 : X >> 3;
  int row = th == 16 ? Y >> 4 : Y >> 3;
  uint8_t sc = ppu->bgsc[n];
  int addr = (sc >> 2) * 1024 + (row & 31) * 32 + (col & 31);
  if ((sc & 1) && (col & 32)) addr += 1024;
  if ((sc & 2) && (row & 32)) addr += (sc & 1) ? 2048 : 1024;
  return ppu->vram[addr & 0x7FFF];
}

// Decodes one 8-pixel row of a tile into pix[0..7] in screen order for the
// given flip. Returns whether any pixel is opaque.
inline bool decode_row(const Ppu* ppu, int bpp, uint32_t word_addr, bool hflip, uint8_t* pix) {
  const uint16_t* v = ppu->vram;
  uint32_t planes[4] = {v[word_addr & 0x7FFF], 0, 0, 0};
  if (bpp >= 4) planes[1] = v[(word_addr + 8) & 0x7FFF];
  if (bpp == 8) {
    planes[2] = v[(word_addr + 16) & 0x7FFF];
    planes[3] = v[(word_addr + 24) & 0x7FFF];
  }
  uint32_t any = 0;
  for (int i = 0; i < 8; ++i) {
    int bit = hflip ? i : 7 - i;
    uint32_t p = 0;
    for (int k = 0; k < bpp / 2; ++k) {
      p |= ((planes[k] >> bit) & 1) << (2 * k);
      p |= ((planes[k] >> (bit + 8)) & 1) << (2 * k + 1);
    }
    pix[i] = uint8_t(p);
    any |= p;
  }
  return any != 0;
}

// Word address of row r (0-7, flip already applied) of a BG tile.
inline uint32_t bg_char_addr(const Ppu* ppu, int n, int bpp, int tile, int r) {
  uint32_t base = uint32_t((ppu->bg_tile_adr >> (4 * n)) & 15) * 4096;
  return base + uint32_t(tile) * uint32_t(bpp * 4) + uint32_t(r);
}

inline uint16_t direct_color(uint8_t v, int pal) {
  int r = (v & 7) * 4 + (pal & 1) * 2;
  int g = ((v >> 3) & 7) * 4 + ((pal >> 1) & 1) * 2;
  int b = ((v >> 6) & 3) * 8 + ((pal >> 2) & 1) * 4;
  return uint16_t(r | g << 5 | b << 10);
}

inline bool window_rule(int mode, int w) {
  return mode == 3 || (mode == 1 && w == 0) || (mode == 2 && w == 1);
}

// Clip, colour math and brightness of one column; returns the BGRX pixel.
// main_layer: 0-3 BG, 4/6 OBJ (6 = palettes 0-3), 5 backdrop.
inline uint32_t compose(const Ppu* ppu, uint16_t main_color, int main_layer, uint16_t sub_color,
                        bool sub_backdrop, int w) {
  const uint8_t* bt = ppu->bright_table;
  int mr = main_color & 31, mg = (main_color >> 5) & 31, mb = (main_color >> 10) & 31;
  if (window_rule(ppu->cgwsel >> 6, w)) mr = mg = mb = 0;
  bool math = main_layer <= 5 && ((ppu->cgadsub >> main_layer) & 1) &&
              !window_rule((ppu->cgwsel >> 4) & 3, w);
  if (!math) return uint32_t(bt[mb]) | uint32_t(bt[mg]) << 8 | uint32_t(bt[mr]) << 16;
  bool use_sub = (ppu->cgwsel & 2) && !sub_backdrop;
  uint16_t op = use_sub ? sub_color : ppu->fixed_color;
  int orr = op & 31, og = (op >> 5) & 31, ob = (op >> 10) & 31;
  int half = ((ppu->cgadsub & 0x40) && !((ppu->cgwsel & 2) && sub_backdrop)) ? 63 : 0;
  int r, g, b;
  if (ppu->cgadsub & 0x80) {
    r = mr - orr; g = mg - og; b = mb - ob;
    r = r < 0 ? 0 : r; g = g < 0 ? 0 : g; b = b < 0 ? 0 : b;
  } else {
    r = mr + orr; g = mg + og; b = mb + ob;
  }
  return uint32_t(bt[half + b]) | uint32_t(bt[half + g]) << 8 | uint32_t(bt[half + r]) << 16;
}

// Both renderers write columns x0..x1 of a row whose column 0 is at row[0];
// the caller blackens the rest.
void render_line_pixel(Ppu* ppu, int line, uint32_t* row0);
void render_line_fast(Ppu* ppu, int line, uint32_t* row0);

}  // namespace ppu_render
