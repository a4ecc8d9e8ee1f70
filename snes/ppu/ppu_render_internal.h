#pragma once
// Pieces the two line renderers share: layer order per mode, windows, map and
// character fetches, and the final colour math and brightness.
#include <cstdint>

#include "snes/ppu/ppu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bit-plane byte to eight pixel bytes (byte i = screen pixel i, bit 0 set
// when the pixel's bit is set), in normal and mirrored order.
struct PlaneSpread {
  uint64_t normal[256];
  uint64_t flipped[256];
};

constexpr PlaneSpread make_plane_spread() {
  PlaneSpread t{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i) {
      if ((b >> (7 - i)) & 1) t.normal[b] |= uint64_t(1) << (8 * i);
      if ((b >> i) & 1) t.flipped[b] |= uint64_t(1) << (8 * i);
    }
  return t;
}

inline constexpr PlaneSpread kPlaneSpread = make_plane_spread();

// One 8-pixel row of a tile (word address of its planes 0-1) as eight pixel
// bytes, byte i = screen pixel i after the flip. 0 = all transparent.
inline uint64_t decode_row(const Ppu* ppu, int bpp, uint32_t word_addr, bool hflip) {
  const uint64_t* s = hflip ? kPlaneSpread.flipped : kPlaneSpread.normal;
  const uint16_t* v = ppu->vram;
  uint32_t w = v[word_addr & 0x7FFF];
  uint64_t px = s[w & 0xFF] | s[w >> 8] << 1;
  if (bpp >= 4) {
    w = v[(word_addr + 8) & 0x7FFF];
    px |= s[w & 0xFF] << 2 | s[w >> 8] << 3;
    if (bpp == 8) {
      w = v[(word_addr + 16) & 0x7FFF];
      px |= s[w & 0xFF] << 4 | s[w >> 8] << 5;
      w = v[(word_addr + 24) & 0x7FFF];
      px |= s[w & 0xFF] << 6 | s[w >> 8] << 7;
    }
  }
  return px;
}

inline uint8_t row_pixel(uint64_t px, int i) { return uint8_t(px >> (8 * i)); }

// Eight pixel bytes as eight line words: word + byte, or 0 where the byte is
// 0 (transparent). expand_row stores them, expand_row_max keeps the larger of
// each and what dst holds, expand_row_over replaces dst where opaque.
#if defined(__SSE2__)
inline __m128i expand_words(uint64_t px, uint16_t word) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(px)), zero);
  return _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), _mm_add_epi16(v, _mm_set1_epi16(int16_t(word))));
}
inline void expand_row(uint64_t px, uint16_t word, uint16_t* dst) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), expand_words(px, word));
}
inline void expand_row_max(uint64_t px, uint16_t word, uint16_t* dst) {
  const __m128i v = expand_words(px, word);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  // Unsigned max without SSE4.1: d + (v - d, saturated at 0).
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_adds_epu16(_mm_subs_epu16(v, d), d));
}
inline void expand_row_over(uint64_t px, uint16_t word, uint16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(px)), zero);
  const __m128i clear = _mm_cmpeq_epi16(v, zero);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i put = _mm_add_epi16(v, _mm_set1_epi16(int16_t(word)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, put)));
}
#else
inline void expand_row(uint64_t px, uint16_t word, uint16_t* dst) {
  for (int k = 0; k < 8; ++k) dst[k] = row_pixel(px, k) ? uint16_t(word + row_pixel(px, k)) : 0;
}
inline void expand_row_max(uint64_t px, uint16_t word, uint16_t* dst) {
  for (int k = 0; k < 8; ++k) {
    uint16_t v = row_pixel(px, k) ? uint16_t(word + row_pixel(px, k)) : 0;
    dst[k] = v > dst[k] ? v : dst[k];
  }
}
inline void expand_row_over(uint64_t px, uint16_t word, uint16_t* dst) {
  for (int k = 0; k < 8; ++k)
    if (row_pixel(px, k)) dst[k] = uint16_t(word + row_pixel(px, k));
}
#endif

// Word address of row r (0-7, flip already applied) of a BG tile.
inline uint32_t bg_char_addr(const Ppu* ppu, int n, int bpp, int tile, int r) {
  uint32_t base = uint32_t((ppu->bg_tile_adr >> (4 * n)) & 15) * 4096;
  return base + uint32_t(tile) * uint32_t(bpp * 4) + uint32_t(r);
}

// Map and character addressing of one BG layer at a fixed layer row Y.
struct BgRow {
  uint32_t map_row;    // map word of column 0 in the left half
  uint32_t char_base;  // character base, words
  uint16_t tile_words;
  uint8_t col_shift;  // 3 or 4 (tile width 8 or 16)
  bool wide;          // 64 columns
  bool tall;          // 16-pixel-high tiles
  uint8_t fine;       // Y & 7
  uint8_t lower;      // lower half of a 16-high tile
};

inline BgRow bg_row(const Ppu* ppu, int n, int bpp, int Y, int tw, int th) {
  BgRow r;
  int row = th == 16 ? Y >> 4 : Y >> 3;
  uint8_t sc = ppu->bgsc[n];
  r.map_row = uint32_t((sc >> 2) * 1024 + (row & 31) * 32);
  if ((sc & 2) && (row & 32)) r.map_row += (sc & 1) ? 2048 : 1024;
  r.char_base = uint32_t((ppu->bg_tile_adr >> (4 * n)) & 15) * 4096;
  r.tile_words = uint16_t(bpp * 4);
  r.col_shift = tw == 16 ? 4 : 3;
  r.wide = sc & 1;
  r.tall = th == 16;
  r.fine = uint8_t(Y & 7);
  r.lower = uint8_t((Y >> 3) & 1);
  return r;
}

