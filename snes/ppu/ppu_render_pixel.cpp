// The per-pixel renderer: every BG mode, hi-res, interlace, offset-per-tile,
// mode 7. Each column walks the mode's layer order front to back on the main
// screen (and on the sub screen when colour math reads it).
//
// The walk reads rows prepared for the line: per BG layer and screen one
// entry per column (colour value, palette, tile priority, opaque bit), the
// sprite line as it is, and window masks that are zero outside 0-255. Layer
// rows are filled a tile row at a time where the sample position advances
// one pixel per column, and column by column where mosaic, hi-res or
// offset-per-tile move it.
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_render_internal.h"

namespace ppu_render {
namespace {

constexpr int kMain = 0;
constexpr int kSub = 1;
// Layer row entry: bits 0-7 value, 8-10 palette, 11 tile priority, 12 opaque.
constexpr uint16_t kOpaque = 0x1000;
constexpr uint16_t kPrioBit = 0x0800;
// Layer rows are written a whole tile row at a time, up to 7 columns either
// side of the drawn range.
constexpr int kRowPad = 8;
constexpr int kRowOrigin = kRowPad + kObjLineOrigin;

// A hit's colour: a CGRAM index, or kDirect | palette << 8 | value.
constexpr uint16_t kDirect = 0x8000;

struct Entry {
  const uint16_t* row;  // indexed by screen column; windowed columns already cleared
  uint16_t mask, want;
  uint8_t layer;
  uint8_t pal_shift;  // CGRAM index = value + (palette << pal_shift) + offset
  uint8_t offset;
  uint8_t kind;       // 0 BG, 1 OBJ, 2 direct colour, 3 EXTBG (7-bit value)
};

struct Line {
  Ppu* ppu;
  const ModeInfo* mi;
  int line;
  int mode;
  bool hires;
  bool opt;
  int msize;
  uint8_t mosaic_bits;
  uint16_t rows[2][4][kRowPad + kObjLineEntries + kRowPad];
  uint8_t win[6][kObjLineEntries];  // columns outside 0-255 stay 0
  uint16_t masked[2][5][kObjLineEntries];  // rows with a screen's window applied
  Entry entries[2][kMaxOrder];
  int entry_count[2];
  uint16_t hit_word[2][kObjLineEntries];  // layer code << 8 of each screen's hit
  uint16_t hit_color[2][kObjLineEntries];
  uint16_t even_color[kObjLineEntries];
};

Line g_line;  // one line is drawn at a time

inline int clip10(int32_t d) { return (d & 0x2000) ? int(d | ~0x3FF) : int(d & 0x3FF); }
inline int32_t sext13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }

void mode7_setup(Line& L) {
  Ppu* p = L.ppu;
  int32_t xc = sext13(p->m7matrix[4]), yc = sext13(p->m7matrix[5]);
  int32_t h = sext13(p->m7matrix[6]), v = sext13(p->m7matrix[7]);
  int32_t dx = clip10(h - xc), dy = clip10(v - yc);
  int y = L.line;
  if ((L.mosaic_bits & 1) && L.msize > 1) y -= floor_mod(y - p->mosaic_start, L.msize);
  if (p->m7sel & 2) y = 255 - y;
  int32_t a = int16_t(p->m7matrix[0]), b = int16_t(p->m7matrix[1]);
  int32_t c = int16_t(p->m7matrix[2]), d = int16_t(p->m7matrix[3]);
  p->m7_start_x = ((dx * a) & ~63) + ((b * y) & ~63) + ((dy * b) & ~63) + xc * 256;
  p->m7_start_y = ((dx * c) & ~63) + ((y * d) & ~63) + ((dy * d) & ~63) + yc * 256;
}

void fill_mode7(const Line& L, int n, int x0, int x1, uint16_t* out) {
  const Ppu* p = L.ppu;
  const bool mos = ((L.mosaic_bits >> n) & 1) && L.msize > 1;
  const int32_t a = int16_t(p->m7matrix[0]), c = int16_t(p->m7matrix[2]);
  const bool flip = p->m7sel & 1, clip = p->m7sel & 0x80, fill0 = p->m7sel & 0x40;
  for (int x = x0; x <= x1; ++x) {
    int xx = mos ? x - floor_mod(x, L.msize) : x;
    int xp = flip ? 255 - xx : xx;
    int32_t X = a * xp + p->m7_start_x;
    int32_t Y = c * xp + p->m7_start_y;
    int tile;
    if (!clip || (uint32_t(X) < 0x40000u && uint32_t(Y) < 0x40000u))
      tile = p->vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
    else if (fill0)
      tile = 0;
    else {
      out[x] = 0;
      continue;
    }
    uint8_t v = uint8_t(p->vram[tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8);
    if (n == 1) out[x] = (v & 0x7F) ? uint16_t((v & 0x7F) | (v & 0x80 ? kPrioBit : 0) | kOpaque) : 0;
    else out[x] = v ? uint16_t(v | kOpaque) : 0;
  }
}

// Offset-per-tile: replaces X and/or Y of BG1/BG2 from BG3's map.
inline void apply_offset_per_tile(const Line& L, int n, int y, int& X, int& Y) {
  const Ppu* p = L.ppu;
  int c;
  if (L.mode == 6) c = (X - ((2 * p->hscroll[n]) & ~15) - (X & 15)) >> 4;
  else c = (X - (p->hscroll[n] & ~7)) >> 3;
  if (c <= 0) return;
  int tw = tile_width(p, 2), th = tile_height(p, 2);
  int px = (p->hscroll[2] + (c - 1) * 8) & 1023;
  uint16_t bit = uint16_t(0x2000 << n);
  uint16_t e1 = map_entry(p, 2, px, p->vscroll[2] & 1023, tw, th);
  int horizontal = -1, vertical = -1;
  if (L.mode == 4) {
    if (e1 & bit) (e1 & 0x8000 ? vertical : horizontal) = e1;
  } else {
    uint16_t e2 = map_entry(p, 2, px, (p->vscroll[2] + 8) & 1023, tw, th);
    if (e1 & bit) horizontal = e1;
    if (e2 & bit) vertical = e2;
  }
  if (horizontal >= 0) {
    int coarse = c * 8 + (horizontal & 0x3F8);
    X = L.mode == 6 ? (X & 15) + 2 * coarse : coarse + (X & 7);
  }
  if (vertical >= 0) Y = y + vertical;
}

// Tile row at layer coordinates X, Y (0-1023): pixels and the row-entry bits.
struct TileRow {
  uint64_t px;
  uint16_t bits;  // palette, priority, opaque
};

inline TileRow fetch_tile_row(const Line& L, int n, int X, int Y, int tw, int th) {
  const Ppu* p = L.ppu;
  uint16_t e = map_entry(p, n, X, Y, tw, th);
  bool hflip = e & 0x4000, vflip = e & 0x8000;
  int tile = e & 0x3FF;
  if (tw == 16 && (((X >> 3) & 1) != int(hflip))) tile += 1;
  if (th == 16 && (((Y >> 3) & 1) != int(vflip))) tile += 16;
  int r = vflip ? 7 - (Y & 7) : (Y & 7);
  int bpp = L.mi->bpp[n];
  uint64_t px = decode_row(p, bpp, bg_char_addr(p, n, bpp, tile & 1023, r), hflip);
  return TileRow{px, uint16_t(((e >> 10) & 7) << 8 | ((e >> 13) & 1) << 11 | kOpaque)};
}

void fill_bg(const Line& L, int n, int screen, int x0, int x1, uint16_t* out) {
  const Ppu* p = L.ppu;
  // In hi-res a layer with its mosaic bit set shows the even half-column of
  // its block on both screens, and one line for both interlace fields, even
  // at block size 1, where nothing is grouped.
  const bool mos_bit = (L.mosaic_bits >> n) & 1;
  const bool mos = mos_bit && L.msize > 1;
  const int tw = tile_width(p, n), th = tile_height(p, n);
  int y = L.line;
  if (mos) y -= floor_mod(y - p->mosaic_start, L.msize);
  if (L.hires && (p->setini & 1)) y = mos_bit ? 2 * y : 2 * y + p->field_odd;
  const int Yscroll = (y + p->vscroll[n]) & 1023;

  if (!mos && !L.hires && !(L.opt && n < 2)) {
    // The sample advances one pixel per column: whole tile rows at a time.
    const int bpp = L.mi->bpp[n];
    const BgRow row = bg_row(p, n, bpp, Yscroll, tw, th);
    for (int x = x0; x <= x1;) {
      int X = (x + p->hscroll[n]) & 1023;
      int start = X & 7;
      uint16_t e = bg_row_entry(p, row, X);
      uint64_t px = bg_row_pixels(p, row, bpp, e, X);
      uint16_t bits = uint16_t(((e >> 10) & 7) << 8 | ((e >> 13) & 1) << 11 | kOpaque);
      uint16_t* dst = out + x - start;
      uint8_t v[8];
      std::memcpy(v, &px, 8);
      for (int k = 0; k < 8; ++k) dst[k] = v[k] ? uint16_t(v[k] | bits) : 0;
      x += 8 - start;
    }
    return;
  }

  int32_t cached = -1;
  TileRow t{0, 0};
  for (int x = x0; x <= x1; ++x) {
    int xx = mos ? x - floor_mod(x, L.msize) : x;
    int X = xx + p->hscroll[n];
    if (L.hires) X = (screen == kMain && !mos_bit) ? 2 * X + 1 : 2 * X;
    int Y = y + p->vscroll[n];
    if (L.opt && n < 2) apply_offset_per_tile(L, n, y, X, Y);
    X &= 1023;
    Y &= 1023;
    int32_t key = Y << 7 | X >> 3;
    if (key != cached) {
      t = fetch_tile_row(L, n, X, Y, tw, th);
      cached = key;
    }
    uint8_t v = row_pixel(t.px, X & 7);
    out[x] = v ? uint16_t(v | t.bits) : 0;
  }
}

struct Hit {
  uint16_t color;  // CGRAM index or kDirect form
  uint8_t layer;   // 0-3 BG, 4/6 OBJ, 5 backdrop
};

inline Hit walk(const Line& L, int screen, int x) {
  const Entry* e = L.entries[screen];
  for (int i = 0, n = L.entry_count[screen]; i < n; ++i) {
    uint16_t v = e[i].row[x];
    if ((v & e[i].mask) != e[i].want) continue;
    switch (e[i].kind) {
      case 0: {
        int index = (v & 0xFF) + (((v >> 8) & 7) << e[i].pal_shift) + e[i].offset;
        return Hit{uint16_t(index & 0xFF), e[i].layer};
      }
      case 1: return Hit{uint16_t(v & 0xFF), uint8_t((v >> 8) & 15)};
      case 2: return Hit{uint16_t(kDirect | (v & 0x7FF)), e[i].layer};
      default: return Hit{uint16_t(v & 0x7F), e[i].layer};
    }
  }
  return Hit{0, kLayerBackdrop};
}

inline uint16_t hit_color(const Ppu* ppu, Hit h) {
  if (h.color & kDirect) return direct_color(uint8_t(h.color), (h.color >> 8) & 7);
  return ppu->cgram[h.color];
}

// The walk list of one screen: enabled entries in order, each reading its
// layer's row, or a copy with this screen's window cleared out.
void build_entries(Line& L, int screen, uint8_t enable, uint8_t windowed, int x0, int x1) {
  const ModeInfo& mi = *L.mi;
  const bool direct = L.ppu->cgwsel & 1;
  int n = 0;
  for (int layer = 0; layer < 5; ++layer) {
    if (!(((enable & windowed) >> layer) & 1)) continue;
    const uint16_t* src = layer == kLayerObj ? L.ppu->obj_line + kObjLineOrigin
                                             : L.rows[L.hires ? screen : kMain][layer] + kRowOrigin;
    uint16_t* dst = L.masked[screen][layer] + kObjLineOrigin;
    const uint8_t* w = L.win[layer] + kObjLineOrigin;
    for (int x = x0; x <= x1; ++x) dst[x] = w[x] ? 0 : src[x];
  }
  for (int i = 0; i < mi.count; ++i) {
    int layer = mi.order[i].layer, prio = mi.order[i].prio;
    if (!((enable >> layer) & 1)) continue;
    Entry& e = L.entries[screen][n++];
    e.layer = uint8_t(layer);
    e.pal_shift = 0;
    e.offset = 0;
    bool masked = (windowed >> layer) & 1;
    if (layer == kLayerObj) {
      e.row = (masked ? L.masked[screen][layer] : L.ppu->obj_line) + kObjLineOrigin;
      e.mask = 0xF000;
      e.want = uint16_t((prio * 4 + 2) << 12);
      e.kind = 1;
      continue;
    }
    e.row = masked ? L.masked[screen][layer] + kObjLineOrigin
                   : L.rows[L.hires ? screen : kMain][layer] + kRowOrigin;
    e.mask = kOpaque | kPrioBit;
    e.want = uint16_t(kOpaque | (prio ? kPrioBit : 0));
    switch (mi.bpp[layer]) {
      case 2:
        e.kind = 0;
        e.pal_shift = 2;
        e.offset = uint8_t(L.mode == 0 ? layer * 32 : 0);
        break;
      case 4:
        e.kind = 0;
        e.pal_shift = 4;
        break;
      case 7: e.kind = 3; break;
      default: e.kind = direct ? 2 : 0; e.pal_shift = 8; break;  // 8 bits: palette adds nothing
    }
  }
  L.entry_count[screen] = n;
}

}  // namespace

void render_line_pixel(Ppu* ppu, int line, uint32_t* row0, uint32_t* even0) {
  Line& L = g_line;
  L.ppu = ppu;
  L.mi = &mode_info(ppu);
  L.line = line;
  L.mode = ppu->bgmode & 7;
  L.hires = L.mode == 5 || L.mode == 6;
  L.opt = L.mode == 2 || L.mode == 4 || L.mode == 6;
  L.msize = (ppu->mosaic >> 4) + 1;
  L.mosaic_bits = ppu->mosaic & 15;

  const uint8_t main_en = ppu->tm & g_ppu_layer_mask;
  const uint8_t sub_en = ppu->ts & g_ppu_layer_mask;
  const Composer comp(ppu);
  // The sub screen is only walked when some colour math can read it.
  const bool sub_math = comp.sub_operand && comp.math_layers && comp.prevent != 3;
  uint8_t windowed[2] = {uint8_t(ppu->tmw & main_en), uint8_t(ppu->tsw & sub_en)};
  for (int n = 0; n < 5; ++n) {
    if (!(((windowed[0] | windowed[1]) >> n) & 1)) continue;
    if (window_enabled(ppu, n)) {
      compute_window(ppu, n, L.win[n] + kObjLineOrigin);
    } else {
      windowed[0] &= uint8_t(~(1 << n));
      windowed[1] &= uint8_t(~(1 << n));
    }
  }
  const bool color_window = comp.uses_window();
  if (color_window) {
    if (window_enabled(ppu, 5)) compute_window(ppu, 5, L.win[5] + kObjLineOrigin);
    else std::memset(L.win[5] + kObjLineOrigin, 0, 256);
  }

  const int x0 = L.hires ? 0 : -ppu->ext_left, x1 = L.hires ? 255 : 255 + ppu->ext_right;
  if (L.mode == 7) mode7_setup(L);
  // The even half-columns of a 512-wide line show the sub screen.
  const bool walk_sub = sub_math || even0;
  const uint8_t used = uint8_t(main_en | (walk_sub ? sub_en : 0));
  for (int n = 0; n < 4; ++n) {
    if (!L.mi->bpp[n] || !((used >> n) & 1)) continue;
    for (int s = 0; s < (L.hires && walk_sub ? 2 : 1); ++s) {
      uint16_t* out = L.rows[s][n] + kRowOrigin;
      if (L.mode == 7) fill_mode7(L, n, x0, x1, out);
      else fill_bg(L, n, s, x0, x1, out);
    }
  }
  build_entries(L, kMain, main_en, windowed[0], x0, x1);
  if (walk_sub) build_entries(L, kSub, sub_en, windowed[1], x0, x1);

  const bool direct = (ppu->cgwsel & 1) && (L.mode == 3 || L.mode == 4 || L.mode == 7);
  if (comp.simple && !direct && !even0) {
    const uint32_t* plain = color_tables(ppu).colors;
    for (int x = x0; x <= x1; ++x) row0[x] = plain[walk(L, kMain, x).color];
    return;
  }
  uint16_t* main_word = L.hit_word[kMain] + kObjLineOrigin;
  uint16_t* main_color = L.hit_color[kMain] + kObjLineOrigin;
  uint16_t* sub_word = L.hit_word[kSub] + kObjLineOrigin;
  uint16_t* sub_color = L.hit_color[kSub] + kObjLineOrigin;
  for (int x = x0; x <= x1; ++x) {
    Hit main = walk(L, kMain, x);
    main_word[x] = uint16_t(main.layer << 8);
    main_color[x] = hit_color(ppu, main);
    Hit sub{0, kLayerBackdrop};
    if (sub_math && comp.wants_sub(main.layer)) sub = walk(L, kSub, x);
    sub_word[x] = uint16_t(sub.layer << 8);
    sub_color[x] = hit_color(ppu, sub);
  }
  const ComposeInput in{main_word, main_color, sub_math ? sub_word : nullptr, sub_color,
                        L.win[5] + kObjLineOrigin};
  compose_line(ppu, comp, in, x0, x1, row0);
  if (!even0) return;

  // Even half-columns: the sub-screen pixel takes the main pixel's place in
  // the same clip and colour-math rules, the column's main layer still
  // deciding whether math applies and the main colour being the operand.
  // The sub screen's backdrop is the fixed colour.
  uint16_t* even_color = L.even_color + kObjLineOrigin;
  for (int x = x0; x <= x1; ++x) {
    Hit sub = walk(L, kSub, x);
    even_color[x] = sub.layer == kLayerBackdrop ? ppu->fixed_color : hit_color(ppu, sub);
  }
  const ComposeInput even_in{main_word, even_color, comp.sub_operand ? main_word : nullptr, main_color,
                             L.win[5] + kObjLineOrigin};
  compose_line(ppu, comp, even_in, x0, x1, even0);
}

}  // namespace ppu_render
