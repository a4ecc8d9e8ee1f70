// The engine table and the cartridge's calls into the engine it holds.
#include "snes/coproc/coproc.h"

#include "snes/cart/cart.h"
#include "snes/coproc/cx4.h"
#include "snes/coproc/dsp1.h"
#include "snes/coproc/gsu.h"
#include "snes/coproc/sa1.h"
#include "snes/coproc/sdd1.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"

namespace {

// The Super FX engine works over the cartridge's ROM and RAM.
void* gsu_engine_create(Cart* cart) { return gsu_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size); }
void gsu_engine_destroy(void* e) { gsu_destroy(static_cast<Gsu*>(e)); }
// Setting last_clock to the reset clock means the first catch-up counts only the time since the
// reset.
void gsu_engine_reset(void* e, uint64_t clock) {
  Gsu* g = static_cast<Gsu*>(e);
  gsu_reset(g);
  g->last_clock = clock;
}
void gsu_engine_catch_up(void* e, uint64_t clock) { gsu_catch_up(static_cast<Gsu*>(e), clock); }
bool gsu_engine_irq(const void* e) { return gsu_irq_line(static_cast<const Gsu*>(e)); }
void gsu_engine_save(const void* e, uint8_t* out) { gsu_save_state(static_cast<const Gsu*>(e), out); }
void gsu_engine_load(void* e, const uint8_t* in) { gsu_load_state(static_cast<Gsu*>(e), in); }

// These adapters fit the S-DD1 into the DMA hooks. They arm a channel with a source and size, ask
// whether the controller serves a channel, and pull that channel's next byte.
void sdd1_dma_arm(void* e, int ch, uint32_t src, uint16_t size) { sdd1_arm(static_cast<Sdd1*>(e), ch, src, size); }
bool sdd1_dma_serves(void* e, int ch) { return sdd1_serves(static_cast<const Sdd1*>(e), ch); }
uint8_t sdd1_dma_next(void* e, int ch) { return sdd1_next_byte(static_cast<Sdd1*>(e), ch); }
// Reaches the controller through the global g_cart rather than through an argument. It does
// nothing unless that cartridge is an S-DD1 board with a controller attached.
void sdd1_dma_observer(uint16_t addr, uint8_t value) {
  if (g_cart.type == CART_SDD1 && g_cart.sdd1) sdd1_observe_dma_reg(static_cast<Sdd1*>(g_cart.sdd1), addr, value);
}

void* sdd1_engine_create(Cart* cart) {
  Sdd1* s = sdd1_create(cart->rom, cart->rom_size);
  // The DMA hooks and the register observer are installed only when creation succeeds; otherwise
  // they keep their previous values.
  if (s) {
    g_dma_sdd1_hooks = DmaSdd1Hooks{sdd1_dma_arm, sdd1_dma_serves, sdd1_dma_next};
    g_sdd1_dma_observer = sdd1_dma_observer;
  }
  return s;
}
void sdd1_engine_destroy(void* e) { sdd1_destroy(static_cast<Sdd1*>(e)); }
// The clock is ignored. The S-DD1 entry has no catch-up, so it keeps no clock.
void sdd1_engine_reset(void* e, uint64_t) { sdd1_reset(static_cast<Sdd1*>(e)); }
void sdd1_engine_save(const void* e, uint8_t* out) { sdd1_save_state(static_cast<const Sdd1*>(e), out); }
void sdd1_engine_load(void* e, const uint8_t* in) { sdd1_load_state(static_cast<Sdd1*>(e), in); }

// The data ROM is computed (and cross-checked) at creation.
void* cx4_engine_create(Cart* cart) {
  Cx4* c = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  // Firmware loading is attempted only on a created Cx4.
  if (c) cx4_load_firmware(c);
  return c;
}
void cx4_engine_destroy(void* e) { cx4_destroy(static_cast<Cx4*>(e)); }
void cx4_engine_reset(void* e, uint64_t clock) {
  Cx4* c = static_cast<Cx4*>(e);
  cx4_reset(c);
  c->last_clock = clock;
}
void cx4_engine_catch_up(void* e, uint64_t clock) { cx4_catch_up(static_cast<Cx4*>(e), clock); }
bool cx4_engine_irq(const void* e) { return cx4_irq_line(static_cast<const Cx4*>(e)); }
void cx4_engine_save(const void* e, uint8_t* out) { cx4_save_state(static_cast<const Cx4*>(e), out); }
void cx4_engine_load(void* e, const uint8_t* in) { cx4_load_state(static_cast<Cx4*>(e), in); }

