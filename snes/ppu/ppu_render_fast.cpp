// The optimised line renderer for modes 0-3 and 7. Each BG layer is drawn a tile
// row at a time into a line of depth words (high byte: what is in front, its
// low nibble the layer code; low byte: the CGRAM index); the screens keep the
// larger word per column, with the sprite line taking part as it is.
#include <bit>
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_mode7.h"
#include "snes/ppu/ppu_render_internal.h"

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
  uint16_t screen[2][kLayerPad + kObjLineEntries + kLayerPad];
  uint8_t direct_pal[kObjLineEntries];  // BG1 palette bits for direct colour
  uint8_t win[6][kObjLineEntries];  // columns outside 0-255 stay 0
  uint16_t color[2][kObjLineEntries];  // each screen's colours, for the composer
};

Buffers g_buf;

#if defined(TALVOR_MODE7_AVX2)
// The gather loops need the 256-bit vector unit; asked once.
const bool g_vector_unit = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

inline uint16_t* screen_line(int s) { return g_buf.screen[s] + kLayerPad + kObjLineOrigin; }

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

// One BG layer's line of depth words for columns x0..x1 (0 = transparent),
// written to out[0] (kInto 0), or kept where larger in the screens out[0]
// and out[1] (kInto 1 or 2; no mosaic then).
template <int kBpp, bool kOpt, bool kDirect, int kInto>
void draw_layer_t(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* const* out_lines) {
  uint16_t* out = out_lines[0];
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
  // Neighbouring map entries are often the same tile (a sky, an empty
  // border): its row is decoded once. The key holds the tile, its flips and,
  // for 16-wide tiles, which half of the tile; offset-per-tile rows differ
  // from column to column and are always decoded.
  uint32_t decoded_key = ~0u;
  uint64_t px = 0;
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
    const uint32_t key = uint32_t(e & 0xC3FF) | (row->col_shift == 4 ? uint32_t(X & 8) << 13 : 0u);
    if (kOpt || key != decoded_key) {
      px = bg_row_pixels(p, *row, kBpp, e, X);
      decoded_key = key;
    }
    const int pal = (e >> 10) & 7;
    const uint16_t word = uint16_t(((e & 0x2000) ? hi1 : hi0) + ((pal << kPalShift) & 0xFF));
    if (kInto == 0) expand_row(px, word, out + x - start);
    // A transparent row leaves the screens as they are.
    if (kInto > 0 && px != 0)
      for (int t = 0; t < kInto; ++t) expand_row_max(px, word, out_lines[t] + x - start);
    if (kDirect)
      for (int k = 0; k < 8; ++k) dpal[x - start + k] = uint8_t(pal);
    x += 8 - start;
  }

  if (kInto == 0 && mos) {
    // Columns take their block's first column; side columns clamp to the screen.
    for (int x = x0; x <= x1; ++x) {
      int c = x < 0 ? 0 : x > 255 ? 255 : x;
      int src = p->mosaic_table[c];
      out[x] = out[src];
      if (kDirect) dpal[x] = dpal[src];
    }
  }
}

template <int kInto>
void draw_layer_into(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* const* out,
                     bool direct) {
  if (mode == 0 || n == 2) return draw_layer_t<2, false, false, kInto>(p, mode, n, line, x0, x1, out);
  if (mode == 3 && n == 0) {
    if (direct) return draw_layer_t<8, false, true, kInto>(p, mode, n, line, x0, x1, out);
    return draw_layer_t<8, false, false, kInto>(p, mode, n, line, x0, x1, out);
  }
  if (mode == 2) return draw_layer_t<4, true, false, kInto>(p, mode, n, line, x0, x1, out);
  return draw_layer_t<4, false, false, kInto>(p, mode, n, line, x0, x1, out);
}

