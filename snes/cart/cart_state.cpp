// The cartridge's save-state routine:
//   offset  width      content
//   0       sram_size  battery RAM
//   then, only on an SA-1 board:
//           4          last_address
//   then the coprocessor component (version 11 and later):
//           4          board type of the engine held (0: none)
//           4          its block's size n (0: none)
//           n          the engine's block: Super FX 696, Cx4 4,337,
//                      DSP-1 716, SA-1 2,238, S-DD1 118
// A state whose engine or block size differs from the loaded cartridge's is
// refused: a block is only ever read back by the engine that wrote it.
// Files of version 10 and earlier carry the block bare, for the board's
// engine (the Super FX only from version 9).
#include "snes/cart/cart_state.h"

#include "snes/cart/cart.h"
#include "snes/coproc/coproc.h"
#include "snes/coproc/cx4.h"
#include "snes/coproc/dsp1.h"
#include "snes/coproc/gsu.h"
#include "snes/coproc/sdd1.h"
#include "snes/state_stream.h"

namespace {

constexpr size_t kCoprocHeader = 8;
static_assert(kGsuStateSize <= kCoprocStateMax && kCx4StateSize <= kCoprocStateMax &&
                  kDsp1StateSize <= kCoprocStateMax && kSdd1StateSize <= kCoprocStateMax,
              "an engine's state block outgrew the cartridge's room for it");

uint8_t engine_kind(const Cart* cart) {
  if (!coproc_engine_for(cart->type)) return 0;
  void** slot = coproc_slot(const_cast<Cart*>(cart), cart->type);
  return slot && *slot ? cart->type : 0;
}

// The block itself, in either direction. A block that does not fit the room
// is refused rather than cut.
void engine_block(Cart* cart, size_t size, StateStream* s) {
  if (size > kCoprocStateMax) {
    state_fail(s);
    return;
  }
  if (size == 0) return;
  uint8_t block[kCoprocStateMax];
  if (state_writing(s)) coproc_save_state(cart, block);
  s->transfer(s, block, size);
  if (state_applies(s)) coproc_load_state(cart, block);
}

void coproc_component(Cart* cart, StateStream* s) {
  const uint8_t kind = engine_kind(cart);
  const size_t size = coproc_state_size(cart);
  uint8_t header[kCoprocHeader];
  state_put32(header, kind);
  state_put32(header + 4, uint32_t(size));
  if (!state_writing(s)) {
    // Peeked rather than read: the validation pass stores nothing.
    uint8_t stored[kCoprocHeader];
    if (!s->peek(s, 0, stored, sizeof stored) || memcmp(stored, header, sizeof header) != 0) {
      state_fail(s);
      return;
    }
  }
  s->transfer(s, header, sizeof header);
  engine_block(cart, size, s);
}

// The bare block of earlier files: present for a board with a chip, whose
// engine must then be there to take it.
void bare_block(Cart* cart, StateStream* s) {
  if (!coproc_slot(cart, cart->type)) return;
  if (cart->type == CART_SUPERFX && state_version() < 9) return;
  if (!engine_kind(cart)) {
    state_fail(s);
    return;
  }
  engine_block(cart, coproc_state_size(cart), s);
}

}  // namespace

const char* cart_state_magic(const Cart* cart) {
  return cart->type == CART_DSP1 || cart->type == CART_DSP1_HIROM ? "SLP1" : "SLTR";
}

void cart_state(Cart* cart, StateStream* s) {
  if (cart->sram && cart->sram_size) s->transfer(s, cart->sram, cart->sram_size);
  if (cart->type == CART_SA1) s->transfer(s, &cart->last_address, 4);
  if (state_version() >= 11) coproc_component(cart, s);
  else bare_block(cart, s);
}
