// Programs nonsense into every DMA/HDMA register and the picture processor's
// registers, frame after frame, and runs transfers, HDMA lines, the scheduler
// with live HDMA and the renderer's replay. Checks the unit's own promises:
// a finished DMA leaves nothing running, the preview moves no table, and the
// replay hands the CPU's HDMA enable back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"
#include "snes/ppu/ppu.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

namespace {

// Hands out the fuzzer's bytes in order; once they run out, every read returns 0, so callers never
// check the length.
struct Input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

// The output picture holds 256 pixels of four bytes for each visible line.
std::vector<uint32_t> g_picture(256 * kPpuVisibleLines);
std::vector<uint8_t> g_rom(0x20000);

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "dma_fuzz: %s\n", what);
  abort();
}

// Bit ch is set when channel ch has HDMA active.
uint8_t hdma_active_mask() {
  uint8_t m = 0;
  for (int ch = 0; ch < kDmaChannels; ch++) m |= uint8_t((g_dma.channels[ch].hdmaActive ? 1 : 0) << ch);
  return m;
}

void general_dma(Input& in) {
  uint8_t mask = in.byte();
  // Full 65,536-byte counts are rare so that most inputs stay fast.
  if (!(in.byte() & 0x0F)) {
    for (int ch = 0; ch < kDmaChannels; ch++) g_dma.channels[ch].size &= 0x03FF;
  }
  // Writing the mask to $420B starts general DMA on those channels; the checks require the
  // transfers to be over when the write returns.
  snes_write(&g_snes, 0x00420B, mask);
  check(!g_dma.dma_busy && g_dma.dma_wait == 0, "DMA still running after $420B");
  // Every channel is checked, whether it was in the mask or not.
  for (const DmaChannel& c : g_dma.channels) check(!c.dmaActive && c.offIndex == 0, "channel left active");
}

void preview(Input&) {
  DmaChannel before[kDmaChannels];
  // Snapshot of all channels and of the pending starts, compared byte for byte after the preview.
  std::memcpy(before, g_dma.channels, sizeof before);
  uint8_t pending = g_dma.hdma_init_pending;
  hdma_preview(&g_dma);
  check(std::memcmp(before, g_dma.channels, sizeof before) == 0, "preview moved a channel");
  check(pending == g_dma.hdma_init_pending, "preview changed pending starts");
}

void lines(Input& in) {
  int count = in.byte();
  for (int i = 0; i < count; i++) {
    // vpos wraps through 0 to 224, so a count above 225 starts again from the top line.
    g_snes.vpos = uint16_t(i % 225);
    hdma_line(&g_dma);
  }
}

void scheduler(Input& in) {
  g_snes.hdma_deferred = in.byte() & 1;
  // Moves the clock up to 65,535 * 16 master clocks ahead, and the scheduler catches up to it with
  // HDMA deferred or not according to the byte's low bit.
  uint32_t n = uint32_t(in.word()) * 16;
  g_cpu.master_clock += n;
  snes_catch_up(&g_snes, g_cpu.master_clock);
}

void draw(Input& in) {
  // An odd byte calls ppu_record_start before the frame is drawn.
  if (in.byte() & 1) ppu_record_start(g_snes.ppu);
  uint8_t live = hdma_active_mask();
  draw_frame();
  check(hdma_active_mask() == live, "replay changed the CPU's HDMA enable");
  check(!g_dma.replaying, "replay did not end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed ROM pattern, the same for every input.
  for (size_t i = 0; i < g_rom.size(); i++) g_rom[i] = uint8_t(i * 13 ^ i >> 8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // Every input starts from a freshly created machine with no image.
  snes_create(nullptr, 0);
  if (in.byte() & 1) cart_load(&g_cart, CART_LOROM, g_rom.data(), uint32_t(g_rom.size()), 0x2000);
  // The pitch is 256 * 4 bytes; the last argument takes one bit from the input.
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(g_picture.data()), 256 * 4, in.byte() & 1);
  // Work RAM holds the tables: seed it from the input, repeated.
  size_t seed_len = in.n < 512 ? in.n : 512;
  for (size_t i = 0; seed_len && i < kWramSize; i++) g_ram[i] = in.p[i % seed_len] ^ uint8_t(i >> 9);

  // At most eight frames, ending early once the input is used up.
  for (int frame = 0; frame < 8 && !in.empty(); frame++) {
    // Each frame writes one byte to each of the 128 DMA registers $4300 to $437F, then to B-bus
    // registers $00 to $33, $81 and $82.
    for (uint16_t a = 0x4300; a < 0x4380; a++) snes_write(&g_snes, a, in.byte());
    for (uint8_t r = 0; r <= 0x33; r++) snes_write_b(&g_snes, r, in.byte());
    snes_write_b(&g_snes, 0x81, in.byte());
    snes_write_b(&g_snes, 0x82, in.byte());
    // Up to 15 operations per frame, each chosen by the low three bits of a byte.
    int ops = in.byte() & 15;
    for (int op = 0; op < ops && !in.empty(); op++) {
      switch (in.byte() & 7) {
        case 0: general_dma(in); break;
        // $420C takes the HDMA enable mask.
        case 1: snes_write(&g_snes, 0x00420C, in.byte()); break;
        case 2: hdma_init(&g_dma); break;
        case 3: preview(in); break;
        case 4: lines(in); break;
        case 5: scheduler(in); break;
        case 6: draw(in); break;
        default: {
          // A single DMA register, written and then read back through dma_read.
          uint16_t a = uint16_t(0x4300 | (in.byte() & 0x7F));
          snes_write(&g_snes, a, in.byte());
          (void)dma_read(&g_dma, a);
          break;
        }
      }
    }
  }
  // Runs on every path, whether or not a cartridge was loaded.
  cart_free(&g_cart);
  return 0;
}
