// The picture processor's save-state blocks.
//
// Main block (66,664 bytes):
//   offset  width  content
//   0       4      tag "PPU0"
//   4       4      length of what follows, 66,656
//   8       64     register image, inidisp .. cgwsel (Ppu's first 64 bytes)
//   72      512    CGRAM, 256 words
//   584     512    OAM low table
//   1096    32     OAM high table
//   1128    65536  VRAM, 32,768 words
//
// Timing-tail block (ppu_timing_state): the ports, latches and beam
// counters (Ppu from vram_addr up to cgram, as laid out in memory), then the
// two frame records the renderer replays:
//   width        content
//   588          record 0 head: register image 64, CGRAM 512, the scroll,
//                scroll-high and mode 7 latches, the HDMA enable, the entry
//                count n0 (4, at head offset 580), the overflow count (4)
//   6 * n0       record 0's used entries (line 2, address 2, value, high)
//   588 + 6 * n1 record 1, the same
//   24           replay bookkeeping (recording, current, flipped, positions,
//                saved OAM port, DMA stamp)
// An entry count above the record's capacity (65,536) refuses the state, so
// the block is at most 787,632 bytes. Files of version 10 and earlier carry
// both records whole instead (787,632 bytes). The layout is internal to one
// build; the size checks make any new field a compile error.
#include "snes/ppu/ppu_state.h"

#include "snes/ppu/ppu.h"
#include "snes/state_stream.h"

namespace {

constexpr uint8_t kTag[4] = {'P', 'P', 'U', '0'};
constexpr size_t kPortsBegin = offsetof(Ppu, vram_addr);
constexpr size_t kPortsEnd = offsetof(Ppu, cgram);
static_assert(kPpuBlockLength == kPpuRegImageSize + 512 + 512 + kOamHighBytes + 65536, "PPU block length");
static_assert(sizeof(Ppu::cgram) == 512 && sizeof(Ppu::oam) == 512 && sizeof(Ppu::vram) == 65536, "video memory");
static_assert(kPortsEnd - kPortsBegin == 44, "PPU ports and latches changed: check what a state must carry");

}  // namespace

void ppu_state(Ppu* ppu, StateStream* s) {
  uint8_t header[8];
  memcpy(header, kTag, 4);
  state_put32(header + 4, kPpuBlockLength);
  s->transfer(s, header, sizeof header);
  if (!state_writing(s) && !s->error &&
      (memcmp(header, kTag, 4) != 0 || state_get32(header + 4) != kPpuBlockLength)) {
    state_fail(s);
    return;
  }
  s->transfer(s, &ppu->inidisp, kPpuRegImageSize);
  s->transfer(s, ppu->cgram, sizeof ppu->cgram);

  // The renderer rebuilds its tile and sprite caches when these counters
  // move, so a load that changes OAM or VRAM must move them.
  const uint8_t* incoming = state_read_view(s, sizeof ppu->oam + sizeof ppu->oam_high_table);
  if (incoming && (memcmp(incoming, ppu->oam, sizeof ppu->oam) != 0 ||
                   memcmp(incoming + sizeof ppu->oam, ppu->oam_high_table, sizeof ppu->oam_high_table) != 0))
    ppu->oam_writes += 1;
  s->transfer(s, ppu->oam, sizeof ppu->oam);
  s->transfer(s, ppu->oam_high_table, sizeof ppu->oam_high_table);
  incoming = state_read_view(s, sizeof ppu->vram);
  if (incoming && memcmp(incoming, ppu->vram, sizeof ppu->vram) != 0) ppu->vram_writes += 1;
  s->transfer(s, ppu->vram, sizeof ppu->vram);
  if (state_applies(s)) {
    ppu->cached_bright = 0xFF;
    ppu->cached_mosaic = 0;
  }
}

namespace {

void record_entries(StateStream* s) {
  PpuRecordParts parts = ppu_record_parts();
  for (int i = 0; i < 2; i++) {
    uint32_t count = *parts.count[i];
    if (!state_writing(s)) {
      uint8_t field[4];
      if (!s->peek(s, kPpuRecordCountOffset, field, sizeof field)) {
        state_fail(s);
        return;
      }
      count = state_get32(field);
      if (count > kPpuRecordEntryCap) {
        state_fail(s);
        return;
      }
    }
    s->transfer(s, parts.head[i], kPpuRecordHeadBytes);
    s->transfer(s, parts.entries[i], size_t(count) * kPpuRecordEntryBytes);
  }
  s->transfer(s, parts.rest, kPpuRecordRestBytes);
}

}  // namespace

void ppu_timing_state(Ppu* ppu, StateStream* s) {
  // Without a picture processor (no console yet) the ports are measured as
  // zeros; the frame records belong to the renderer and are always there.
  uint8_t no_ports[kPortsEnd - kPortsBegin] = {};
  s->transfer(s, ppu ? reinterpret_cast<uint8_t*>(ppu) + kPortsBegin : no_ports, kPortsEnd - kPortsBegin);
  if (state_version() >= 11) {
    record_entries(s);
  } else {
    size_t size = 0;
    void* records = ppu_record_image(&size);
    s->transfer(s, records, size);
  }
  if (state_applies(s) && ppu) {
    ppu_record_after_load();
    ppu->vram_writes += 1;
    ppu->oam_writes += 1;
  }
}
