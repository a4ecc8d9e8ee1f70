#pragma once
// The SPC700's memory accessors, inlined into the instruction handlers.
// Plain RAM is the fast path; the I/O page $00F0-$00FF and the boot ROM
// window $FFC0-$FFFF go through the unit's register decoder.
#include "snes/apu/apu.h"

uint8_t apu_bus_read_special(Apu* apu, uint16_t addr);
void apu_bus_write_io(Apu* apu, uint16_t addr, uint8_t value);

inline uint8_t spc_read(Apu* apu, uint16_t addr) {
  if ((addr & 0xFFF0) == 0x00F0 || addr >= kApuIplBase) [[unlikely]]
    return apu_bus_read_special(apu, addr);
  return apu->ram[addr];
}

inline void spc_write(Apu* apu, uint16_t addr, uint8_t value) {
  if ((addr & 0xFFF0) == 0x00F0) [[unlikely]] {
    apu_bus_write_io(apu, addr, value);
    return;
  }
  apu->ram[addr] = value;  // the boot ROM only overlays reads
}