// The firmware is searched for at creation; without it the engine stays
// present but inert.
void* dsp1_engine_create(Cart*) {
  // The DSP-1 takes nothing from the cartridge.
  Dsp1* d = dsp1_create();
  if (d) dsp1_load_firmware(d);
  return d;
}
void dsp1_engine_destroy(void* e) { dsp1_destroy(static_cast<Dsp1*>(e)); }
void dsp1_engine_reset(void* e, uint64_t clock) {
  Dsp1* d = static_cast<Dsp1*>(e);
  dsp1_reset(d);
  d->last_clock = clock;
}
void dsp1_engine_catch_up(void* e, uint64_t clock) { dsp1_catch_up(static_cast<Dsp1*>(e), clock); }
void dsp1_engine_save(const void* e, uint8_t* out) { dsp1_save_state(static_cast<const Dsp1*>(e), out); }
void dsp1_engine_load(void* e, const uint8_t* in) { dsp1_load_state(static_cast<Dsp1*>(e), in); }

// The SA-1 borrows the cartridge RAM as its BW-RAM.
void* sa1_engine_create(Cart* cart) { return sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size); }
void sa1_engine_destroy(void* e) { sa1_destroy(static_cast<Sa1*>(e)); }
void sa1_engine_reset(void* e, uint64_t clock) {
  Sa1* s = static_cast<Sa1*>(e);
  sa1_reset(s);
  // The SA-1 keeps its position in a field named clock, not last_clock.
  s->clock = clock;
}
// Catch-up for the SA-1 runs it through sa1_run up to the given clock.
void sa1_engine_catch_up(void* e, uint64_t clock) { sa1_run(static_cast<Sa1*>(e), clock); }
bool sa1_engine_irq(const void* e) { return sa1_cpu_irq(static_cast<const Sa1*>(e)); }
void sa1_engine_save(const void* e, uint8_t* out) { sa1_save_state(static_cast<const Sa1*>(e), out); }
void sa1_engine_load(void* e, const uint8_t* in) { sa1_load_state(static_cast<Sa1*>(e), in); }

// Holds one entry per board type that has an engine, and both DSP-1 layouts share the same
// functions. The S-DD1 entry has null catch_up and irq_line, and the DSP-1 entries have null
// irq_line, so callers test those fields before calling them.
const CoprocEngine kEngines[] = {
    {CART_SUPERFX, "superfx", gsu_engine_create, gsu_engine_destroy, gsu_engine_reset, gsu_engine_catch_up,
     gsu_engine_irq, kGsuStateSize, gsu_engine_save, gsu_engine_load},
    {CART_SDD1, "sdd1", sdd1_engine_create, sdd1_engine_destroy, sdd1_engine_reset, nullptr, nullptr,
     kSdd1StateSize, sdd1_engine_save, sdd1_engine_load},
    {CART_CX4, "cx4", cx4_engine_create, cx4_engine_destroy, cx4_engine_reset, cx4_engine_catch_up, cx4_engine_irq,
     kCx4StateSize, cx4_engine_save, cx4_engine_load},
    {CART_DSP1, "dsp1", dsp1_engine_create, dsp1_engine_destroy, dsp1_engine_reset, dsp1_engine_catch_up, nullptr,
     kDsp1StateSize, dsp1_engine_save, dsp1_engine_load},
    {CART_DSP1_HIROM, "dsp1_hirom", dsp1_engine_create, dsp1_engine_destroy, dsp1_engine_reset,
     dsp1_engine_catch_up, nullptr, kDsp1StateSize, dsp1_engine_save, dsp1_engine_load},
    {CART_SA1, "sa1", sa1_engine_create, sa1_engine_destroy, sa1_engine_reset, sa1_engine_catch_up, sa1_engine_irq,
     kSa1StateSize, sa1_engine_save, sa1_engine_load},
};

