#pragma once
// The cartridge's part of a save state: battery RAM, then the block of the
// board's coprocessor. Engines install their routine here when they are
// created; a board whose chip has no routine cannot be saved or loaded
// (the stream's error is set), so no chip state is ever silently dropped.
struct Cart;
struct StateStream;

using CoprocStateRoutine = void (*)(void* engine, StateStream* s);
struct CoprocStateRoutines {
  CoprocStateRoutine superfx;  // 696 bytes, only in states of version 9 and later
  CoprocStateRoutine cx4;      // 4,337 bytes
  CoprocStateRoutine dsp1;     // 716 bytes
  CoprocStateRoutine sa1;      // 2,238 bytes, after the cartridge's last_address
  CoprocStateRoutine sdd1;     // 118 bytes
};
extern CoprocStateRoutines g_coproc_state;

void cart_state(Cart* cart, StateStream* s);
// "SLP1" for a board with a DSP-1, else "SLTR".
const char* cart_state_magic(const Cart* cart);
