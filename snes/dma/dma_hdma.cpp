// HDMA: table entries, line transfers, and the replay the renderer drives.
#include <cstring>

#include "snes/dma/dma.h"
#include "snes/dma/dma_bus.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"

namespace {

inline uint8_t active_mask(const Dma* dma) {
  uint8_t m = 0;
  for (int ch = 0; ch < kDmaChannels; ch++) m |= uint8_t((dma->channels[ch].hdmaActive ? 1 : 0) << ch);
  return m;
}

inline void set_active_mask(Dma* dma, uint8_t mask) {
  for (int ch = 0; ch < kDmaChannels; ch++) dma->channels[ch].hdmaActive = mask >> ch & 1;
}

void load_entry(Dma* dma, DmaChannel& c) {
  Snes* snes = dma->snes;
  uint32_t bank = uint32_t(c.aBank) << 16;
  c.repCount = dma_a_read(snes, bank | c.tableAdr);
  c.tableAdr = uint16_t(c.tableAdr + 1);
  c.terminated = c.repCount == 0;
  if (c.indirect && c.repCount) {
    uint8_t lo = dma_a_read(snes, bank | c.tableAdr);
    uint8_t hi = dma_a_read(snes, bank | uint16_t(c.tableAdr + 1));
    c.size = uint16_t(lo | hi << 8);
    c.tableAdr = uint16_t(c.tableAdr + 2);
  }
  c.doTransfer = !c.terminated;
}

void start_table(Dma* dma, DmaChannel& c) {
  c.tableAdr = c.aAdr;
  load_entry(dma, c);
  c.offIndex = 0;
}

// HDMA always moves A to B; the direction bit is not consulted.
void write_unit(Dma* dma, DmaChannel& c) {
  Snes* snes = dma->snes;
  int n = kHdmaUnitLength[c.mode];
  for (int j = 0; j < n; j++) {
    uint8_t b = uint8_t(c.bAdr + kDmaModeOffsets[c.mode][j]);
    uint32_t src;
    if (c.indirect) {
      src = (uint32_t(c.indBank) << 16) | c.size;
      c.size = uint16_t(c.size + 1);
    } else {
      src = (uint32_t(c.aBank) << 16) | c.tableAdr;
      c.tableAdr = uint16_t(c.tableAdr + 1);
    }
    snes_write_b(snes, b, dma_a_read(snes, src));
  }
}

// Moves the table (or indirect address) past one unit without writing it:
// the walk that finds the lines a channel is busy on.
void skip_unit(DmaChannel& c) {
  uint16_t n = kHdmaUnitLength[c.mode];
  if (c.indirect)
    c.size = uint16_t(c.size + n);
  else
    c.tableAdr = uint16_t(c.tableAdr + n);
}

// Where the scan position says line 0 of the current frame began, in
// scheduler time.
uint64_t frame_line0_time(const Snes* snes) {
  uint64_t pos = uint64_t(snes->vpos) * kMasterPerLine + snes->hpos;
  return snes->cycles >= pos ? snes->cycles - pos : 0;
}

// Two line-0 times name the same frame. Code that polls $4212 without cycle
// accounts moves the scan position ahead of `cycles`, so exact equality is
// too strict; half a frame apart is still clearly the same frame.
bool same_frame(uint64_t a, uint64_t b) {
  uint64_t d = a > b ? a - b : b - a;
  return d < kMasterPerFrame / 2;
}

Dma* console_dma() { return g_snes.dma; }

void replay_init() {
  Dma* dma = console_dma();
  if (!dma) return;
  if (!dma->replaying) {
    dma->replay_live_mask = active_mask(dma);
    dma->replaying = 1;
  }
  dma->replay_lines = 0;
  set_active_mask(dma, hdma_enable_at_frame_start(dma));
  dma->hdma_init_pending = 0;
  hdma_init(dma);
}

// The renderer draws line 1 next. Live HDMA has already run line 0 by then,
// so this runs that line for real rather than previewing it: a preview that
// leaves the table where it was would make every later line one line late,
// and would write data-port units (VRAM, CGRAM) twice.
void replay_first_line() {
  Dma* dma = console_dma();
  if (dma) hdma_line(dma);
}

void replay_enable(uint8_t mask) {
  Dma* dma = console_dma();
  if (dma) hdma_enable(dma, mask);
}

void replay_line() {
  Dma* dma = console_dma();
  if (!dma) return;
  hdma_line(dma);
  if (dma->replaying && ++dma->replay_lines >= kPpuVisibleLines) {
    // The last drawn line: the emulation carries on with the enable the CPU
    // left, not with the one replayed up to line 224.
    set_active_mask(dma, dma->replay_live_mask);
    dma->hdma_init_pending = 0;
    dma->replaying = 0;
  }
}

}  // namespace