void draw_layer(const Ppu* p, int mode, int n, int line, int x0, int x1, uint16_t* const* out,
                int into, bool direct) {
  if (into == 2) return draw_layer_into<2>(p, mode, n, line, x0, x1, out, direct);
  if (into == 1) return draw_layer_into<1>(p, mode, n, line, x0, x1, out, direct);
  draw_layer_into<0>(p, mode, n, line, x0, x1, out, direct);
}

// Mode 7 as depth words, sampled exactly as the per-pixel renderer does (the
// same start point, mosaic and clipping), so the picture does not depend on
// which renderer is picked.

void mode7_start(Ppu* p, int line) {
  auto sext13 = [](uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; };
  auto clip10 = [](int32_t d) { return (d & 0x2000) ? int(d | ~0x3FF) : int(d & 0x3FF); };
  int32_t xc = sext13(p->m7matrix[4]), yc = sext13(p->m7matrix[5]);
  int32_t dx = clip10(sext13(p->m7matrix[6]) - xc), dy = clip10(sext13(p->m7matrix[7]) - yc);
  const int msize = (p->mosaic >> 4) + 1;
  int y = line;
  if ((p->mosaic & 1) && msize > 1) y -= floor_mod(y - p->mosaic_start, msize);
  if (p->m7sel & 2) y = 255 - y;
  int32_t a = int16_t(p->m7matrix[0]), b = int16_t(p->m7matrix[1]);
  int32_t c = int16_t(p->m7matrix[2]), d = int16_t(p->m7matrix[3]);
  p->m7_start_x = ((dx * a) & ~63) + ((b * y) & ~63) + ((dy * b) & ~63) + xc * 256;
  p->m7_start_y = ((dx * c) & ~63) + ((y * d) & ~63) + ((dy * d) & ~63) + yc * 256;
}

template <int kLayer, bool kMosaic>
void draw_mode7_t(const Ppu* p, int x0, int x1, uint16_t* out) {
  const uint16_t* vram = p->vram;
  const int32_t a = int16_t(p->m7matrix[0]), c = int16_t(p->m7matrix[2]);
  const bool flip = p->m7sel & 1, clip = p->m7sel & 0x80, fill0 = p->m7sel & 0x40;
  const int msize = (p->mosaic >> 4) + 1;
  const int32_t step_x = flip ? -a : a, step_y = flip ? -c : c;
  int32_t X = a * (flip ? 255 - x0 : x0) + p->m7_start_x;
  int32_t Y = c * (flip ? 255 - x0 : x0) + p->m7_start_y;
  for (int x = x0; x <= x1; ++x, X += step_x, Y += step_y) {
    int32_t sx = X, sy = Y;
    if (kMosaic) {
      int xp = x - floor_mod(x, msize);
      if (flip) xp = 255 - xp;
      sx = a * xp + p->m7_start_x;
      sy = c * xp + p->m7_start_y;
    }
    int tile = 0;
    if (!clip || (uint32_t(sx) < 0x40000u && uint32_t(sy) < 0x40000u)) {
      tile = vram[((sy >> 11) & 0x7F) * 128 + ((sx >> 11) & 0x7F)] & 0xFF;
    } else if (!fill0) {
      out[x] = 0;
      continue;
    }
    const uint8_t v = uint8_t(vram[tile * 64 + ((sy >> 8) & 7) * 8 + ((sx >> 8) & 7)] >> 8);
    if (kLayer == 0)
      out[x] = v ? uint16_t(kMode7Bg1 | v) : 0;
    else
      out[x] = (v & 0x7F) ? uint16_t(kMode7Bg2[v >> 7] | (v & 0x7F)) : 0;
  }
}

