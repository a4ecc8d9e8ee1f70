#pragma once
// The scanline scheduler: walks the scan position behind the CPU's clock,
// raising the NMI flag, the timer IRQ and the automatic joypad read.
#include <cstdint>

struct Snes;

// When set, snes_run_cycles does not look for IRQ points.
extern bool g_irq_checks_off;

uint32_t snes_run_cycles(Snes* snes, uint32_t n);
void snes_catch_up(Snes* snes, uint64_t clock);
uint32_t cycles_to_irq(const Snes* snes);
uint32_t cycles_to_line(const Snes* snes, int line);
