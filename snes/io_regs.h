#pragma once
// CPU-side I/O registers $4016/$4017 and $4200-$421F.
#include <cstdint>

struct Snes;

// Charges a general-purpose DMA's time before its transfers land.
using DmaTimeHook = void (*)(uint32_t master_cycles);
extern DmaTimeHook g_dma_time_hook;
// The S-DD1 board watches DMA register writes.
using DmaRegObserver = void (*)(uint16_t addr, uint8_t value);
extern DmaRegObserver g_sdd1_dma_observer;

extern uint8_t hdmaen_last;  // last value written to $420C
extern bool fast_rom;        // MEMSEL, bit 0 of $420D
// The generated code that is bound charges its own cycles, so its $4212
// polls need no help to see time pass (set by the runtime when it binds).
extern bool g_generated_code_timed;

void io_regs_init();  // reads the register-trace switch once
// Plans the $420B start of `mask` at the current scan position (which
// channels HDMA cuts short) and returns the master cycles it costs.
uint32_t dma_trigger_cost(Snes* snes, uint8_t mask);