// The common case: no mosaic and no clipping, so the 1024-pixel plane
// repeats and every column is a map byte and a character byte. VRAM is read
// as bytes (map in the low byte of a word, pixels in the high byte), which
// folds the word index arithmetic and the byte selects into one index.
template <int kLayer>
void draw_mode7_repeat(const Ppu* p, int x0, int x1, uint16_t* out) {
  static_assert(std::endian::native == std::endian::little, "VRAM bytes are read in host order");
  const uint8_t* vb = reinterpret_cast<const uint8_t*>(p->vram);
  const int32_t a = int16_t(p->m7matrix[0]), c = int16_t(p->m7matrix[2]);
  const bool flip = p->m7sel & 1;
  const int32_t step_x = flip ? -a : a, step_y = flip ? -c : c;
  int32_t X = a * (flip ? 255 - x0 : x0) + p->m7_start_x;
  int32_t Y = c * (flip ? 255 - x0 : x0) + p->m7_start_y;
#if defined(TALVOR_MODE7_AVX2)
  if (g_vector_unit) return mode7_repeat_avx2(vb, kLayer, X, Y, step_x, step_y, x1 - x0 + 1, out + x0);
#endif
  for (int x = x0; x <= x1; ++x, X += step_x, Y += step_y) {
    // Map word ((Y >> 11) & 127) * 128 + ((X >> 11) & 127), low byte.
    const uint32_t tile = vb[(uint32_t(Y >> 3) & 0x7F00) | (uint32_t(X >> 10) & 0xFE)];
    // Character word tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7), high byte.
    const uint8_t v = vb[(tile << 7) | (uint32_t(Y >> 4) & 0x70) | (uint32_t(X >> 7) & 0xE) | 1];
    if (kLayer == 0)
      out[x] = v ? uint16_t(kMode7Bg1 | v) : 0;
    else
      out[x] = (v & 0x7F) ? uint16_t(kMode7Bg2[v >> 7] | (v & 0x7F)) : 0;
  }
}

// Not rotated (c = 0, no flip), the whole line samples one row of the
// plane: the tiles of the columns it spans are turned into depth words once
// (a map byte per tile, the tile row's pixels in the odd bytes of eight VRAM
// words) and the columns pick from them. False when the span is wider than
// the plane (a zoom of more than 4 plane pixels per column).
constexpr int kMode7RowTiles = 130;
uint16_t g_mode7_row[kMode7RowTiles * 8 + 1];  // one spare word for the gathers' wide reads

template <int kLayer>
bool draw_mode7_level(const Ppu* p, int x0, int x1, uint16_t* out) {
  const int32_t a = int16_t(p->m7matrix[0]);
  const int32_t X = a * x0 + p->m7_start_x, X_last = X + a * (x1 - x0);
  const int32_t first_tile = (X < X_last ? X : X_last) >> 11, last_tile = (X < X_last ? X_last : X) >> 11;
  if (last_tile - first_tile >= kMode7RowTiles) return false;
  const uint8_t* vb = reinterpret_cast<const uint8_t*>(p->vram);
  const uint32_t map_row = uint32_t(p->m7_start_y >> 3) & 0x7F00;
  const uint32_t fine = uint32_t(p->m7_start_y >> 4) & 0x70;
  uint16_t* words = g_mode7_row;
  for (int32_t t = first_tile; t <= last_tile; ++t, words += 8) {
    const uint32_t tile = vb[map_row | (uint32_t(t & 127) << 1)];
    const uint8_t* row = vb + ((tile << 7) | fine);  // pixel i in byte 2i + 1
#if defined(__SSE2__)
    const __m128i v = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), 8);
    const __m128i zero = _mm_setzero_si128();
    __m128i word;
    if (kLayer == 0) {
      word = _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), _mm_or_si128(v, _mm_set1_epi16(kMode7Bg1)));
    } else {
      const __m128i low = _mm_and_si128(v, _mm_set1_epi16(0x7F));
      const __m128i front = _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F));
      const __m128i depth = _mm_or_si128(_mm_and_si128(front, _mm_set1_epi16(int16_t(kMode7Bg2[1]))),
                                         _mm_andnot_si128(front, _mm_set1_epi16(int16_t(kMode7Bg2[0]))));
      word = _mm_andnot_si128(_mm_cmpeq_epi16(low, zero), _mm_or_si128(depth, low));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), word);
