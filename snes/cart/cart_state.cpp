// The cartridge's save-state routine:
//   offset  width      content
//   0       sram_size  battery RAM
//   then, only for a board with that chip, in this order:
//           696        Super FX block (versions 9 and later)
//           4337       Cx4 block
//           716        DSP-1 block
//           4 + 2238   last_address, then the SA-1 block
//           118        S-DD1 block
#include "snes/cart/cart_state.h"

#include "snes/cart/cart.h"
#include "snes/state_stream.h"

CoprocStateRoutines g_coproc_state = {};

namespace {

void engine_block(CoprocStateRoutine routine, void* engine, StateStream* s) {
  if (!routine || !engine) {
    state_fail(s);
    return;
  }
  routine(engine, s);
}

}  // namespace

const char* cart_state_magic(const Cart* cart) {
  return cart->type == CART_DSP1 || cart->type == CART_DSP1_HIROM ? "SLP1" : "SLTR";
}

void cart_state(Cart* cart, StateStream* s) {
  if (cart->sram && cart->sram_size) s->transfer(s, cart->sram, cart->sram_size);
  switch (cart->type) {
    case CART_SUPERFX:
      if (state_version() >= 9) engine_block(g_coproc_state.superfx, cart->superfx, s);
      break;
    case CART_CX4:
      engine_block(g_coproc_state.cx4, cart->cx4, s);
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      engine_block(g_coproc_state.dsp1, cart->dsp1, s);
      break;
    case CART_SA1:
      s->transfer(s, &cart->last_address, 4);
      engine_block(g_coproc_state.sa1, cart->sa1, s);
      break;
    case CART_SDD1:
      engine_block(g_coproc_state.sdd1, cart->sdd1, s);
      break;
    default:
      break;
  }
}
