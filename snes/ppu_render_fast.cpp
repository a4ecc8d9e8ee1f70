// The optimised line renderer for modes 0-3. Each BG layer is drawn a tile
// row at a time into a line of depth words (high byte: what is in front, its
// low nibble the layer code; low byte: the CGRAM index); the screens keep the
// larger word per column, with the sprite line taking part as it is.
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_render_internal.h"

namespace ppu_render {
namespace {

// Depth words for tile priority 1 / 0. Modes 2 and 3 sit BG1/BG2 between the
// sprite priorities as their layer order does: OBJ3 > BG1.1 > OBJ2 > BG2.1 >
// OBJ1 > BG1.0 > OBJ0 > BG2.0.
constexpr uint16_t kDepth[4][4][2] = {
    {{0xC000, 0x8000}, {0xB120, 0x7120}, {0x3240, 0x1240}, {0x3160, 0x1160}},
    {{0xC000, 0x8000}, {0xB100, 0x7100}, {0x3200, 0x1200}, {0, 0}},
    {{0xC000, 0x4000}, {0x8100, 0x1100}, {0, 0}, {0, 0}},
    {{0xC000, 0x4000}, {0x8100, 0x1100}, {0, 0}, {0, 0}},
};
constexpr uint16_t kMode1Bg3Front = 0xF200;

struct Buffers {
  uint16_t layer[kObjLineEntries];
  uint16_t screen[2][kObjLineEntries];
  uint8_t direct_pal[kObjLineEntries];  // BG1 palette bits for direct colour
  uint8_t win[6][256];
};

Buffers g_buf;

// Offset-per-tile for mode 2 (the only mode here that has it).
inline void offset_per_tile(const Ppu* p, int n, int y, int& X, int& Y) {
  int c = (X - (p->hscroll[n] & ~7)) >> 3;
  if (c <= 0) return;
  int tw = tile_width(p, 2), th = tile_height(p, 2);
  int px = (p->hscroll[2] + (c - 1) * 8) & 1023;
  uint16_t bit = uint16_t(0x2000 << n);
  uint16_t h = map_entry(p, 2, px, p->vscroll[2] & 1023, tw, th);
  uint16_t v = map_entry(p, 2, px, (p->vscroll[2] + 8) & 1023, tw, th);
  if (h & bit) X = c * 8 + (h & 0x3F8) + (X & 7);
  if (v & bit) Y = y + v;
}

// One BG layer's line of depth words for columns x0..x1 (0 = transparent).
void draw_layer(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* out,
                bool direct) {
  const int bpp = (mode == 0) ? 2 : (n == 2 ? 2 : (mode == 3 && n == 0 ? 8 : 4));
  const int tw = tile_width(p, n), th = tile_height(p, n);
  const int msize = p->cached_mosaic;
  const bool mos = ((p->mosaic >> n) & 1) && msize > 1;
  const int y = mos ? p->mosaic_table[line & 255] : line;
  uint16_t hi1 = kDepth[mode][n][0], hi0 = kDepth[mode][n][1];
  if (mode == 1 && n == 2 && (p->bgmode & 8)) hi1 = kMode1Bg3Front;
  const int pal_mult = bpp == 2 ? 4 : bpp == 4 ? 16 : 0;
  const bool opt = mode == 2 && n < 2;
  uint8_t* dpal = g_buf.direct_pal + kObjLineOrigin;

  for (int x = x0; x <= x1;) {
    int X = x + p->hscroll[n];
    int Y = y + p->vscroll[n];
    if (opt) offset_per_tile(p, n, y, X, Y);
    X &= 1023;
    Y &= 1023;
    uint16_t e = map_entry(p, n, X, Y, tw, th);
    bool hflip = e & 0x4000, vflip = e & 0x8000;
    int tile = e & 0x3FF;
    if (tw == 16 && (((X >> 3) & 1) != int(hflip))) tile += 1;
    if (th == 16 && (((Y >> 3) & 1) != int(vflip))) tile += 16;
    int r = vflip ? 7 - (Y & 7) : (Y & 7);
    int start = X & 7;
    int count = 8 - start;
    if (count > x1 - x + 1) count = x1 - x + 1;
    uint8_t pix[8];
    if (!decode_row(p, bpp, bg_char_addr(p, n, bpp, tile & 1023, r), hflip, pix)) {
      std::memset(out + x, 0, size_t(count) * 2);
    } else {
      int pal = (e >> 10) & 7;
      uint16_t word = uint16_t(((e & 0x2000) ? hi1 : hi0) + pal * pal_mult);
      for (int k = 0; k < count; ++k) {
        uint8_t v = pix[start + k];
        out[x + k] = v ? uint16_t(word + v) : 0;
      }
      if (direct)
        for (int k = 0; k < count; ++k) dpal[x + k] = uint8_t(pal);
    }
    x += count;
  }

  if (mos) {
    // Columns take their block's first column; side columns clamp to the screen.
    for (int x = x0; x <= x1; ++x) {
      int c = x < 0 ? 0 : x > 255 ? 255 : x;
      int src = p->mosaic_table[c];
      out[x] = out[src];
      if (direct) dpal[x] = dpal[src];
    }
  }
}

inline void merge(uint16_t* screen, const uint16_t* layer, int x0, int x1, const uint8_t* win) {
  if (!win) {
    for (int x = x0; x <= x1; ++x)
      if (layer[x] > screen[x]) screen[x] = layer[x];
    return;
  }
  for (int x = x0; x <= x1; ++x) {
    bool masked = x >= 0 && x < 256 && win[x];
    if (!masked && layer[x] > screen[x]) screen[x] = layer[x];
  }
}

inline uint16_t word_color(const Ppu* p, uint16_t word, bool direct, uint8_t pal) {
  if (direct && ((word >> 8) & 15) == 0) return direct_color(uint8_t(word), pal);
  return p->cgram[word & 0xFF];
}

}  // namespace

void render_line_fast(Ppu* ppu, int line, uint32_t* row0) {
  const int mode = ppu->bgmode & 3;
  const int x0 = -ppu->ext_left, x1 = 255 + ppu->ext_right;
  const uint8_t en[2] = {uint8_t(ppu->tm & g_ppu_layer_mask), uint8_t(ppu->ts & g_ppu_layer_mask)};
  const uint8_t wm[2] = {ppu->tmw, ppu->tsw};
  const bool sub_math = ppu->cgwsel & 2;
  const int screens = sub_math ? 2 : 1;
  const bool direct = mode == 3 && (ppu->cgwsel & 1);
  const int layers = mode == 0 ? 4 : mode == 1 ? 3 : 2;

  // Windows each screen needs.
  const uint8_t* win[2][5] = {};
  uint8_t computed = 0;
  for (int s = 0; s < screens; ++s)
    for (int n = 0; n < 5; ++n) {
      if (!((en[s] & wm[s]) >> n & 1) || !window_enabled(ppu, n)) continue;
      if (!((computed >> n) & 1)) compute_window(ppu, n, g_buf.win[n]);
      computed |= uint8_t(1 << n);
      win[s][n] = g_buf.win[n];
    }

  for (int s = 0; s < screens; ++s) {
    uint16_t* scr = g_buf.screen[s] + kObjLineOrigin;
    const uint16_t* obj = ppu->obj_line + kObjLineOrigin;
    if (en[s] & 0x10) {
      const uint8_t* w = win[s][4];
      for (int x = x0; x <= x1; ++x)
        scr[x] = (w && x >= 0 && x < 256 && w[x]) ? kObjLineEmpty : obj[x];
    } else {
      for (int x = x0; x <= x1; ++x) scr[x] = kObjLineEmpty;
    }
  }

  uint16_t* lay = g_buf.layer + kObjLineOrigin;
  for (int n = 0; n < layers; ++n) {
    bool on_main = (en[0] >> n) & 1;
    bool on_sub = sub_math && ((en[1] >> n) & 1);
    if (!on_main && !on_sub) continue;
    draw_layer(ppu, mode, n, line, x0, x1, lay, direct && n == 0);
    if (on_main) merge(g_buf.screen[0] + kObjLineOrigin, lay, x0, x1, win[0][n]);
    if (on_sub) merge(g_buf.screen[1] + kObjLineOrigin, lay, x0, x1, win[1][n]);
  }

  int clip = ppu->cgwsel >> 6, prevent = (ppu->cgwsel >> 4) & 3;
  bool color_window = clip == 1 || clip == 2 || prevent == 1 || prevent == 2;
  if (color_window) {
    if (window_enabled(ppu, 5)) compute_window(ppu, 5, g_buf.win[5]);
    else std::memset(g_buf.win[5], 0, 256);
  }

  const uint16_t* m = g_buf.screen[0] + kObjLineOrigin;
  const uint16_t* sb = g_buf.screen[1] + kObjLineOrigin;
  const uint8_t* dpal = g_buf.direct_pal + kObjLineOrigin;
  for (int x = x0; x <= x1; ++x) {
    uint16_t mw = m[x];
    int code = (mw >> 8) & 15;
    uint16_t mc = word_color(ppu, mw, direct, dpal[x]);
    int w = (color_window && x >= 0 && x < 256) ? g_buf.win[5][x] : 0;
    uint16_t sc = 0;
    bool sub_backdrop = true;
    if (sub_math) {
      uint16_t sw = sb[x];
      sub_backdrop = ((sw >> 8) & 15) == kLayerBackdrop;
      sc = word_color(ppu, sw, direct, dpal[x]);
    }
    row0[x] = compose(ppu, mc, code, sc, sub_backdrop, w);
  }
}

}  // namespace ppu_render
