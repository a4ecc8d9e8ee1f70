#pragma once
// The calls the console bus makes into the chips behind it. Each chip's own
// header declares the same functions; this list is what the bus depends on.
#include <cstdint>

#include "snes/apu/apu_sync.h"
#include "snes/ppu.h"

struct Ppu;
struct Dma;
struct Apu;

Dma* dma_create();
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t addr);
void dma_write(Dma* dma, uint16_t addr, uint8_t value);
void dma_start(Dma* dma, uint8_t mask, bool hdma);
bool dma_step(Dma* dma);
uint32_t dma_channel_bytes(Dma* dma, int channel);  // byte count register, 0 meaning 65,536
uint8_t dma_channel_bbus(Dma* dma, int channel);
uint32_t dma_channel_source(Dma* dma, int channel);

void hdma_init(Dma* dma);
void hdma_line(Dma* dma);
