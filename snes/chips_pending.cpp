// Stand-ins for chips that are not linked into this build yet. Each is weak,
// so the chip's own definition replaces it as soon as that chip is present.
// They model an empty socket: reads give 0, writes go nowhere.
#include "snes/chips.h"

#define PENDING __attribute__((weak))


PENDING Dma* dma_create() { return nullptr; }
PENDING void dma_reset(Dma*) {}
PENDING uint8_t dma_read(Dma*, uint16_t) { return 0; }
PENDING void dma_write(Dma*, uint16_t, uint8_t) {}
PENDING void dma_start(Dma*, uint8_t, bool) {}
PENDING bool dma_step(Dma*) { return false; }
PENDING uint32_t dma_channel_bytes(Dma*, int) { return 0x10000; }
PENDING uint8_t dma_channel_bbus(Dma*, int) { return 0; }
PENDING uint32_t dma_channel_source(Dma*, int) { return 0; }

PENDING void hdma_init(Dma*) {}
PENDING void hdma_line(Dma*) {}
