#pragma once
// The S-DD1 of "sdd1" boards: a memory controller mapping the four 1 MiB
// windows of banks $C0-$FF onto a large ROM, and a decompressor that
// expands context-modelled graphics while DMA (or the CPU) reads them.
#include <cstddef>
#include <cstdint>

constexpr int kSdd1Channels = 8;
constexpr size_t kSdd1StateSize = 118;
constexpr uint32_t kSdd1MaxOutput = 65536;

struct Sdd1DmaStream {
  uint8_t active;
  uint32_t source;     // 24-bit
  uint32_t cursor;     // where the compressed data continues
  uint32_t remaining;  // bytes the DMA still takes
  uint8_t decoded;     // the buffer holds the output
  uint8_t* buffer;
  uint32_t length, pos;
};

struct Sdd1CpuStream {
  uint32_t address;  // A-bus address as last written to $43x2-$43x4
  uint16_t count;    // byte count as last written to $43x5-$43x6
  uint8_t armed;
  uint8_t* buffer;
  uint32_t length, pos;
};

struct Sdd1 {
  uint8_t dma_enable;     // $4800
  uint8_t decomp_enable;  // $4801
  uint8_t bank[4];        // $4804-$4807
  const uint8_t* rom;     // borrowed from the cartridge
  uint32_t rom_size;
  Sdd1DmaStream dma_stream[kSdd1Channels];
  Sdd1CpuStream cpu_stream[kSdd1Channels];
};

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size);
void sdd1_destroy(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);

uint8_t sdd1_read_reg(const Sdd1* sdd1, uint16_t offset);
void sdd1_write_reg(Sdd1* sdd1, uint16_t offset, uint8_t value);
void sdd1_observe_dma_reg(Sdd1* sdd1, uint16_t address, uint8_t value);

void sdd1_arm(Sdd1* sdd1, int channel, uint32_t source24, uint16_t size);
bool sdd1_serves(const Sdd1* sdd1, int channel);
uint8_t sdd1_next_byte(Sdd1* sdd1, int channel);
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address24, uint8_t* out);

// Bank mapping: ROM offset for $C0-$FF, or -1.
int32_t sdd1_map(const Sdd1* sdd1, uint32_t address24);
uint8_t sdd1_map_read(const Sdd1* sdd1, uint32_t address24);
// ROM offset for banks below $C0 (offsets $8000-$FFFF of system banks), or -1.
int32_t sdd1_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset);

// Expands n bytes (0 means 65,536) of compressed data starting at source
// (read through the bank mapping) into out; returns the address where the
// compressed input ended.
uint32_t sdd1_decompress(const Sdd1* sdd1, uint32_t source, uint32_t n, uint8_t* out);

// TALVOR_SDD1_DEBUG is set (read once): the decoder then traces every bit.
bool sdd1_debug_on();

// State block, kSdd1StateSize bytes; output buffers are not part of it.
void sdd1_save_state(const Sdd1* sdd1, uint8_t out[kSdd1StateSize]);
void sdd1_load_state(Sdd1* sdd1, const uint8_t in[kSdd1StateSize]);
