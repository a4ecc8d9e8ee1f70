// The last step of a drawn line, shared by both renderers: clip the main
// colour to black where the colour window says so, add or subtract the sub
// screen (or the fixed colour), halve, and apply the brightness.
//
// Channels are 5 bits. Adding clamps at 31 unless halved; subtracting stops
// at 0; an empty sub screen (backdrop) gives the fixed colour and is never
// halved. Brightness b maps a channel v to (v * 8 + v / 4) * b / 15.
#include "snes/ppu_render_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ppu_render {
namespace {

inline int channel(uint16_t c, int shift) { return (c >> shift) & 31; }

inline int brighten(int v, int b) { return (v * 8 + v / 4) * b / 15; }

}  // namespace

void compose_line_scalar(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0,
                         int x1, uint32_t* row0) {
  const int bright = ppu->inidisp & 15;
  for (int x = x0; x <= x1; ++x) {
    const int w = in.cwin[x];
    const int code = (in.main_word[x] >> 8) & 15;
    uint16_t main = window_rule(comp.clip, w) ? 0 : in.main_color[x];
    bool on = code <= 5 && ((comp.math_layers >> code) & 1) && !window_rule(comp.prevent, w);
    uint16_t op = comp.fixed;
    bool half = comp.half;
    if (in.sub_word && ((in.sub_word[x] >> 8) & 15) != kLayerBackdrop)
      op = in.sub_color[x];
    else if (in.sub_word)
      half = false;
    if (!on) {
      op = 0;
      half = false;
    }
    uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
      int m = channel(main, shift), o = channel(op, shift);
      int v = comp.subtract ? (m > o ? m - o : 0) : m + o;
      v = half ? v / 2 : v > 31 ? 31 : v;
      // Red (bits 0-4) lands in byte 2, blue (bits 10-14) in byte 0.
      out |= uint32_t(brighten(v, bright)) << (16 - shift * 8 / 5);
    }
    row0[x] = out;
  }
}

#if defined(__SSE2__)

namespace {

inline __m128i blend(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Per-column mask of a clip or prevent rule: never, outside, inside, always.
struct RuleMask {
  __m128i equal, always;
  explicit RuleMask(int rule)
      : equal(_mm_set1_epi16(rule == 1 ? 0 : rule == 2 ? 1 : -1)),
        always(_mm_set1_epi16(rule == 3 ? -1 : 0)) {}
  __m128i at(__m128i w) const { return _mm_or_si128(_mm_cmpeq_epi16(w, equal), always); }
};

}  // namespace

void compose_line(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0, int x1,
                  uint32_t* row0) {
  const int bright = ppu->inidisp & 15;
  // (v * b) / 15 as a high-half multiply; exact for v <= 255 and b < 15.
  const __m128i bright_mul = _mm_set1_epi16(int16_t((bright * 65536 + 14) / 15));
  const __m128i zero = _mm_setzero_si128();
  const __m128i k31 = _mm_set1_epi16(31);
  const __m128i color_bits = _mm_set1_epi16(0x7FFF);
  const __m128i code_bits = _mm_set1_epi16(0x0F00);
  const __m128i backdrop = _mm_set1_epi16(kLayerBackdrop << 8);
  const __m128i fixed = _mm_set1_epi16(int16_t(comp.fixed & 0x7FFF));
  const __m128i half_all = _mm_set1_epi16(comp.half ? -1 : 0);
  const RuleMask clip(comp.clip), prevent(comp.prevent);
  __m128i math_codes[6];
  int math_count = 0;
  for (int code = 0; code < 6; ++code)
    if ((comp.math_layers >> code) & 1) math_codes[math_count++] = _mm_set1_epi16(int16_t(code << 8));

  for (int x = x0;; x += 8) {
    // The last block may overlap the one before it: each column depends only
    // on its own inputs.
    if (x > x1 - 7) x = x1 - 7;
    const __m128i w =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.cwin + x)), zero);
    const __m128i code =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in.main_word + x)), code_bits);
    __m128i main =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in.main_color + x)), color_bits);
    main = _mm_andnot_si128(clip.at(w), main);

    __m128i on = zero;
    for (int i = 0; i < math_count; ++i) on = _mm_or_si128(on, _mm_cmpeq_epi16(code, math_codes[i]));
    on = _mm_andnot_si128(prevent.at(w), on);

    __m128i op = fixed, half = half_all;
    if (in.sub_word) {
      const __m128i sub_code = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.sub_word + x)), code_bits);
      const __m128i empty = _mm_cmpeq_epi16(sub_code, backdrop);
      const __m128i sub = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.sub_color + x)), color_bits);
      op = blend(empty, fixed, sub);
      half = _mm_andnot_si128(empty, half);
    }
    op = _mm_and_si128(op, on);
    half = _mm_and_si128(half, on);

    __m128i out[3];  // red, green, blue
    for (int c = 0; c < 3; ++c) {
      const __m128i m = _mm_and_si128(_mm_srli_epi16(main, 5 * c), k31);
      const __m128i o = _mm_and_si128(_mm_srli_epi16(op, 5 * c), k31);
      __m128i v;
      if (comp.subtract) {
        const __m128i d = _mm_subs_epu16(m, o);
        v = blend(half, _mm_srli_epi16(d, 1), d);
      } else {
        const __m128i s = _mm_add_epi16(m, o);
        v = blend(half, _mm_srli_epi16(s, 1), _mm_min_epi16(s, k31));
      }
      v = _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2));
      if (bright != 15) v = _mm_mulhi_epu16(v, bright_mul);
      out[c] = v;
    }
    const __m128i blue_green = _mm_or_si128(out[2], _mm_slli_epi16(out[1], 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row0 + x), _mm_unpacklo_epi16(blue_green, out[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row0 + x + 4),
                     _mm_unpackhi_epi16(blue_green, out[0]));
    if (x == x1 - 7) break;
  }
}

#else

void compose_line(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0, int x1,
                  uint32_t* row0) {
  compose_line_scalar(ppu, comp, in, x0, x1, row0);
}

#endif

}  // namespace ppu_render