inline uint16_t bg_row_entry(const Ppu* ppu, const BgRow& r, int X) {
  int col = X >> r.col_shift;
  uint32_t a = r.map_row + uint32_t(col & 31) + ((r.wide && (col & 32)) ? 1024 : 0);
  return ppu->vram[a & 0x7FFF];
}

// The 8 pixels of map entry e's tile row around layer column X.
inline uint64_t bg_row_pixels(const Ppu* ppu, const BgRow& r, int bpp, uint16_t e, int X) {
  bool hflip = e & 0x4000, vflip = e & 0x8000;
  int tile = e & 0x3FF;
  if (r.col_shift == 4 && (((X >> 3) & 1) != int(hflip))) tile += 1;
  if (r.tall && (r.lower != uint8_t(vflip))) tile += 16;
  int fine = vflip ? 7 - r.fine : r.fine;
  return decode_row(ppu, bpp, r.char_base + uint32_t(tile & 1023) * r.tile_words + uint32_t(fine),
                    hflip);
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

// Colour table for the current CGRAM and brightness, for lines without
// colour math. Validated against a copy of CGRAM on every use rather than a
// change counter, because video memory can change without passing through
// the ports (state loads).
struct ColorTables {
  uint16_t cgram[kCgramWords];  // what the table was built from
  uint8_t bright;               // 0xFF: never built; also lets wide reads of cgram's last entry stay inside
  // BGRX at the brightness: entries 0-255 plain; 256-511 ("lit") each colour
  // with the fixed colour added or subtracted (and halved), for lines whose
  // only colour math is with the fixed colour. One 9-bit index reaches both.
  uint32_t colors[2 * kCgramWords];
  bool lit_built;  // lit holds the lit_ settings, channels their channel values
  bool lit_half, lit_subtract;
  uint16_t lit_fixed;
  uint8_t channels[3][32];  // red, green, blue: a 5-bit value after the math at the brightness
  // The settings asked for last: lit is built for settings asked for on two
  // lines running, not for a fixed colour that changes every line.
  bool wanted_half, wanted_subtract;
  uint16_t wanted_fixed;
};

const ColorTables& color_tables(const Ppu* ppu);
// color_tables with its lit half for the fixed colour, halving and
// direction, or null when those settings are not worth a table yet.
const ColorTables* lit_tables(const Ppu* ppu, uint16_t fixed, bool half, bool subtract);

// Clip and colour-math settings of a line.
struct Composer {
  uint8_t clip, prevent;  // cgwsel bits 6-7, 4-5
  uint8_t math_layers;    // cgadsub bits 0-5
  bool sub_operand;       // cgwsel bit 1
  bool subtract, half;
  uint16_t fixed;
  bool simple;  // no clipping and no colour math that changes a colour anywhere on the line

  explicit Composer(const Ppu* ppu)
      : clip(uint8_t(ppu->cgwsel >> 6)),
        prevent(uint8_t((ppu->cgwsel >> 4) & 3)),
        math_layers(uint8_t(ppu->cgadsub & 0x3F)),
        sub_operand(ppu->cgwsel & 2),
        subtract(ppu->cgadsub & 0x80),
        half(ppu->cgadsub & 0x40),
        fixed(ppu->fixed_color),
        simple(clip == 0 && (math_layers == 0 || prevent == 3 || adds_nothing())) {}

  // Colour math with the fixed colour black and no halving leaves every
  // colour as it is (games leave it set up like that between fades).
  bool adds_nothing() const { return !sub_operand && (fixed & 0x7FFF) == 0 && !half; }

  bool uses_window() const { return clip == 1 || clip == 2 || prevent == 1 || prevent == 2; }
  // Whether the sub screen can matter for a main pixel of this layer.
  bool wants_sub(int main_layer) const {
    return sub_operand && main_layer <= 5 && ((math_layers >> main_layer) & 1) && prevent != 3;
  }
};

// What both renderers hand to the composer, per screen column: a layer code
// in bits 8-11 of the word (0-3 BG, 4 OBJ with colour math, 5 backdrop, 6
// OBJ without) and the BGR555 colour found there. sub_word may be null when
// no colour math reads the sub screen; cwin is the colour window (0/1).
struct ComposeInput {
  const uint16_t* main_word;
  const uint16_t* main_color;
  const uint16_t* sub_word;
  const uint16_t* sub_color;
  const uint8_t* cwin;
};

// Clipping, colour math and brightness of columns x0..x1 (at least 16 of
// them) into BGRX pixels. compose_line runs many columns at a time on the
// vector unit; compose_line_scalar is the plain form.
void compose_line(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0, int x1,
                  uint32_t* row0);
// The same with the vector build of `lanes` columns (8, or 16 on processors
// with the wider unit); false when there is no such build here.
bool compose_line_lanes(int lanes, const Ppu* ppu, const Composer& comp, const ComposeInput& in,
                        int x0, int x1, uint32_t* row0);
void compose_line_scalar(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0,
                         int x1, uint32_t* row0);

// Both renderers write columns x0..x1 of a row whose column 0 is at row[0];
// the caller blackens the rest. With even0 the per-pixel renderer also
// writes the even half-columns of a 512-wide line (hi-res, pseudo-hi-res),
// row0 holding the odd ones.
void render_line_pixel(Ppu* ppu, int line, uint32_t* row0, uint32_t* even0 = nullptr);
void render_line_fast(Ppu* ppu, int line, uint32_t* row0);

}  // namespace ppu_render