// Pairs an engine with its table entry. A null ops means the cartridge holds no engine.
struct Held {
  const CoprocEngine* ops;
  void* engine;
};

// ops is non-null only when the type has a table entry and its slot holds an engine, so callers
// test ops alone. Every type in kEngines has a case in coproc_slot, so the dereference reads a
// real field.
Held held(const Cart* cart) {
  const CoprocEngine* ops = coproc_engine_for(cart->type);
  if (!ops) return {nullptr, nullptr};
  void* e = *coproc_slot(const_cast<Cart*>(cart), cart->type);
  return {e ? ops : nullptr, e};
}

}  // namespace

// A linear search of the table that returns the first entry matching the type.
const CoprocEngine* coproc_engine_for(uint8_t type) {
  for (const CoprocEngine& e : kEngines)
    if (e.type == type) return &e;
  return nullptr;
}

// Both DSP-1 layouts share cart->dsp1.
void** coproc_slot(Cart* cart, uint8_t type) {
  switch (type) {
    case CART_SUPERFX: return &cart->superfx;
    case CART_CX4: return &cart->cx4;
    case CART_DSP1:
    case CART_DSP1_HIROM: return &cart->dsp1;
    case CART_SA1: return &cart->sa1;
    case CART_SDD1: return &cart->sdd1;
    default: return nullptr;
  }
}

// The slot is overwritten, so any previous engine must be detached first. A null from create
// leaves the slot null and skips the reset. The reset uses the current master clock, or 0 without
// a clock.
void coproc_attach(Cart* cart) {
  const CoprocEngine* ops = coproc_engine_for(cart->type);
  if (!ops) return;
  void* e = ops->create(cart);
  *coproc_slot(cart, cart->type) = e;
  if (e) ops->reset(e, cart->clock ? *cart->clock : 0);
}

// Destroys only the engine of the current type, then clears all five slots.
void coproc_detach(Cart* cart) {
  Held h = held(cart);
  if (h.ops) h.ops->destroy(h.engine);
  cart->superfx = cart->cx4 = cart->dsp1 = cart->sa1 = cart->sdd1 = nullptr;
}

void coproc_reset(Cart* cart) {
  Held h = held(cart);
  if (h.ops) h.ops->reset(h.engine, cart->clock ? *cart->clock : 0);
}

// Calls the chip functions directly instead of the table's catch_up, and the S-DD1 has no case
// here. Before running, the SA-1 is handed the CPU's last_address.
void coproc_catch_up(Cart* cart, uint64_t clock) {
  // Order: Super FX, Cx4, DSP-1, SA-1 (at most one is present).
  if (cart->type == CART_SUPERFX && cart->superfx) gsu_catch_up(static_cast<Gsu*>(cart->superfx), clock);
  if (cart->cx4) cx4_catch_up(static_cast<Cx4*>(cart->cx4), clock);
  if (cart->dsp1) dsp1_catch_up(static_cast<Dsp1*>(cart->dsp1), clock);
  if (cart->sa1) {
    Sa1* s = static_cast<Sa1*>(cart->sa1);
    sa1_set_cpu_address(s, cart->last_address);
    sa1_run(s, clock);
  }
}

// Returns false without an engine, or when the entry has no irq_line (S-DD1, DSP-1).
bool coproc_irq_line(const Cart* cart) {
  Held h = held(cart);
  return h.ops && h.ops->irq_line && h.ops->irq_line(h.engine);
}

size_t coproc_state_size(const Cart* cart) {
  Held h = held(cart);
  return h.ops ? h.ops->state_size : 0;
}

void coproc_save_state(const Cart* cart, uint8_t* out) {
  Held h = held(cart);
  if (h.ops) h.ops->save_state(h.engine, out);
}

void coproc_load_state(Cart* cart, const uint8_t* in) {
  Held h = held(cart);
  if (h.ops) h.ops->load_state(h.engine, in);
}

// The Super FX and SA-1 clocks are left exactly as loaded.
void coproc_resume_at(Cart* cart, uint64_t clock) {
  if (cart->cx4) static_cast<Cx4*>(cart->cx4)->last_clock = clock;
  if (cart->dsp1) static_cast<Dsp1*>(cart->dsp1)->last_clock = clock;
}