#else
    for (int i = 0; i < 8; ++i) {
      const uint8_t v = row[2 * i + 1];
      if (kLayer == 0)
        words[i] = v ? uint16_t(kMode7Bg1 | v) : 0;
      else
        words[i] = (v & 0x7F) ? uint16_t(kMode7Bg2[v >> 7] | (v & 0x7F)) : 0;
    }
#endif
  }
  // Plane column c is word c - 8 * first_tile.
  const int32_t origin = first_tile * 8;
#if defined(TALVOR_MODE7_AVX2)
  if (g_vector_unit) {
    mode7_row_avx2(g_mode7_row, X - origin * 256, a, x1 - x0 + 1, out + x0);
    return true;
  }
#endif
  int32_t sx = X;
  for (int x = x0; x <= x1; ++x, sx += a) out[x] = g_mode7_row[(sx >> 8) - origin];
  return true;
}

void draw_mode7(const Ppu* p, int n, int x0, int x1, uint16_t* out) {
  const bool mos = ((p->mosaic >> n) & 1) && (p->mosaic >> 4) > 0;
  if (!mos && !(p->m7sel & 0x80) && !(p->m7sel & 1) && p->m7matrix[2] == 0 &&
      (n == 0 ? draw_mode7_level<0>(p, x0, x1, out) : draw_mode7_level<1>(p, x0, x1, out)))
    return;
  if (!mos && !(p->m7sel & 0x80))
    return n == 0 ? draw_mode7_repeat<0>(p, x0, x1, out) : draw_mode7_repeat<1>(p, x0, x1, out);
  if (n == 0) return mos ? draw_mode7_t<0, true>(p, x0, x1, out) : draw_mode7_t<0, false>(p, x0, x1, out);
  mos ? draw_mode7_t<1, true>(p, x0, x1, out) : draw_mode7_t<1, false>(p, x0, x1, out);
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

// CGRAM colours of a screen's depth words; with direct colour, BG1's words
// (layer code 0) carry the colour itself and its palette bits.
void gather_colors(const Ppu* ppu, const uint16_t* words, bool direct, int x0, int x1,
                   uint16_t* out) {
  const uint16_t* cgram = ppu->cgram;
  if (!direct) {
#if defined(TALVOR_MODE7_AVX2)
    // The colour tables' copy of CGRAM has bytes after it for the gathers'
    // wide reads, and equals CGRAM once color_tables has run.
    if (g_vector_unit) return cgram_line_avx2(words + x0, color_tables(ppu).cgram, x1 - x0 + 1, out + x0);
#endif
    for (int x = x0; x <= x1; ++x) out[x] = cgram[words[x] & 0xFF];
    return;
  }
  const uint8_t* dpal = g_buf.direct_pal + kObjLineOrigin;
  for (int x = x0; x <= x1; ++x) {
    uint16_t w = words[x];
    out[x] = (w & 0x0F00) == 0 ? direct_color(uint8_t(w), dpal[x]) : cgram[w & 0xFF];
  }
}

}  // namespace

