#pragma once
// Memory, time and fetch as the GSU core sees them; shared by the
// instruction loop, the pixel cache and the register window.
#include <cstring>

#include "snes/coproc/gsu.h"

namespace gsu_detail {

inline uint8_t bus_read(const Gsu* g, uint32_t a) {
  uint8_t bank = uint8_t(a >> 16);
  if (bank < 0x40) {
    if (!g->rom_size) return 0;
    return g->rom[(((a >> 1) & 0x1F8000u) | (a & 0x7FFFu)) & g->rom_mask];
  }
  if (bank < 0x60) return g->rom_size ? g->rom[a & g->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return g->ram_size ? g->ram[a & g->ram_mask] : 0;
  return 0;
}

inline void ram_store(Gsu* g, uint32_t a, uint8_t v) {
  uint8_t bank = uint8_t(a >> 16);
  if ((bank == 0x70 || bank == 0x71) && g->ram_size) g->ram[a & g->ram_mask] = v;
}

inline uint32_t access_cycles(const Gsu* g) { return (g->clsr & 1) ? 5 : 6; }
inline uint32_t fast_cycles(const Gsu* g) { return (g->clsr & 1) ? 1 : 2; }

// Lets n master cycles pass: the ROM and RAM buffers finish their work.
inline void step(Gsu* g, uint32_t n) {
  if (g->rom_wait) {
    if (n >= g->rom_wait) {
      g->rom_wait = 0;
      g->sfr &= uint16_t(~kSfrR);
      g->rom_data = bus_read(g, (uint32_t(g->rombr) << 16) | g->r[14]);
    } else {
      g->rom_wait -= n;
    }
  }
  if (g->ram_wait) {
    if (n >= g->ram_wait) {
      g->ram_wait = 0;
      ram_store(g, ((0x70u + g->rambr) << 16) | g->ram_wr_addr, g->ram_wr_data);
    } else {
      g->ram_wait -= n;
    }
  }
  g->budget -= int64_t(n);
}

inline void wait_rom(Gsu* g) {
  if (g->rom_wait) step(g, g->rom_wait);
}
inline void wait_ram(Gsu* g) {
  if (g->ram_wait) step(g, g->ram_wait);
}

inline void invalidate_cache(Gsu* g) { memset(g->cache_valid, 0, sizeof g->cache_valid); }

inline uint8_t fetch(Gsu* g, uint16_t x) {
  uint16_t d = uint16_t(x - g->cbr);
  if (d < kGsuCacheSize) {
    int line = d >> 4;
    if (g->cache_valid[line]) {
      step(g, fast_cycles(g));
    } else {
      uint16_t start = uint16_t(d & 0xFFF0);
      uint16_t base = uint16_t((g->cbr + start) & 0xFFF0);
      uint32_t bank = uint32_t(g->pbr) << 16;
      uint32_t cost = access_cycles(g);
      for (int i = 0; i < 16; i++) {
        step(g, cost);
        g->cache[start + i] = bus_read(g, bank | uint16_t(base + i));
      }
      g->cache_valid[line] = 1;
    }
    return g->cache[d];
  }
  if (g->pbr >= 0x60) wait_ram(g);
  else wait_rom(g);
  step(g, access_cycles(g));
  return bus_read(g, (uint32_t(g->pbr) << 16) | x);
}

// Instruction RAM traffic: reads wait for a buffered write to land first;
// writes go through the one-byte write buffer.
inline uint8_t ram_read(Gsu* g, uint16_t y) {
  wait_ram(g);
  return bus_read(g, ((uint32_t(g->rambr) << 16) | y) + 0x700000u);
}
inline void ram_write(Gsu* g, uint16_t y, uint8_t v) {
  wait_ram(g);
  g->ram_wr_addr = y;
  g->ram_wr_data = v;
  g->ram_wait = access_cycles(g);
}

// Pixel cache and bitplane access (gsu_plot.cpp).
void plot(Gsu* g);
uint16_t rpix(Gsu* g);
void flush_pixel_cache(Gsu* g, GsuPixelCache* pc);

// GO history bookkeeping (gsu.cpp).
void history_open(const Gsu* g);
void history_close(const Gsu* g);

}  // namespace gsu_detail
