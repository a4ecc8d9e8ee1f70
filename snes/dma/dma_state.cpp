// The DMA unit's save-state block.
//
// Current form (222 bytes):
//   offset  width  content
//   0       208    eight 26-byte channel images (DmaChannel's layout), channel 0 first
//   208     2      zero
//   210     4      dma_wait
//   214     1      dma_busy
//   215     7      zero
// Earlier form (216 bytes): the 208 channel bytes, dma_wait at 208,
// dma_busy at 212, three zero bytes.
//
// A reader tells the forms apart by what follows: the picture processor's
// block starts with "PPU0" and its length, so when those eight bytes sit 216
// bytes on, the block is the earlier form. Writers always use 222 bytes.
//
// Timing-tail block (dma_timing_state, 16 bytes): hdma_init_pending 1,
// line0_mask 1, line0_known 1, zero 5, line0_time 8.
#include "snes/dma/dma_state.h"

#include "snes/dma/dma.h"
#include "snes/state_stream.h"

namespace {

constexpr size_t kChannelBytes = kDmaChannels * kDmaChannelImageSize;
constexpr uint8_t kPpuTag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // "PPU0", 66,656
static_assert(kChannelBytes == 208, "eight 26-byte channels");
// quota and scheduled live only inside one $420B write: no state carries them.
static_assert(sizeof(Dma) == 288, "DMA record changed: check what a state must carry");

}  // namespace

bool dma_state(Dma* dma, StateStream* s, bool* out_short_form) {
  size_t size = kDmaBlockSize;
  if (!state_writing(s)) {
    uint8_t probe[8];
    if (s->peek(s, kDmaShortBlockSize, probe, sizeof probe) && memcmp(probe, kPpuTag, 8) == 0)
      size = kDmaShortBlockSize;
  }
  if (out_short_form) *out_short_form = size == kDmaShortBlockSize;

  uint8_t block[kDmaBlockSize] = {};
  if (state_writing(s)) {
    memcpy(block, dma->channels, kChannelBytes);
    state_put32(block + 210, dma->dma_wait);
    block[214] = dma->dma_busy;
  }
  s->transfer(s, block, size);
  if (!state_applies(s)) return !s->error;
  memcpy(dma->channels, block, kChannelBytes);
  bool short_form = size == kDmaShortBlockSize;
  dma->dma_wait = state_get32(block + (short_form ? 208 : 210));
  dma->dma_busy = block[short_form ? 212 : 214];
  return true;
}

void dma_timing_state(Dma* dma, StateStream* s) {
  // Without a unit (no console yet) the block is measured as zeros.
  uint8_t b[16] = {};
  if (state_writing(s) && dma) {
    b[0] = dma->hdma_init_pending;
    b[1] = dma->line0_mask;
    b[2] = dma->line0_known;
    state_put64(b + 8, dma->line0_time);
  }
  s->transfer(s, b, sizeof b);
  if (state_applies(s) && dma) {
    dma->hdma_init_pending = b[0];
    dma->line0_mask = b[1];
    dma->line0_known = b[2];
    dma->line0_time = state_get64(b + 8);
    dma->replaying = 0;
  }
}
