// The console's save-state routine. In order:
//   size    content
//   24      cpu_image, the legacy CPU register image
//   65576   APU memory block, then the 33,664-byte S-DSP image, then the
//           15-byte SPC700 block (apu_state.cpp)
//   222     DMA block (216 in earlier files; dma_state.cpp)
//   66664   PPU block (ppu_state.cpp)
//   n       cartridge SRAM and coprocessor blocks (cart_state.cpp)
//   96      console register image, below (40 in the earliest layout)
//   131072  work RAM
//   4       wram_port
//   7       pad_strobe, pad_shift1, pad_shift2 (1 each), pad_latch1,
//           pad_latch2 (2 each)                          versions 7 and later
//   58      controller-port block (joypad_state.cpp)      versions 8 and later
//   1       nmi_flag                                      versions 10 and later
//
// Console register image (96 bytes):
//   0 hpos 2; 2 vpos 2; 4 zero 4; 8 apu_catch_up (double) 8;
//   16 h_irq_enabled, v_irq_enabled, nmi_enabled 1 each; 19 zero;
//   20 h_timer 2; 22 v_timer 2; 24 in_nmi 1; 25 irq_flag 1; 26 zero 2;
//   28 irq_count 4; 32 irq_missed_frames 4; 36 irq_missed_v_timer 2;
//   38 irq_fired_this_frame 1; 39 zero; 40 irq_points_passed 4;
//   44 irq_last_passed_point 4; 48 irq_last_passed_line 2;
//   50 irq_last_passed_late 2; 52 v_timer_behind_writes 4;
//   56 v_timer_behind_value 2; 58 v_timer_behind_vpos 2; 60 zero 20;
//   80 in_vblank 1; 81 hdma_deferred 1; 82 auto_joy_enabled 1; 83 zero;
//   84 auto_joy_timer 2; 86 wrio_latch 1; 87 mul_a 1; 88 mul_result 2;
//   90 dividend 2; 92 quotient 2; 94 zero 2.
// The earliest layout's 40-byte image: bytes 0-25 as above, 26 in_vblank,
// 27 auto_joy_enabled, 28 auto_joy_timer 2, 30 ignored 2, 32 mul_result 2,
// 34 dividend 2, 36 quotient 2, 38 zero 2; everything else reads as zero.
//
// Timing block (snes_timing_state, internal to one build): cycles 8,
// hdmaen_last 1, fast_rom 1, zero 6, then the DMA, PPU, port-queue and
// clock-sync timing blocks and the MSU-1 block (msu1_state.cpp).
#include "snes/snes_state.h"

#include "snes/apu/apu.h"
#include "snes/apu/apu_state.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_state.h"
#include "snes/dma/dma.h"
#include "snes/dma/dma_state.h"
#include "snes/io_regs.h"
#include "snes/joypad_state.h"
#include "snes/msu1/msu1.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_state.h"
#include "snes/snes.h"
#include "snes/state_stream.h"

// A field added to the console record needs a place in the image above or
// in the timing block; this check makes that a compile error until it has one.
static_assert(sizeof(Snes) == 184, "console record changed: check what a state must carry");