void render_line_fast(Ppu* ppu, int line, uint32_t* row0) {
  const bool mode7 = (ppu->bgmode & 7) == 7;
  const int mode = ppu->bgmode & 3;
  const int x0 = -ppu->ext_left, x1 = 255 + ppu->ext_right;
  const uint8_t en[2] = {uint8_t(ppu->tm & g_ppu_layer_mask), uint8_t(ppu->ts & g_ppu_layer_mask)};
  const uint8_t wm[2] = {ppu->tmw, ppu->tsw};
  const Composer comp(ppu);
  // The sub screen is only drawn when some colour math can read it.
  const bool sub_math = comp.sub_operand && comp.math_layers && comp.prevent != 3;
  const int screens = sub_math ? 2 : 1;
  const bool direct = (mode7 || mode == 3) && (ppu->cgwsel & 1);
  const int layers = mode7 ? ((ppu->setini & 0x40) ? 2 : 1) : mode == 0 ? 4 : mode == 1 ? 3 : 2;
  if (mode7) {
    mode7_start(ppu, line);
    // Mode 7 has no palette bits: direct colour comes from the value alone.
    if (direct) std::memset(g_buf.direct_pal + kObjLineOrigin + x0, 0, size_t(x1 - x0 + 1));
  }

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
    uint16_t* scr = screen_line(s);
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
    if (mode7) {
      draw_mode7(ppu, n, x0, x1, lay);
      if (on_main) merge(screen_line(0), lay, x0, x1, win[0][n]);
      if (on_sub) merge(screen_line(1), lay, x0, x1, win[1][n]);
      continue;
    }
    // Without mosaic or windows the layer goes straight into its screens.
    const bool mos = ((ppu->mosaic >> n) & 1) && ppu->cached_mosaic > 1;
    if (!mos && !(on_main && win[0][n]) && !(on_sub && win[1][n])) {
      uint16_t* targets[2] = {on_main ? screen_line(0) : screen_line(1), screen_line(1)};
      draw_layer(ppu, mode, n, line, x0, x1, targets, on_main + on_sub, direct && n == 0);
      continue;
    }
    draw_layer(ppu, mode, n, line, x0, x1, &lay, 0, direct && n == 0);
    if (on_main) merge(screen_line(0), lay, x0, x1, win[0][n]);
    if (on_sub) merge(screen_line(1), lay, x0, x1, win[1][n]);
  }

  const bool color_window = comp.uses_window();
  uint8_t* cwin = g_buf.win[5] + kObjLineOrigin;
  if (color_window) {
    if (window_enabled(ppu, 5)) compute_window(ppu, 5, cwin);
    else std::memset(cwin, 0, 256);
  }

  const uint16_t* m = screen_line(0);
  if (comp.simple && !direct) {
    const uint32_t* plain = color_tables(ppu).colors;
#if defined(TALVOR_MODE7_AVX2)
    if (g_vector_unit) return plain_line_avx2(m + x0, plain, x1 - x0 + 1, row0 + x0);
#endif
    // The CGRAM index is the low byte of each depth word.
    const uint8_t* index = reinterpret_cast<const uint8_t*>(m);
    for (int x = x0; x <= x1; ++x) row0[x] = plain[index[2 * x]];
    return;
  }
  // With the fixed colour the only colour math, each column's colour follows
  // from its CGRAM index and whether its layer takes part.
  const bool fixed_math_only = !direct && comp.clip == 0 && comp.prevent == 0 && !comp.sub_operand;
  if (const ColorTables* t = fixed_math_only ? lit_tables(ppu, comp.fixed, comp.half, comp.subtract) : nullptr) {
#if defined(TALVOR_MODE7_AVX2)
    if (g_vector_unit) return lit_line_avx2(m + x0, t->colors, comp.math_layers, x1 - x0 + 1, row0 + x0);
#endif
    for (int x = x0; x <= x1; ++x)
      row0[x] = t->colors[(m[x] & 0xFF) | ((comp.math_layers >> ((m[x] >> 8) & 15)) & 1) << 8];
    return;
  }
  ComposeInput in{m, g_buf.color[0] + kObjLineOrigin, nullptr, g_buf.color[1] + kObjLineOrigin, cwin};
  gather_colors(ppu, m, direct, x0, x1, g_buf.color[0] + kObjLineOrigin);
  if (sub_math) {
    in.sub_word = screen_line(1);
    gather_colors(ppu, in.sub_word, direct, x0, x1, g_buf.color[1] + kObjLineOrigin);
  }
  compose_line(ppu, comp, in, x0, x1, row0);
}

}  // namespace ppu_render