void hdma_enable(Dma* dma, uint8_t mask) {
  if (!dma) return;
  if (!dma->replaying && dma->snes) {
    uint64_t t0 = frame_line0_time(dma->snes);
    if (!dma->line0_known || !same_frame(t0, dma->line0_time)) {
      // First write seen in this frame: the enable before it is the one the
      // frame started with.
      dma->line0_mask = active_mask(dma);
      dma->line0_time = t0;
      dma->line0_known = 1;
    }
  }
  for (int ch = 0; ch < kDmaChannels; ch++) {
    DmaChannel& c = dma->channels[ch];
    uint8_t bit = uint8_t(1 << ch);
    if (!(mask & bit))
      dma->hdma_init_pending &= uint8_t(~bit);
    else if (!c.hdmaActive)
      dma->hdma_init_pending |= bit;
    c.hdmaActive = (mask & bit) ? 1 : 0;
  }
}

uint8_t hdma_enable_at_frame_start(const Dma* dma) {
  if (dma->line0_known && dma->snes && same_frame(frame_line0_time(dma->snes), dma->line0_time))
    return dma->line0_mask;
  return active_mask(dma);
}

uint32_t hdma_next_event(Dma* dma, int channel, uint32_t pos) {
  if (!dma) return UINT32_MAX;
  DmaChannel c = dma->channels[channel & 7];
  if (!c.hdmaActive) return UINT32_MAX;
  // HDMA runs a visible line's transfers at this point of the line.
  constexpr uint32_t kLinePoint = 1024;
  constexpr uint32_t kLastLine = kPpuVisibleLines;  // lines 0-224 run HDMA
  uint32_t first_line = pos < kLinePoint ? 0 : (pos - kLinePoint) / kMasterPerLine + 1;
  if (first_line > kLastLine) return kMasterPerFrame;
  uint8_t bit = uint8_t(1 << (channel & 7));
  // Enabled during the frame: the table starts on the next line.
  if (dma->hdma_init_pending & bit) return first_line * kMasterPerLine + kLinePoint;
  // Otherwise the table has run since line 0: walk it, without writing,
  // to see whether it is still running when the transfer starts.
  start_table(dma, c);
  for (uint32_t line = 0; line <= kLastLine && !c.terminated; line++) {
    if (line >= first_line) return line * kMasterPerLine + kLinePoint;
    if (c.doTransfer) skip_unit(c);
    c.repCount = uint8_t(c.repCount - 1);
    c.doTransfer = c.repCount >> 7;
    if (!(c.repCount & 0x7F)) load_entry(dma, c);
  }
  return kMasterPerFrame;
}

void hdma_init(Dma* dma) {
  if (!dma) return;
  for (int ch = 0; ch < kDmaChannels; ch++) {
    DmaChannel& c = dma->channels[ch];
    if (!c.hdmaActive) continue;
    dma->hdma_init_pending &= uint8_t(~(1 << ch));
    start_table(dma, c);
  }
}

void hdma_preview(Dma* dma) {
  if (!dma) return;
  uint8_t saved_source = g_ppu_write_source;
  g_ppu_write_source = kPpuSourceHdma;
  for (DmaChannel& c : dma->channels) {
    if (!c.hdmaActive || c.terminated || !c.doTransfer) continue;
    DmaChannel before = c;
    write_unit(dma, c);
    c = before;
  }
  g_ppu_write_source = saved_source;
}

void hdma_line(Dma* dma) {
  if (!dma) return;
  uint8_t saved_source = g_ppu_write_source;
  g_ppu_write_source = kPpuSourceHdma;
  for (int ch = 0; ch < kDmaChannels; ch++) {
    DmaChannel& c = dma->channels[ch];
    if (!c.hdmaActive) continue;
    uint8_t bit = uint8_t(1 << ch);
    if (dma->hdma_init_pending & bit) {
      // Enabled during the frame: the table starts on this line, the first
      // transfer comes on the next one.
      dma->hdma_init_pending &= uint8_t(~bit);
      start_table(dma, c);
      continue;
    }
    if (c.terminated) continue;
    if (c.doTransfer) write_unit(dma, c);
    c.repCount = uint8_t(c.repCount - 1);
    c.doTransfer = c.repCount >> 7;
    if (!(c.repCount & 0x7F)) load_entry(dma, c);
  }
  g_ppu_write_source = saved_source;
}

void dma_install_replay_hooks() {
  g_ppu_hdma_hooks.init = replay_init;
  g_ppu_hdma_hooks.preview = replay_first_line;
  g_ppu_hdma_hooks.enable = replay_enable;
  g_ppu_hdma_hooks.line = replay_line;
}
