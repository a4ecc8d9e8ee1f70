// The last step of a drawn line, shared by both renderers: clip the main
// colour to black where the colour window says so, add or subtract the sub
// screen (or the fixed colour), halve, and apply the brightness.
//
// Channels are 5 bits. Adding clamps at 31 unless halved; subtracting stops
// at 0; an empty sub screen (backdrop) gives the fixed colour and is never
// halved. Brightness b maps a channel v to (v * 8 + v / 4) * b / 15.
#include "snes/ppu/ppu_compose_kernel.h"
#include "snes/ppu/ppu_render_internal.h"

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

namespace {

const compose_kernel::ColumnsTable* compose_table(int lanes) {
  if (lanes == 8) return &compose_kernel::Table<8>::fns;
#if defined(TALVOR_COMPOSE_AVX2)
  if (lanes == 16 && __builtin_cpu_supports("avx2")) return &compose_kernel::avx2_table();
#endif
  return nullptr;
}

void run_table(const compose_kernel::ColumnsTable& table, const Ppu* ppu, const Composer& comp,
               const ComposeInput& in, int x0, int x1, uint32_t* row0) {
  const int bright = ppu->inidisp & 15;
  const bool rules = comp.clip != 0 || comp.prevent != 0;
  table[rules][in.sub_word != nullptr][comp.subtract][bright == 15](bright, comp, in, x0, x1, row0);
}

}  // namespace

bool compose_line_lanes(int lanes, const Ppu* ppu, const Composer& comp, const ComposeInput& in,
                        int x0, int x1, uint32_t* row0) {
  const compose_kernel::ColumnsTable* table = compose_table(lanes);
  if (table) run_table(*table, ppu, comp, in, x0, x1, row0);
  return table != nullptr;
}

void compose_line(const Ppu* ppu, const Composer& comp, const ComposeInput& in, int x0, int x1,
                  uint32_t* row0) {
  static const compose_kernel::ColumnsTable& widest =
      compose_table(16) ? *compose_table(16) : *compose_table(8);
  run_table(widest, ppu, comp, in, x0, x1, row0);
}

}  // namespace ppu_render
