#pragma once
// The composer's column loop, written once over vectors of kLanes 16-bit
// lanes so each vector unit gets its own build of it: ppu_compose.cpp builds
// it for the baseline unit, ppu_compose_avx2.cpp for the wider one. Only
// templates and always-inlined code live here, so no out-of-line copy built
// for one unit can be picked by the linker for the other.
#include <cstdint>
#include <cstring>

#include "snes/ppu/ppu_render_internal.h"

namespace ppu_render {
namespace compose_kernel {

using ColumnsFn = void (*)(int bright, const Composer&, const ComposeInput&, int x0, int x1,
                           uint32_t* row0);
// Every build of the loop for one lane count, indexed [rules][sub][subtract][full].
using ColumnsTable = ColumnsFn[2][2][2][2];

// The build for the wider vector unit, where this machine kind has one.
const ColumnsTable& avx2_table();


namespace {

#define TALVOR_KERNEL_INLINE inline __attribute__((always_inline))

template <int kLanes>
struct Vectors {
  typedef int16_t V __attribute__((vector_size(kLanes * 2)));
  typedef uint16_t U __attribute__((vector_size(kLanes * 2)));
  typedef uint8_t B __attribute__((vector_size(kLanes)));
  typedef uint32_t W __attribute__((vector_size(kLanes * 4)));
};

template <class T>
TALVOR_KERNEL_INLINE T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
TALVOR_KERNEL_INLINE V splat(int value) {
  V v;
  for (int i = 0; i < int(sizeof v / sizeof v[0]); ++i) v[i] = int16_t(value);
  return v;
}

template <class V>
TALVOR_KERNEL_INLINE V blend(V mask, V a, V b) {
  return (mask & a) | (~mask & b);
}

// kRules: a clip or prevent rule other than "never"; kSub: sub-screen
// colours given; kSubtract: subtract instead of add; kFull: brightness 15.
template <int kLanes, bool kRules, bool kSub, bool kSubtract, bool kFull>
TALVOR_KERNEL_INLINE void columns(int bright, const Composer& comp, const ComposeInput& in, int x0,
                                  int x1, uint32_t* row0) {
  using V = typename Vectors<kLanes>::V;
  using U = typename Vectors<kLanes>::U;
  using B = typename Vectors<kLanes>::B;
  using W = typename Vectors<kLanes>::W;
  const V zero = V{};
  const V k31 = splat<V>(31);
  const V color_bits = splat<V>(0x7FFF);
  const V code_bits = splat<V>(0x0F00);
  const V backdrop = splat<V>(kLayerBackdrop << 8);
  const V fixed = splat<V>(comp.fixed & 0x7FFF);
  const V half_all = splat<V>(-(comp.half ? 1 : 0));
  // A rule as (equal, always): the window value it fires on (-1: none) and
  // whether it fires everywhere.
  const V clip_equal = splat<V>(comp.clip == 1 ? 0 : comp.clip == 2 ? 1 : -1);
  const V clip_always = splat<V>(-(comp.clip == 3 ? 1 : 0));
  const V prevent_equal = splat<V>(comp.prevent == 1 ? 0 : comp.prevent == 2 ? 1 : -1);
  const V prevent_always = splat<V>(-(comp.prevent == 3 ? 1 : 0));
  V math_codes[6];
  int math_count = 0;
  for (int code = 0; code < 6; ++code)
    if ((comp.math_layers >> code) & 1) math_codes[math_count++] = splat<V>(code << 8);

  for (int x = x0;; x += kLanes) {
    // The last block may overlap the one before it: each column depends only
    // on its own inputs.
    if (x > x1 - (kLanes - 1)) x = x1 - (kLanes - 1);
    const V code = load<V>(in.main_word + x) & code_bits;
    V main = load<V>(in.main_color + x) & color_bits;
    V on = zero;
    for (int i = 0; i < math_count; ++i) on |= V(code == math_codes[i]);
    if (kRules) {
      const V w = __builtin_convertvector(load<B>(in.cwin + x), V);
      main &= ~V((w == clip_equal) | clip_always);
      on &= ~V((w == prevent_equal) | prevent_always);
    }
    V op = fixed, half = half_all;
    if (kSub) {
      const V empty = V((load<V>(in.sub_word + x) & code_bits) == backdrop);
      op = blend(empty, fixed, load<V>(in.sub_color + x) & color_bits);
      half &= ~empty;
    }
    op &= on;
    half &= on;

    V out[3];  // red, green, blue
    for (int c = 0; c < 3; ++c) {
      const V m = (main >> (5 * c)) & k31;
      const V o = (op >> (5 * c)) & k31;
      V v;
      if (kSubtract) {
        const V d = m - o;
        const V floor = d > zero ? d : zero;
        v = blend(half, floor >> 1, floor);
      } else {
        const V s = m + o;
        v = blend(half, s >> 1, s < k31 ? s : k31);
      }
      v = (v << 3) | (v >> 2);
      if (!kFull) v = V(U(v) * uint16_t(bright) / 15);
      out[c] = v;
    }
    const U blue_green = U(out[2] | (out[1] << 8));
    const W pixels = __builtin_convertvector(blue_green, W) | __builtin_convertvector(U(out[0]), W) << 16;
    std::memcpy(row0 + x, &pixels, sizeof pixels);
    if (x == x1 - (kLanes - 1)) break;
  }
}

template <int kLanes>
struct Table {
  template <bool kRules, bool kSub, bool kSubtract, bool kFull>
  static void run(int bright, const Composer& comp, const ComposeInput& in, int x0, int x1,
                  uint32_t* row0) {
    columns<kLanes, kRules, kSub, kSubtract, kFull>(bright, comp, in, x0, x1, row0);
  }
  static constexpr ColumnsTable fns = {
      {{{run<0, 0, 0, 0>, run<0, 0, 0, 1>}, {run<0, 0, 1, 0>, run<0, 0, 1, 1>}},
       {{run<0, 1, 0, 0>, run<0, 1, 0, 1>}, {run<0, 1, 1, 0>, run<0, 1, 1, 1>}}},
      {{{run<1, 0, 0, 0>, run<1, 0, 0, 1>}, {run<1, 0, 1, 0>, run<1, 0, 1, 1>}},
       {{run<1, 1, 0, 0>, run<1, 1, 0, 1>}, {run<1, 1, 1, 0>, run<1, 1, 1, 1>}}},
  };
};

}  // namespace
}  // namespace compose_kernel
}  // namespace ppu_render
