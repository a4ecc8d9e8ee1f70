// The per-pixel renderer: every BG mode, hi-res, interlace, offset-per-tile,
// mode 7. For each column it walks the mode's layer order front to back on
// the main screen (and the sub screen when colour math reads it).
//
// Fetches go through a one-row tile cache per layer: consecutive columns
// mostly fall in the same tile row, and video memory cannot change while a
// line is drawn.
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_render_internal.h"

namespace ppu_render {
namespace {

// Screen indices for the cache, win_mask and memo arrays; the sub-screen cache rows are used only
// in hi-res.
constexpr int kMain = 0;
constexpr int kSub = 1;

// One decoded 8-pixel tile row of a BG. The key packs layer Y (0-1023) above X / 8 (0-127), so it
// is never negative and -1 never matches: X = 300, Y = 20 gives 20 * 128 + 37 = 2597.
struct TileRow {
  int32_t key;  // (Y << 7) | (X >> 3) in layer space; -1 empty
  uint8_t prio;
  uint8_t pal;
  uint8_t pix[8];
};

// A raw BG pixel before palette lookup; screen_pixel compares prio with the order entry's
// priority.
struct LayerPixel {
  uint8_t value;  // 0: transparent
  uint8_t prio;
  uint8_t pal;
};

// The state of the line being drawn, filled by render_line_pixel before any column and read by the
// fetch helpers; win rows are indexed by layer 0-5 and cover columns 0-255 only.
struct Line {
  Ppu* ppu;
  const ModeInfo* mi;
  int line;
  int mode;
  bool hires;
  bool opt;   // offset-per-tile
  bool m7;
  int msize;  // mosaic block size, 1 = off
  uint8_t mosaic_bits;
  uint8_t win_mask[2];  // per screen: layers that the window masks
  TileRow cache[2][4];
  uint8_t win[6][256];
};

// Keeps d's low 10 bits as a signed value, negative when bit 13 is set: -5 stays -5, and 1500
// becomes 476.
inline int clip10(int32_t d) { return (d & 0x2000) ? int(d | ~0x3FF) : int(d & 0x3FF); }
// Sign-extends the low 13 bits: 0x1FFF gives -1 and 0x1000 gives -4096.
inline int32_t sext13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }

// Works out the line's mode 7 start in 8.8 fixed point (the centre is scaled by 256) and stores it
// in m7_start_x/y, to which fetch_mode7 adds a * x and c * x for each column. It needs L.line,
// L.mosaic_bits and L.msize set first. Vertical mosaic follows BG1's bit, and m7sel bit 1 flips
// the line to 255 - y.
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

// X and Y carry 8 fraction bits, so the 1024-pixel field is 0..0x3FFFF; negative values become
// large unsigned ones and count as outside. The map holds 128x128 tile numbers in the low bytes
// and the pixels in the high bytes, 64 per tile: X = 0x12345 gives map column 36 and pixel column
// 3. Outside the field, m7sel bit 7 clear wraps the map, bit 6 set uses tile 0, and otherwise the
// pixel is transparent.
inline LayerPixel fetch_mode7(const Line& L, int n, int x) {
  const Ppu* p = L.ppu;
  int xp = (p->m7sel & 1) ? 255 - x : x;
  int32_t X = int32_t(int16_t(p->m7matrix[0])) * xp + p->m7_start_x;
  int32_t Y = int32_t(int16_t(p->m7matrix[2])) * xp + p->m7_start_y;
  bool inside = uint32_t(X) < 0x40000u && uint32_t(Y) < 0x40000u;
  int tile;
  if (inside || !(p->m7sel & 0x80)) tile = p->vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
  else if (p->m7sel & 0x40) tile = 0;
  else return LayerPixel{0, 0, 0};
  uint8_t v = uint8_t(p->vram[tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8);
  // For BG2, bit 7 is the priority and the low 7 bits are the colour.
  if (n == 1) return LayerPixel{uint8_t(v & 0x7F), uint8_t(v >> 7), 0};
  return LayerPixel{v, 0, 0};
}

// Offset-per-tile: replaces X and/or Y of BG1/BG2 from BG3's map.
inline void apply_offset_per_tile(const Line& L, int n, int y, int& X, int& Y) {
  // c counts tile columns from the scroll-aligned start (16-pixel columns with doubled scroll in
  // mode 6), and the first column never takes an offset: with hscroll 13, x = 0 gives c = 0 and x
  // = 3 gives c = 1. BG1 tests entry bit 13 and BG2 bit 14.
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
  // Mode 4 reads one entry whose bit 15 picks vertical or horizontal; the other modes read a
  // second BG3 row 8 lines down for the vertical offset.
  if (L.mode == 4) {
    if (e1 & bit) (e1 & 0x8000 ? vertical : horizontal) = e1;
  } else {
    uint16_t e2 = map_entry(p, 2, px, (p->vscroll[2] + 8) & 1023, tw, th);
    if (e1 & bit) horizontal = e1;
    if (e2 & bit) vertical = e2;
  }
  // Only the tile part of the offset is taken; the fine X within the tile is kept.
  if (horizontal >= 0) {
    int coarse = c * 8 + (horizontal & 0x3F8);
    X = L.mode == 6 ? (X & 15) + 2 * coarse : coarse + (X & 7);
  }
  // The flag bits lie above bit 9 and drop out when fetch_bg masks Y to 0-1023.
  if (vertical >= 0) Y = y + vertical;
}

// Mosaic snaps x to its block counted from column 0, and y to its block counted from mosaic_start.
LayerPixel fetch_bg(Line& L, int n, int x, int screen) {
  const Ppu* p = L.ppu;
  int y = L.line;
  bool mos = ((L.mosaic_bits >> n) & 1) && L.msize > 1;
  if (mos) {
    x -= floor_mod(x, L.msize);
    y -= floor_mod(y - p->mosaic_start, L.msize);
  }
  if (L.m7) return fetch_mode7(L, n, x);
  int X = x + p->hscroll[n];
  // Hi-res doubles X: the main screen takes the odd half-column and the sub screen the even one,
  // or both take the even one under mosaic. Interlace also doubles y, and field_odd picks the row.
  if (L.hires) {
    X = (screen == kMain && !mos) ? 2 * X + 1 : 2 * X;
    if (p->setini & 1) y = mos ? 2 * y : 2 * y + 1 - p->field_odd;
  }
  int Y = y + p->vscroll[n];
  if (L.opt && n < 2) apply_offset_per_tile(L, n, y, X, Y);
  X &= 1023;
  Y &= 1023;

  // Outside hi-res both screens fetch the same column, so they share one cache row per layer.
  TileRow& t = L.cache[L.hires ? screen : kMain][n];
  int32_t key = (Y << 7) | (X >> 3);
  if (t.key != key) {
    int tw = tile_width(p, n), th = tile_height(p, n);
    uint16_t e = map_entry(p, n, X, Y, tw, th);
    bool hflip = e & 0x4000, vflip = e & 0x8000;
    int tile = e & 0x3FF;
    // A 16-pixel tile is made of 8-pixel tiles: the right half adds 1 and the lower half adds 16,
    // each reversed by its flip.
    if (tw == 16 && (((X >> 3) & 1) != int(hflip))) tile += 1;
    if (th == 16 && (((Y >> 3) & 1) != int(vflip))) tile += 16;
    int r = vflip ? 7 - (Y & 7) : (Y & 7);
    int bpp = L.mi->bpp[n];
    decode_row(p, bpp, bg_char_addr(p, n, bpp, tile & 1023, r), hflip, t.pix);
    t.key = key;
    t.prio = uint8_t((e >> 13) & 1);
    t.pal = uint8_t((e >> 10) & 7);
  }
  return LayerPixel{t.pix[X & 7], t.prio, t.pal};
}

// 2 bpp uses 4-colour palettes, with one 32-entry block per BG in mode 0 (mode 0 BG3, palette 5,
// value 2 gives CGRAM 86); 4 bpp uses 16-colour palettes; 7 bpp indexes CGRAM directly, and the
// other depths do too unless cgwsel bit 0 selects direct colour.
inline uint16_t bg_color(const Line& L, int n, LayerPixel px) {
  const Ppu* p = L.ppu;
  switch (L.mi->bpp[n]) {
    case 2: return p->cgram[(px.value + px.pal * 4 + (L.mode == 0 ? n * 32 : 0)) & 0xFF];
    case 4: return p->cgram[(px.value + px.pal * 16) & 0xFF];
    case 7: return p->cgram[px.value];
    default: return (p->cgwsel & 1) ? direct_color(px.value, px.pal) : p->cgram[px.value];
  }
}

struct Hit {
  uint16_t color;
  uint8_t layer;  // 0-3 BG, 4/6 OBJ, 5 backdrop
};

// Front-most pixel of one screen at column x.
Hit screen_pixel(Line& L, int x, int screen, uint8_t enable, LayerPixel* memo, uint8_t& fetched) {
  // Walks the order front to back and returns the first opaque hit; columns outside 0-255 are
  // never windowed. A BG appears once per priority in the order, so memo and fetched keep it to
  // one fetch per column.
  const Ppu* p = L.ppu;
  const ModeInfo& mi = *L.mi;
  bool inside = x >= 0 && x < 256;
  uint8_t wmask = inside ? L.win_mask[screen] : 0;
  for (int i = 0; i < mi.count; ++i) {
    int layer = mi.order[i].layer, prio = mi.order[i].prio;
    if (!((enable >> layer) & 1)) continue;
    if (((wmask >> layer) & 1) && L.win[layer][x]) continue;
    if (layer == kLayerObj) {
      uint16_t o = p->obj_line[kObjLineOrigin + x];
      // A sprite pixel counts only when its top 4 bits equal prio * 4 + 2 (priority 3 needs 14);
      // its bits 8-11 become the layer code.
      if ((o >> 12) == prio * 4 + 2) return Hit{p->cgram[o & 0xFF], uint8_t((o >> 8) & 15)};
      continue;
    }
    if (!((fetched >> layer) & 1)) {
      memo[layer] = fetch_bg(L, layer, x, screen);
      fetched |= uint8_t(1 << layer);
    }
    LayerPixel px = memo[layer];
    if (px.value && px.prio == prio) return Hit{bg_color(L, layer, px), uint8_t(layer)};
  }
  // When nothing is opaque, the backdrop colour comes from CGRAM entry 0.
  return Hit{p->cgram[0], kLayerBackdrop};
}

}  // namespace

void render_line_pixel(Ppu* ppu, int line, uint32_t* row0) {
  static Line L;  // one renderer runs at a time; keeps the 1.5 KiB off the stack
  L.ppu = ppu;
  L.mi = &mode_info(ppu);
  L.line = line;
  L.mode = ppu->bgmode & 7;
  L.hires = L.mode == 5 || L.mode == 6;
  L.opt = L.mode == 2 || L.mode == 4 || L.mode == 6;
  L.m7 = L.mode == 7;
  // The size is the high nibble plus one, so 1 means off.
  L.msize = (ppu->mosaic >> 4) + 1;
  L.mosaic_bits = ppu->mosaic & 15;
  // Keys are reset on every line, as video memory may change between lines.
  for (auto& screen : L.cache)
    for (TileRow& t : screen) t.key = -1;

  const uint8_t main_en = ppu->tm & g_ppu_layer_mask;
  const uint8_t sub_en = ppu->ts & g_ppu_layer_mask;
  L.win_mask[kMain] = ppu->tmw & main_en;
  L.win_mask[kSub] = ppu->tsw & sub_en;
  uint8_t need = uint8_t(L.win_mask[kMain] | L.win_mask[kSub]);
  // A layer whose window is off is cleared from both masks, so screen_pixel never reads its
  // unfilled win row.
  for (int n = 0; n < 5; ++n) {
    if (!((need >> n) & 1)) continue;
    if (window_enabled(ppu, n)) compute_window(ppu, n, L.win[n]);
    else L.win_mask[kMain] &= uint8_t(~(1 << n)), L.win_mask[kSub] &= uint8_t(~(1 << n));
  }
  int clip = ppu->cgwsel >> 6, prevent = (ppu->cgwsel >> 4) & 3;
  // Only rules 1 and 2 depend on the column, so the colour window is needed only for them.
  const bool color_window = clip == 1 || clip == 2 || prevent == 1 || prevent == 2;
  if (color_window) {
    if (window_enabled(ppu, 5)) compute_window(ppu, 5, L.win[5]);
    else std::memset(L.win[5], 0, 256);
  }
  if (L.m7) mode7_setup(L);

  const bool sub_math = ppu->cgwsel & 2;
  // Hi-res lines cover columns 0-255 only; the other modes include the extended margins.
  const int x0 = L.hires ? 0 : -ppu->ext_left, x1 = L.hires ? 255 : 255 + ppu->ext_right;
  for (int x = x0; x <= x1; ++x) {
    // Memo rows last for one column. Outside hi-res the sub walk reuses the main row, because
    // fetch_bg then gives both screens the same pixel.
    LayerPixel memo[2][4];
    uint8_t fetched[2] = {0, 0};
    Hit main = screen_pixel(L, x, kMain, main_en, memo[0], fetched[0]);
    // w stays 0 outside 0-255 and when no rule reads it.
    int w = (color_window && x >= 0 && x < 256) ? L.win[5][x] : 0;
    Hit sub{0, kLayerBackdrop};
    // The sub screen is walked only when the main pixel does colour math with it.
    if (sub_math && main.layer <= 5 && ((ppu->cgadsub >> main.layer) & 1)) {
      // The hi-res screens sample different columns, so they cannot share fetches.
      int s = L.hires ? kSub : kMain;
      sub = screen_pixel(L, x, kSub, sub_en, memo[s], fetched[s]);
    }
    row0[x] = compose(ppu, main.color, main.layer, sub.color, sub.layer == kLayerBackdrop, w);
  }
}

}  // namespace ppu_render
