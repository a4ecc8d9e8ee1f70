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

// Tile rows are written whole, up to 7 columns either side of the range.
constexpr int kLayerPad = 8;

struct Buffers {
  uint16_t layer[kLayerPad + kObjLineEntries + kLayerPad];
  uint16_t screen[2][kObjLineEntries];
  uint8_t direct_pal[kObjLineEntries];  // BG1 palette bits for direct colour
  uint8_t win[6][kObjLineEntries];  // columns outside 0-255 stay 0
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
template <int kBpp, bool kOpt, bool kDirect>
void draw_layer_t(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* out) {
  const int tw = tile_width(p, n), th = tile_height(p, n);
  const int msize = p->cached_mosaic;
  const bool mos = ((p->mosaic >> n) & 1) && msize > 1;
  // Vertical blocks count from the first mosaic line as the per-pixel path
  // does; grouping from line 0 would sample every block one BG line early.
  const int y = mos ? line - floor_mod(line - p->mosaic_start, msize) : line;
  uint16_t hi1 = kDepth[mode][n][0], hi0 = kDepth[mode][n][1];
  if (mode == 1 && n == 2 && (p->bgmode & 8)) hi1 = kMode1Bg3Front;
  constexpr int kPalShift = kBpp == 2 ? 2 : kBpp == 4 ? 4 : 8;  // 8 bits: no palette in the index
  uint8_t* dpal = g_buf.direct_pal + kObjLineOrigin;
  const int hscroll = p->hscroll[n];

  const int y_scrolled = (y + p->vscroll[n]) & 1023;
  const BgRow plain_row = bg_row(p, n, kBpp, y_scrolled, tw, th);
  for (int x = x0; x <= x1;) {
    int X = x + hscroll;
    BgRow opt_row;
    const BgRow* row = &plain_row;
    if (kOpt) {
      int Y = y + p->vscroll[n];
      offset_per_tile(p, n, y, X, Y);
      if ((Y & 1023) != y_scrolled) {
        opt_row = bg_row(p, n, kBpp, Y & 1023, tw, th);
        row = &opt_row;
      }
    }
    X &= 1023;
    const uint16_t e = bg_row_entry(p, *row, X);
    const int start = X & 7;
    uint64_t px = bg_row_pixels(p, *row, kBpp, e, X);
    uint16_t* dst = out + x - start;
    const int pal = (e >> 10) & 7;
    const uint16_t word = uint16_t(((e & 0x2000) ? hi1 : hi0) + ((pal << kPalShift) & 0xFF));
    uint8_t v[8];
    std::memcpy(v, &px, 8);
    for (int k = 0; k < 8; ++k) dst[k] = v[k] ? uint16_t(word + v[k]) : 0;
    if (kDirect)
      for (int k = 0; k < 8; ++k) dpal[x - start + k] = uint8_t(pal);
    x += 8 - start;
  }

  if (mos) {
    // Columns take their block's first column; side columns clamp to the screen.
    for (int x = x0; x <= x1; ++x) {
      int c = x < 0 ? 0 : x > 255 ? 255 : x;
      int src = p->mosaic_table[c];
      out[x] = out[src];
      if (kDirect) dpal[x] = dpal[src];
    }
  }
}

void draw_layer(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* out,
                bool direct) {
  if (mode == 0 || n == 2) return draw_layer_t<2, false, false>(p, mode, n, line, x0, x1, out);
  if (mode == 3 && n == 0) {
    if (direct) return draw_layer_t<8, false, true>(p, mode, n, line, x0, x1, out);
    return draw_layer_t<8, false, false>(p, mode, n, line, x0, x1, out);
  }
  if (mode == 2) return draw_layer_t<4, true, false>(p, mode, n, line, x0, x1, out);
  return draw_layer_t<4, false, false>(p, mode, n, line, x0, x1, out);
}

// Keeps the larger depth word per column. Works in whole 8-column blocks
// (the buffers span -272..527, both multiples of 8): the extra columns are
// never composed, and fixed-length blocks let the compiler use vector max.
inline void merge(uint16_t* screen, const uint16_t* layer, int x0, int x1, const uint8_t* win) {
  int b0 = x0 & ~7, b1 = (x1 + 8) & ~7;
  if (!win) {
    for (int b = b0; b < b1; b += 8)
      for (int k = 0; k < 8; ++k) {
        uint16_t s = screen[b + k], l = layer[b + k];
        screen[b + k] = l > s ? l : s;
      }
    return;
  }
  // win covers columns -272..527 too, zero outside 0-255.
  for (int b = b0; b < b1; b += 8)
    for (int k = 0; k < 8; ++k) {
      uint16_t s = screen[b + k], l = win[b + k] ? 0 : layer[b + k];
      screen[b + k] = l > s ? l : s;
    }
}

inline uint32_t word_spread(const ColorTables& ct, uint16_t word, bool direct, uint8_t pal) {
  if (direct && ((word >> 8) & 15) == 0) return spread_color(direct_color(uint8_t(word), pal));
  return ct.spread[word & 0xFF];
}

// Colour math without windows, clipping or direct colour: the common case,
// with the operation fixed at compile time.
template <bool kSubtract, bool kHalf, bool kSubOperand>
void compose_math(const Ppu* ppu, const Composer& comp, const uint16_t* m, const uint16_t* sb,
                  int x0, int x1, uint32_t* row0) {
  const ColorTables& ct = color_tables(ppu);
  const uint32_t* sp = ct.spread;
  const uint8_t* tables = ct.math[kSubtract ? 2 : 0];
  const uint32_t fixed = spread_color(comp.fixed);
  // Branch-free: a pixel without colour math takes a zero operand, unhalved.
  // The mask comes from the depth word's high byte (its low nibble is the layer).
  static uint32_t on_mask[256];
  static int on_mask_layers = -1;
  if (on_mask_layers != comp.math_layers) {
    for (int hi = 0; hi < 256; ++hi) on_mask[hi] = 0u - ((uint32_t(comp.math_layers) >> (hi & 15)) & 1);
    on_mask_layers = comp.math_layers;
  }
  for (int x = x0; x <= x1; ++x) {
    uint16_t mw = m[x];
    uint32_t on = on_mask[mw >> 8];
    uint32_t op = fixed;
    uint32_t h = kHalf ? 1 : 0;
    if (kSubOperand) {
      uint16_t sw = sb[x];
      bool empty = (sw & 0x0F00) == (kLayerBackdrop << 8);
      op = empty ? op : sp[sw & 0xFF];
      h = empty ? 0 : h;  // an empty sub screen is not halved
    }
    op &= on;
    h &= on;
    const uint8_t* t = tables + h * 64;
    uint32_t v = kSubtract ? sp[mw & 0xFF] + kSpreadBias - op : sp[mw & 0xFF] + op;
    row0[x] = uint32_t(t[v >> 20]) | uint32_t(t[(v >> 10) & 63]) << 8 | uint32_t(t[v & 63]) << 16;
  }
}

using ComposeFn = void (*)(const Ppu*, const Composer&, const uint16_t*, const uint16_t*, int, int,
                           uint32_t*);
const ComposeFn compose_math_table[2][2][2] = {
    {{compose_math<false, false, false>, compose_math<false, false, true>},
     {compose_math<false, true, false>, compose_math<false, true, true>}},
    {{compose_math<true, false, false>, compose_math<true, false, true>},
     {compose_math<true, true, false>, compose_math<true, true, true>}},
};

}  // namespace

