#pragma once
// What every coprocessor engine offers the console: creation over the
// cartridge's ROM and RAM, reset, catch-up to the master clock, the
// interrupt line and the state block. The cartridge holds at most one engine;
// this table is how the cartridge code reaches it without knowing its kind.
#include <cstddef>
#include <cstdint>

struct Cart;

struct CoprocEngine {
  uint8_t type;  // CartType served
  const char* name;
  void* (*create)(Cart* cart);  // null when memory runs out
  void (*destroy)(void* engine);
  // Back to power-on state. `clock` is the master clock at the reset: the
  // engine starts counting from there instead of owing all time since start.
  void (*reset)(void* engine, uint64_t clock);
  void (*catch_up)(void* engine, uint64_t clock);  // null: nothing to run
  bool (*irq_line)(const void* engine);            // null: no line to the CPU
  size_t state_size;
  void (*save_state)(const void* engine, uint8_t* out);
  void (*load_state)(void* engine, const uint8_t* in);
};

// The engine table entry for a board type, or null for boards without one
// built into this program.
const CoprocEngine* coproc_engine_for(uint8_t cart_type);

// The engine pointer field of the cartridge for a board type (null when the
// type has none).
void** coproc_slot(Cart* cart, uint8_t cart_type);

// The cartridge's calls into its engine (all do nothing without one).
// coproc_attach creates the engine of cart->type over the cartridge's ROM and
// RAM (the old one must be detached first); coproc_detach frees it.
void coproc_attach(Cart* cart);
void coproc_detach(Cart* cart);
void coproc_reset(Cart* cart);
void coproc_catch_up(Cart* cart, uint64_t clock);
bool coproc_irq_line(const Cart* cart);
// The engine's state block: its size (0 without an engine), and the block
// written or read in place.
size_t coproc_state_size(const Cart* cart);
void coproc_save_state(const Cart* cart, uint8_t* out);
void coproc_load_state(Cart* cart, const uint8_t* in);
// After a state load: the engines whose block does not carry their clock
// (Cx4, DSP-1) take up from the loaded console's coprocessor clock, so they
// neither skip time nor owe all the time between the two moments.
void coproc_resume_at(Cart* cart, uint64_t clock);