namespace {

void pack_regs(const Snes* c, uint8_t* b) {
  memset(b, 0, kConsoleRegImageSize);
  state_put16(b + 0, c->hpos);
  state_put16(b + 2, c->vpos);
  memcpy(b + 8, &c->apu_catch_up, 8);
  b[16] = c->h_irq_enabled;
  b[17] = c->v_irq_enabled;
  b[18] = c->nmi_enabled;
  state_put16(b + 20, c->h_timer);
  state_put16(b + 22, c->v_timer);
  b[24] = c->in_nmi;
  b[25] = c->irq_flag;
  state_put32(b + 28, c->irq_count);
  state_put32(b + 32, c->irq_missed_frames);
  state_put16(b + 36, c->irq_missed_v_timer);
  b[38] = c->irq_fired_this_frame;
  state_put32(b + 40, c->irq_points_passed);
  state_put32(b + 44, c->irq_last_passed_point);
  state_put16(b + 48, c->irq_last_passed_line);
  state_put16(b + 50, c->irq_last_passed_late);
  state_put32(b + 52, c->v_timer_behind_writes);
  state_put16(b + 56, c->v_timer_behind_value);
  state_put16(b + 58, c->v_timer_behind_vpos);
  b[80] = c->in_vblank;
  b[81] = c->hdma_deferred;
  b[82] = c->auto_joy_enabled;
  state_put16(b + 84, c->auto_joy_timer);
  b[86] = c->wrio_latch;
  b[87] = c->mul_a;
  state_put16(b + 88, c->mul_result);
  state_put16(b + 90, c->dividend);
  state_put16(b + 92, c->quotient);
}

void unpack_regs(Snes* c, const uint8_t* b) {
  c->hpos = state_get16(b + 0);
  c->vpos = state_get16(b + 2);
  memcpy(&c->apu_catch_up, b + 8, 8);
  c->h_irq_enabled = b[16];
  c->v_irq_enabled = b[17];
  c->nmi_enabled = b[18];
  c->h_timer = state_get16(b + 20);
  c->v_timer = state_get16(b + 22);
  c->in_nmi = b[24];
  c->irq_flag = b[25];
  c->irq_count = state_get32(b + 28);
  c->irq_missed_frames = state_get32(b + 32);
  c->irq_missed_v_timer = state_get16(b + 36);
  c->irq_fired_this_frame = b[38];
  c->irq_points_passed = state_get32(b + 40);
  c->irq_last_passed_point = state_get32(b + 44);
  c->irq_last_passed_line = state_get16(b + 48);
  c->irq_last_passed_late = state_get16(b + 50);
  c->v_timer_behind_writes = state_get32(b + 52);
  c->v_timer_behind_value = state_get16(b + 56);
  c->v_timer_behind_vpos = state_get16(b + 58);
  c->in_vblank = b[80];
  c->hdma_deferred = b[81];
  c->auto_joy_enabled = b[82];
  c->auto_joy_timer = state_get16(b + 84);
  c->wrio_latch = b[86];
  c->mul_a = b[87];
  c->mul_result = state_get16(b + 88);
  c->dividend = state_get16(b + 90);
  c->quotient = state_get16(b + 92);
  // Owed audio cycles: a damaged image may hold anything here, NaN included,
  // and the bus turns it into a cycle count.
  if (!(c->apu_catch_up >= 0.0 && c->apu_catch_up <= kApuPendingCap)) c->apu_catch_up = 0.0;
  // The scan position indexes per-line tables: keep it on the screen.
  if (c->hpos >= kMasterPerLine) c->hpos = 0;
  if (c->vpos >= kLinesPerFrame) c->vpos = 0;
}

// The earliest layout's 40-byte image, widened to the 96-byte one.
void widen_legacy_regs(const uint8_t* legacy, uint8_t* b) {
  memset(b, 0, kConsoleRegImageSize);
  memcpy(b, legacy, 26);
  b[80] = legacy[26] ? 1 : 0;
  b[82] = legacy[27] ? 1 : 0;
  memcpy(b + 84, legacy + 28, 2);
  memcpy(b + 88, legacy + 32, 2);
  memcpy(b + 90, legacy + 34, 2);
  memcpy(b + 92, legacy + 36, 2);
}

void register_image(Snes* snes, StateStream* s, bool legacy) {
  uint8_t image[kConsoleRegImageSize];
  if (legacy) {
    uint8_t small[kLegacyRegImageSize];
    s->transfer(s, small, sizeof small);
    if (!state_applies(s)) return;
    widen_legacy_regs(small, image);
    snes->dma->hdma_init_pending = 0;
  } else {
    if (state_writing(s)) pack_regs(snes, image);
    s->transfer(s, image, sizeof image);
    if (!state_applies(s)) return;
  }
  unpack_regs(snes, image);
}

}  // namespace

void snes_state(Snes* snes, StateStream* s) {
  const uint32_t version = state_version();
  s->transfer(s, snes->cpu_image, kCpuImageSize);
  apu_state(snes->apu, s);
  bool short_dma = false;
  dma_state(snes->dma, s, &short_dma);
  if (state_applies(s)) {
    for (DmaChannel& ch : snes->dma->channels) {
      ch.mode &= 7;
      ch.offIndex &= 3;
    }
  }
  const bool legacy = !state_writing(s) && version <= 7 && short_dma;
  ppu_state(snes->ppu, s);
  cart_state(snes->cart, s);
  register_image(snes, s, legacy);
  s->transfer(s, snes->wram, kWramSize);

  uint8_t port[4];
  state_put32(port, snes->wram_port);
  s->transfer(s, port, 4);
  if (state_applies(s)) snes->wram_port = state_get32(port) & 0x1FFFF;

  if (version >= 7) {
    uint8_t pads[7];
    pads[0] = snes->pad_strobe;
    pads[1] = snes->pad_shift1;
    pads[2] = snes->pad_shift2;
    state_put16(pads + 3, snes->pad_latch1);
    state_put16(pads + 5, snes->pad_latch2);
    s->transfer(s, pads, sizeof pads);
    if (state_applies(s)) {
      snes->pad_strobe = pads[0];
      snes->pad_shift1 = pads[1];
      snes->pad_shift2 = pads[2];
      snes->pad_latch1 = state_get16(pads + 3);
      snes->pad_latch2 = state_get16(pads + 5);
    }
  } else if (state_applies(s)) {
    snes->pad_strobe = snes->pad_shift1 = snes->pad_shift2 = 0;
    snes->pad_latch1 = snes->pad_latch2 = 0;
  }

  if (version >= 8) joypad_ports_state(&g_ports, s);

  if (version >= 10) {
    s->transfer(s, &snes->nmi_flag, 1);
  } else if (state_applies(s)) {
    snes->nmi_flag = 0;
  }
}

void snes_timing_state(Snes* snes, StateStream* s) {
  uint8_t b[16] = {};
  if (state_writing(s)) {
    state_put64(b, snes->cycles);
    b[8] = hdmaen_last;
    b[9] = fast_rom ? 1 : 0;
  }
  s->transfer(s, b, sizeof b);
  if (state_applies(s)) {
    snes->cycles = state_get64(b);
    hdmaen_last = b[8];
    fast_rom = b[9] != 0;
  }
  dma_timing_state(snes->dma, s);
  ppu_timing_state(snes->ppu, s);
  apu_queue_state(snes->apu, s);
  apu_sync_state(s);
  msu1_state(s);
}
