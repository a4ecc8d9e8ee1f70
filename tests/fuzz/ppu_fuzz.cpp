// Nonsense into every picture-processor register, port and video memory for
// a few frames (with the frame record, its replay and HDMA writes while
// drawing), then the picture. Also draws one line with both renderers and
// stops when they disagree outside the places where they are allowed to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/snes.h"


namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool empty() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

Input* g_in;
Ppu* g_p;
std::vector<uint32_t> g_picture(size_t(256 + 2 * kMaxExtColumns) * 240);
std::vector<uint32_t> g_row_a(256 + 2 * kMaxExtColumns), g_row_b(256 + 2 * kMaxExtColumns);

// HDMA stand-in: each drawn line may write a register or two.
void hdma_line() {
  if (g_in->empty() || (g_in->byte() & 3)) return;
  g_ppu_write_source = kPpuSourceHdma;
  ppu_write(g_p, uint8_t(g_in->byte() & 0x3F), g_in->byte());
  g_ppu_write_source = kPpuSourceCpu;
}

void hdma_enable(uint8_t) {}

void one_op(Ppu* p, Input& in) {
  uint8_t op = in.byte();
  switch (op % 12) {
    case 0: case 1: case 2: case 3:
      g_snes.vpos = uint16_t(in.word() % 262);
      ppu_write(p, uint8_t(in.byte() & 0x3F), in.byte());
      break;
    case 4: ppu_read(p, uint8_t(in.byte() & 0x3F)); break;
    case 5: {
      uint16_t a = uint16_t(in.word() & 0x7FFF);
      for (int n = in.byte(); n > 0; --n) p->vram[(a++) & 0x7FFF] = in.word();
      break;
    }
    case 6: p->cgram[in.byte()] = in.word(); break;
    case 7: {
      int i = in.byte();
      p->oam[i] = in.word();
      p->oam_high_table[i & 31] = in.byte();
      break;
    }
    case 8: ppu_log_io(0x420C, uint16_t(in.word() % 262), in.byte()); break;
    case 9: ppu_write_vram_word(p, in.word()); break;
    case 10:
      g_snes.hpos = uint16_t(in.word() % 1364);
      ppu_latch_counters(p);
      break;
    default: ppu_vblank_start(); break;
  }
}

// Whether the two renderers must agree on this line: modes 0-3, and none of
// the documented differences (BG4 colour math in mode 0, mosaic counted from
// line 0 and clamped in the side columns).
bool renderers_must_agree(const Ppu* p) {
  if (p->bgmode & 4) return false;
  if ((p->bgmode & 7) == 0 && ((p->cgadsub >> 1) & 1) != ((p->cgadsub >> 3) & 1)) return false;
  if ((p->mosaic >> 4) && (p->mosaic & 15)) {
    if (p->ext_left || p->ext_right || p->mosaic_start != 0) return false;
  }
  return true;
}

void compare_renderers(Ppu* p, int line) {
  if (!p->out || (p->inidisp & 0x80) || !renderers_must_agree(p)) return;
  uint32_t saved = p->options;
  size_t width = size_t(256 + 2 * p->ext_margin);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(p->out + size_t(line - 1) * p->out_pitch);
  uint8_t flags[2];
  for (int pass = 0; pass < 2; ++pass) {
    p->options = (saved & ~kPpuOptNewRenderer) | (pass ? kPpuOptNewRenderer : 0);
    p->time_over = p->range_over = 0;
    ppu_run_line(p, line);
    std::memcpy(pass ? g_row_b.data() : g_row_a.data(), row, width * 4);
    flags[pass] = uint8_t(p->time_over << 1 | p->range_over);
  }
  p->options = saved;
  for (size_t i = 0; i < width; ++i)
    if (g_row_a[i] != g_row_b[i]) {
      std::fprintf(stderr, "renderers differ: line %d column %d: %08X vs %08X (mode %d)\n", line,
                   int(i) - p->ext_margin, g_row_a[i], g_row_b[i], p->bgmode & 7);
      std::abort();
    }
  if (flags[0] != flags[1]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  g_in = &in;
  Ppu* p = ppu_create();
  g_p = p;
  g_snes.ppu = p;
  ppu_reset(p);
  ppu_history_clear();
  g_ppu_hdma_hooks = {nullptr, nullptr, hdma_enable, hdma_line};

  uint8_t setup = in.byte();
  int ext = in.byte() + (setup & 0x10 ? 16 : 0);
  if (setup & 0x20) ppu_set_margin(p, ext);
  else ppu_set_widescreen(p, ext);
  uint32_t pitch = uint32_t(256 + 2 * p->ext_margin) * 4;
  ppu_set_output(p, (setup & 0x40) ? nullptr : reinterpret_cast<uint8_t*>(g_picture.data()), pitch,
                 setup & (kPpuOptNewRenderer | kPpuOptNoSpriteLimits));
  ppu_set_pal(p, setup & 0x80);

  for (int frame = 0; frame < 4 && !in.empty(); ++frame) {
    ppu_frame_begin(p);
    ppu_record_start(p);
    for (int ops = in.byte(); ops > 0 && !in.empty(); --ops) one_op(p, in);
    ppu_vblank_start();
    draw_frame();
    compare_renderers(p, 1 + in.byte() % 224);
    PpuHistoryRow rows[64];
    bool evicted;
    ppu_history_query(uint32_t(frame), rows, 64, &evicted);
  }
  g_ppu_hdma_hooks = {};
  return 0;
}
