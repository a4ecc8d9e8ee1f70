#pragma once
// The Cx4 of "cx4" boards: a Hitachi HG51B, a 24-bit processor running code
// copied from cartridge ROM into a two-page instruction cache, with 3 KiB of
// data RAM, a table of mathematical constants computed here, a 24 x 24
// multiplier, a DMA engine and a bus port with wait states. Runs against a
// budget of its own 20 MHz cycles.
#include <cstddef>
#include <cstdint>

constexpr size_t kCx4StateSize = 4337;
constexpr uint32_t kCx4ClockHz = 20000000;
constexpr int kCx4DataRomWords = 1024;
constexpr int kCx4DataRamSize = 3072;
constexpr int kCx4CachePages = 2;
constexpr int kCx4PageWords = 256;
constexpr int kCx4StackDepth = 8;

struct Cx4Regs {
  uint16_t pb;  // 15 bits
  uint8_t pc;
  uint8_t n, z, c, v, i;
  uint32_t a;  // 24 bits
  uint16_t p;  // 15 bits
  uint64_t mul;  // 48 bits
  uint32_t mdr, rom_data, ram_data, mar, dpr;
  uint32_t gpr[16];
};

struct Cx4Io {
  uint8_t lock, halt, irq_disable, rom_config;
  uint8_t vector[32];
  uint8_t wait_rom, wait_ram;
  uint8_t suspend_enable, suspend_duration;
  uint8_t cache_enable, cache_page;
  uint8_t cache_lock[2];
  uint32_t cache_address[2];
  uint32_t cache_base;  // 24 bits
  uint16_t cache_pb;    // 15 bits
  uint8_t cache_pc;
  uint8_t dma_enable;
  uint32_t dma_source, dma_target;  // 24 bits
  uint16_t dma_length;
  uint8_t bus_enable, bus_reading, bus_writing, bus_pending;
  uint32_t bus_address;
};

struct Cx4 {
  uint16_t program_cache[kCx4CachePages][kCx4PageWords];
  uint32_t data_rom[kCx4DataRomWords];  // 24-bit entries
  uint8_t data_ram[kCx4DataRamSize];
  const uint8_t* rom;  // borrowed from the cartridge
  uint32_t rom_size;
  uint8_t* sram;
  uint32_t sram_size;
  uint32_t data_rom_ready;
  uint8_t irq_line;
  uint64_t last_clock;
  int64_t budget;      // Cx4 cycles still to run
  uint32_t remainder;  // in units of 1/master rate
  uint32_t running;    // catch-up re-entry guard
  uint32_t guard_reported;
  Cx4Regs r;
  Cx4Io io;
  uint32_t stack[kCx4StackDepth];  // (pb << 8) | pc
};

Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
void cx4_destroy(Cx4* cx4);
// Computes the data ROM and cross-checks it against a file when one is found.
void cx4_load_firmware(Cx4* cx4);
// The computed data ROM entry i (0-1023).
uint32_t cx4_data_rom_entry(int i);
void cx4_reset(Cx4* cx4);
void cx4_catch_up(Cx4* cx4, uint64_t clock);
// Adds `cycles` to the budget and runs while at least one cycle is owed
// (the catch-up's inner loop; no clock bookkeeping).
void cx4_run(Cx4* cx4, int64_t cycles);

uint8_t cx4_cpu_read(Cx4* cx4, uint16_t offset);
void cx4_cpu_write(Cx4* cx4, uint16_t offset, uint8_t value);
bool cx4_busy(const Cx4* cx4);
uint8_t cx4_vector_read(Cx4* cx4, uint16_t offset);
bool cx4_irq_line(const Cx4* cx4);

void cx4_save_state(const Cx4* cx4, uint8_t out[kCx4StateSize]);
void cx4_load_state(Cx4* cx4, const uint8_t in[kCx4StateSize]);

// Inside the engine: the I/O registers by index (address & $3FF), shared by
// the CPU window and the processor's own bus.
uint8_t cx4_io_read(Cx4* cx4, uint16_t index);
void cx4_io_write(Cx4* cx4, uint16_t index, uint8_t value);
