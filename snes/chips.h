#pragma once
// The calls the console bus makes into the chips behind it. Each chip's own
// header declares the same functions; this list is what the bus depends on.
#include <cstdint>

struct Ppu;
struct Dma;
struct Apu;

extern Ppu* g_ppu_instance;

Ppu* ppu_create();
void ppu_reset(Ppu* ppu);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
void ppu_set_pal(Ppu* ppu, int flag);
void ppu_latch_hv(Ppu* ppu);  // the H/V counter latch of a $2137 read or a $4201 edge
void ppu_log_io(uint16_t addr, uint16_t vpos, uint8_t value);
void ppu_vram_write_word(Ppu* ppu, uint16_t value);  // 16-bit CPU store to $2118

Dma* dma_create();
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t addr);
void dma_write(Dma* dma, uint16_t addr, uint8_t value);
void dma_start(Dma* dma, uint8_t mask, bool hdma);
bool dma_step(Dma* dma);
uint32_t dma_channel_bytes(Dma* dma, int channel);  // byte count register, 0 meaning 65,536
uint8_t dma_channel_bbus(Dma* dma, int channel);
uint32_t dma_channel_source(Dma* dma, int channel);

Apu* apu_console_create();
void apu_console_reset(Apu* apu);
uint8_t apu_port_read(uint16_t addr);
uint16_t apu_port_read16(uint16_t addr);
void apu_port_write(uint16_t addr, uint8_t value);

void hdma_init(Dma* dma);
void hdma_line(Dma* dma);
void ppu_vblank_start();
