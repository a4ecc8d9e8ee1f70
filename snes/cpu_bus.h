#pragma once
// CPU-side accessors: the memory map as generated code and the interpreter see
// it, with open-bus tracking, scheduler catch-up before I/O, and direct paths
// to work RAM and battery RAM.
#include <cstdint>

#include "snes/cpu/cpu_state.h"
#include "snes/io_regs.h"

uint8_t cpu_read8(CpuState* cpu, uint8_t bank, uint16_t offset);
uint16_t cpu_read16(CpuState* cpu, uint8_t bank, uint16_t offset);
void cpu_write8(CpuState* cpu, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16(CpuState* cpu, uint8_t bank, uint16_t offset, uint16_t value);

// Diagnostics (the write logs): told of every CPU-side store before it lands,
// once per call with its width (a 16-bit store is not also reported as two
// byte stores). Null = nobody.
using CpuWriteHook = void (*)(uint8_t bank, uint16_t offset, uint16_t value, int width);
extern CpuWriteHook g_cpu_write_hook;

uint8_t io_read(uint16_t offset, uint8_t open_bus);
void io_write(uint16_t offset, uint8_t value);

// Master cycles one access to addr24 costs: 6, 8 or 12. Inline: the
// interpreter's bus and generated code charge it on every access.
inline int access_cycles(uint32_t addr24) {
  uint8_t bank = uint8_t(addr24 >> 16);
  uint16_t o = uint16_t(addr24);
  if (bank & 0x40) return (bank & 0x80) && fast_rom ? 6 : 8;
  if (o >= 0x8000) return (bank & 0x80) && fast_rom ? 6 : 8;
  if (o < 0x2000) return 8;
  if (o < 0x4000) return 6;
  if (o < 0x4200) return 12;
  if (o < 0x6000) return 6;
  return 8;
}

// Access counters the APU pacing reads: +256 per I/O access.
extern uint64_t g_io_access_count;
extern uint64_t g_apu_port_access_count;

// Reads the cartridge mapping cannot resolve. The runtime installs the
// reporting version; the default yields the first byte of the ROM image.
using OffRailsRead = uint8_t (*)(uint32_t addr24);
extern OffRailsRead g_offrails_read;

// MSU-1 register window at $2000-$2007, present when a pack is active.
struct MsuPorts {
  uint8_t (*read)(uint16_t offset);
  void (*write)(uint16_t offset, uint8_t value);
};
extern const MsuPorts* g_msu_ports;
// The mod runtime may swallow APU port writes (returns non-zero).
using ApuWriteFilter = int (*)(uint16_t addr, uint8_t value);
extern ApuWriteFilter g_apu_write_filter;

// Battery-RAM index of a CPU address for the board's fast path, or -1.
int32_t cpu_sram_index(uint8_t bank, uint16_t offset);
