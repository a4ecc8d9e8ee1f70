// Stand-ins for chips that are not linked into this build yet. Each is weak,
// so the chip's own definition replaces it as soon as that chip is present.
// They model an empty socket: reads give 0, writes go nowhere.
#include "snes/chips.h"

#define PENDING __attribute__((weak))


PENDING uint8_t apu_port_read(uint16_t) { return 0; }
PENDING uint16_t apu_port_read16(uint16_t) { return 0; }
PENDING void apu_port_write(uint16_t, uint8_t) {}