void render_line_fast(Ppu* ppu, int line, uint32_t* row0) {
  const int mode = ppu->bgmode & 3;
  const int x0 = -ppu->ext_left, x1 = 255 + ppu->ext_right;
  const uint8_t en[2] = {uint8_t(ppu->tm & g_ppu_layer_mask), uint8_t(ppu->ts & g_ppu_layer_mask)};
  const uint8_t wm[2] = {ppu->tmw, ppu->tsw};
  const Composer comp(ppu);
  // The sub screen is only drawn when some colour math can read it.
  const bool sub_math = comp.sub_operand && comp.math_layers && comp.prevent != 3;
  const int screens = sub_math ? 2 : 1;
  const bool direct = mode == 3 && (ppu->cgwsel & 1);
  const int layers = mode == 0 ? 4 : mode == 1 ? 3 : 2;

  // Windows each screen needs.
  const uint8_t* win[2][5] = {};
  uint8_t computed = 0;
  for (int s = 0; s < screens; ++s)
    for (int n = 0; n < 5; ++n) {
      if (!((en[s] & wm[s]) >> n & 1) || !window_enabled(ppu, n)) continue;
      if (!((computed >> n) & 1)) compute_window(ppu, n, g_buf.win[n] + kObjLineOrigin);
      computed |= uint8_t(1 << n);
      win[s][n] = g_buf.win[n] + kObjLineOrigin;
    }

  // Screens start as the sprite line (or empty), in whole blocks of 8.
  const int b0 = x0 & ~7, b1 = (x1 + 8) & ~7;
  for (int s = 0; s < screens; ++s) {
    uint16_t* scr = g_buf.screen[s] + kObjLineOrigin;
    const uint16_t* obj = ppu->obj_line + kObjLineOrigin;
    const uint8_t* w = win[s][4];
    if (!(en[s] & 0x10)) {
      for (int b = b0; b < b1; b += 8)
        for (int k = 0; k < 8; ++k) scr[b + k] = kObjLineEmpty;
    } else if (w) {
      for (int b = b0; b < b1; b += 8)
        for (int k = 0; k < 8; ++k) scr[b + k] = w[b + k] ? kObjLineEmpty : obj[b + k];
    } else {
      std::memcpy(scr + b0, obj + b0, size_t(b1 - b0) * 2);
    }
  }

  uint16_t* lay = g_buf.layer + kLayerPad + kObjLineOrigin;
  for (int n = 0; n < layers; ++n) {
    bool on_main = (en[0] >> n) & 1;
    bool on_sub = sub_math && ((en[1] >> n) & 1);
    if (!on_main && !on_sub) continue;
    draw_layer(ppu, mode, n, line, x0, x1, lay, direct && n == 0);
    if (on_main) merge(g_buf.screen[0] + kObjLineOrigin, lay, x0, x1, win[0][n]);
    if (on_sub) merge(g_buf.screen[1] + kObjLineOrigin, lay, x0, x1, win[1][n]);
  }

  const bool color_window = comp.uses_window();
  uint8_t* cwin = g_buf.win[5] + kObjLineOrigin;
  if (color_window) {
    if (window_enabled(ppu, 5)) compute_window(ppu, 5, cwin);
    else std::memset(cwin, 0, 256);
  }

  const uint16_t* m = g_buf.screen[0] + kObjLineOrigin;
  const uint16_t* sb = g_buf.screen[1] + kObjLineOrigin;
  const uint8_t* dpal = g_buf.direct_pal + kObjLineOrigin;
  if (comp.simple && !direct) {
    const uint32_t* plain = color_tables(ppu).plain;
    for (int x = x0; x <= x1; ++x) row0[x] = plain[m[x] & 0xFF];
    return;
  }
  if (!direct && !color_window && comp.clip == 0 && comp.prevent == 0) {
    compose_math_table[comp.subtract][comp.half][sub_math](ppu, comp, m, sb, x0, x1, row0);
    return;
  }
  const ColorTables& ct = color_tables(ppu);
  for (int x = x0; x <= x1; ++x) {
    uint16_t mw = m[x];
    int code = (mw >> 8) & 15;
    uint32_t mc = word_spread(ct, mw, direct, dpal[x]);
    int w = color_window ? cwin[x] : 0;
    uint32_t sc = 0;
    bool sub_backdrop = true;
    if (sub_math) {
      uint16_t sw = sb[x];
      sub_backdrop = ((sw >> 8) & 15) == kLayerBackdrop;
      sc = word_spread(ct, sw, direct, dpal[x]);
    }
    row0[x] = comp.pixel(ct, mc, code, sc, sub_backdrop, w);
  }
}

}  // namespace ppu_render
