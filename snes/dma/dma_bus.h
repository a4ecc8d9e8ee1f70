#pragma once
// The DMA unit's side of the A bus. The DMA controller cannot reach the B-bus
// registers, its own registers or the DMA enables through the A bus: such
// reads give 0 and such writes are dropped. Without this, a transfer could
// rewrite its own byte count or restart itself from inside its own loop.
#include <cstdint>

#include "snes/snes.h"

inline bool dma_a_bus_blocked(uint32_t addr24) {
  if (addr24 & 0x400000) return false;  // banks $40-$7F and $C0-$FF hold no I/O
  uint16_t o = uint16_t(addr24);
  return (o >= 0x2100 && o < 0x2200) || (o >= 0x4300 && o < 0x4380) || o == 0x420B || o == 0x420C;
}

inline uint8_t dma_a_read(Snes* snes, uint32_t addr24) {
  return dma_a_bus_blocked(addr24) ? 0 : snes_read(snes, addr24);
}

inline void dma_a_write(Snes* snes, uint32_t addr24, uint8_t value) {
  if (!dma_a_bus_blocked(addr24)) snes_write(snes, addr24, value);
}
