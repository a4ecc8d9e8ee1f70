// The line renderer's gather loops for the 256-bit vector unit, eight
// columns at a time: mode 7 without mosaic or clipping, a screen's CGRAM
// colours, and the colours of a line without colour math or with the fixed
// colour's only. The build gives this file alone those
// instructions; the line renderer calls it only on a processor that has
// them. Each column is the scalar loop's.
#if defined(TALVOR_MODE7_AVX2)
#include <immintrin.h>

#include "snes/ppu/ppu_mode7.h"

namespace ppu_render {

namespace {

inline uint16_t column_word(int layer, uint8_t v) {
  if (layer == 0) return v ? uint16_t(kMode7Bg1 | v) : 0;
  return (v & 0x7F) ? uint16_t(kMode7Bg2[v >> 7] | (v & 0x7F)) : 0;
}

}  // namespace

void mode7_repeat_avx2(const uint8_t* vb, int layer, int32_t X, int32_t Y, int32_t step_x, int32_t step_y,
                       int count, uint16_t* out) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(X), _mm256_mullo_epi32(lane, _mm256_set1_epi32(step_x)));
  __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(Y), _mm256_mullo_epi32(lane, _mm256_set1_epi32(step_y)));
  const __m256i step8_x = _mm256_set1_epi32(step_x * 8), step8_y = _mm256_set1_epi32(step_y * 8);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  // Gathers read four bytes at each index; the largest index is $7FFF, so
  // every read stays inside the 64 KiB of VRAM.
  const int* base = reinterpret_cast<const int*>(vb);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i map = _mm256_or_si256(_mm256_and_si256(_mm256_srai_epi32(ys, 3), _mm256_set1_epi32(0x7F00)),
                                  _mm256_and_si256(_mm256_srai_epi32(xs, 10), _mm256_set1_epi32(0xFE)));
    __m256i tile = _mm256_and_si256(_mm256_i32gather_epi32(base, map, 1), byte);
    __m256i chr = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(tile, 7),
                        _mm256_and_si256(_mm256_srai_epi32(ys, 4), _mm256_set1_epi32(0x70))),
        _mm256_or_si256(_mm256_and_si256(_mm256_srai_epi32(xs, 7), _mm256_set1_epi32(0xE)), _mm256_set1_epi32(1)));
    __m256i v = _mm256_and_si256(_mm256_i32gather_epi32(base, chr, 1), byte);
    __m256i word;
    if (layer == 0) {
      __m256i clear = _mm256_cmpeq_epi32(v, zero);
      word = _mm256_andnot_si256(clear, _mm256_or_si256(v, _mm256_set1_epi32(kMode7Bg1)));
    } else {
      __m256i low = _mm256_and_si256(v, _mm256_set1_epi32(0x7F));
      __m256i front = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7F));
      __m256i depth = _mm256_blendv_epi8(_mm256_set1_epi32(kMode7Bg2[0]), _mm256_set1_epi32(kMode7Bg2[1]), front);
      __m256i clear = _mm256_cmpeq_epi32(low, zero);
      word = _mm256_andnot_si256(clear, _mm256_or_si256(depth, low));
    }
    // Eight 32-bit words to eight 16-bit ones, in column order.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(word, word), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    xs = _mm256_add_epi32(xs, step8_x);
    ys = _mm256_add_epi32(ys, step8_y);
  }
  X += step_x * i;
  Y += step_y * i;
  for (; i < count; ++i, X += step_x, Y += step_y) {
    const uint32_t tile = vb[(uint32_t(Y >> 3) & 0x7F00) | (uint32_t(X >> 10) & 0xFE)];
    out[i] = column_word(layer, vb[(tile << 7) | (uint32_t(Y >> 4) & 0x70) | (uint32_t(X >> 7) & 0xE) | 1]);
  }
}

void mode7_row_avx2(const uint16_t* words, int32_t X, int32_t step_x, int count, uint16_t* out) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(X), _mm256_mullo_epi32(lane, _mm256_set1_epi32(step_x)));
  const __m256i step8 = _mm256_set1_epi32(step_x * 8);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  // Each read takes the word and the one after it: the row buffer has room.
  const int* base = reinterpret_cast<const int*>(words);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i w = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srai_epi32(xs, 8), 2), low);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    xs = _mm256_add_epi32(xs, step8);
  }
  for (int32_t x = X + step_x * i; i < count; ++i, x += step_x) out[i] = words[x >> 8];
}

void lit_line_avx2(const uint16_t* words, const uint32_t* colors, uint32_t math_layers, int count, uint32_t* out) {
  const __m256i low = _mm256_set1_epi32(0xFF), code_bits = _mm256_set1_epi32(15), one = _mm256_set1_epi32(1);
  const __m256i layers = _mm256_set1_epi32(int(math_layers));
  const int* table = reinterpret_cast<const int*>(colors);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)));
    __m256i on = _mm256_and_si256(_mm256_srlv_epi32(layers, _mm256_and_si256(_mm256_srli_epi32(w, 8), code_bits)), one);
    __m256i index = _mm256_or_si256(_mm256_and_si256(w, low), _mm256_slli_epi32(on, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(table, index, 4));
  }
  for (; i < count; ++i) out[i] = colors[(words[i] & 0xFF) | ((math_layers >> ((words[i] >> 8) & 15)) & 1) << 8];
}

void cgram_line_avx2(const uint16_t* words, const uint16_t* cgram, int count, uint16_t* out) {
  const __m256i low = _mm256_set1_epi32(0xFF), colour_bits = _mm256_set1_epi32(0xFFFF);
  const int* table = reinterpret_cast<const int*>(cgram);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)));
    // Each read takes the entry and the two bytes after it; keep the entry.
    __m256i colour = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_and_si256(w, low), 2), colour_bits);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(colour, colour), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  for (; i < count; ++i) out[i] = cgram[words[i] & 0xFF];
}

void plain_line_avx2(const uint16_t* words, const uint32_t* plain, int count, uint32_t* out) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const int* table = reinterpret_cast<const int*>(plain);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)));
    __m256i colour = _mm256_i32gather_epi32(table, _mm256_and_si256(w, low), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), colour);
  }
  for (; i < count; ++i) out[i] = plain[words[i] & 0xFF];
}

}  // namespace ppu_render
#endif
