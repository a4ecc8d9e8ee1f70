#pragma once
// Pieces of the bridge shared by its source files.
#include <cstdint>

#include "runtime/bridge.h"
#include "snes/cpu/interp.h"

namespace bridge_detail {

// The bus callbacks every slice's interpreter uses.
uint8_t bus_read(void* ctx, uint32_t addr24);
void bus_write(void* ctx, uint32_t addr24, uint8_t value);
bool bus_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out);
bool bus_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t value, int rmw);

// Pages of 256 bytes that CPU-side reads take from plain ROM (not work RAM,
// I/O, battery RAM or a coprocessor window), cached by page.
constexpr int kRomCachePages = 16;
struct RomCacheEntry {
  uint32_t page;  // 0xFFFFFFFF = empty
  const uint8_t* ptr;  // null: the page is not plain ROM
};
extern RomCacheEntry g_rom_cache[kRomCachePages];
const uint8_t* rom_page(uint32_t page);
void rom_cache_clear();
inline const uint8_t* rom_cache_lookup(uint32_t addr) {
  if (!(addr & 0x408000)) return nullptr;  // lower half of a system bank: never ROM
  uint32_t page = addr & 0xFFFF00;
  RomCacheEntry& e = g_rom_cache[((page >> 8) ^ (page >> 14)) & (kRomCachePages - 1)];
  if (e.page != page) {
    e.page = page;
    e.ptr = rom_page(page);
  }
  return e.ptr ? e.ptr + (addr & 0xFF) : nullptr;
}

// The scheduler is caught up lazily: only once the clock reaches the next
// point where its state can change (a line end, dot 256 of a visible line,
// an IRQ point), and before every I/O access and every hand-off. 0 forces
// a catch-up at the next instruction.
extern uint64_t g_sched_horizon;
void sched_catch_up();

// "interp@$XXXXXX", from a fixed table of static names.
const char* slice_name(uint32_t pc24);

int32_t current_frame();

}  // namespace bridge_detail
