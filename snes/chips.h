#pragma once
// The calls the console bus makes into the chips behind it. Each chip's own
// header declares the same functions; this list is what the bus depends on.
#include <cstdint>

#include "snes/dma.h"
#include "snes/ppu.h"

struct Ppu;
struct Apu;

uint8_t apu_port_read(uint16_t addr);
uint16_t apu_port_read16(uint16_t addr);
void apu_port_write(uint16_t addr, uint8_t value);
