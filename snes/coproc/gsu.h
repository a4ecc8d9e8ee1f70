#pragma once
// The Super FX (GSU) graphics processor of "superfx" boards: a 16-bit RISC
// core running from cartridge ROM, its code cache or cartridge RAM, drawing
// bitplane graphics into cartridge RAM through a two-entry pixel cache. It
// runs instruction by instruction against a budget of master cycles.
#include <cstddef>
#include <cstdint>

// SFR bits.
constexpr uint16_t kSfrZ = 1u << 1;
constexpr uint16_t kSfrCy = 1u << 2;
constexpr uint16_t kSfrS = 1u << 3;
constexpr uint16_t kSfrOv = 1u << 4;
constexpr uint16_t kSfrGo = 1u << 5;
constexpr uint16_t kSfrR = 1u << 6;
constexpr uint16_t kSfrAlt1 = 1u << 8;
constexpr uint16_t kSfrAlt2 = 1u << 9;
constexpr uint16_t kSfrB = 1u << 12;
constexpr uint16_t kSfrIrq = 1u << 15;

constexpr size_t kGsuStateSize = 696;
constexpr int kGsuCacheSize = 512;
constexpr int kGsuCacheLines = 32;
constexpr uint32_t kGsuMaxStepsPerCatchUp = 2000000;
constexpr int kGsuGoHistorySize = 4096;

struct GsuPixelCache {
  uint16_t offset;  // (y << 5) + (x >> 3) of the 8-pixel row it holds
  uint8_t bitpend;  // pixels present, bit j for data[j]
  uint8_t data[8];  // one colour per pixel, data[7] is the leftmost
};

struct Gsu {
  uint8_t* rom;  // borrowed from the cartridge
  uint32_t rom_size, rom_mask;
  uint8_t* ram;  // the cartridge RAM
  uint32_t ram_size, ram_mask;

  uint16_t r[16];
  uint8_t written[16];  // set by an instruction's register write
  uint16_t sfr;
  uint8_t pbr, rombr, rambr;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipeline;
  uint16_t ram_addr;
  uint8_t sreg, dreg;
  uint32_t rom_wait;
  uint8_t rom_data;
  uint32_t ram_wait;
  uint16_t ram_wr_addr;
  uint8_t ram_wr_data;
  uint8_t cache[kGsuCacheSize];
  uint8_t cache_valid[kGsuCacheLines];
  GsuPixelCache pixcache[2];
  uint64_t last_clock;
  int64_t budget;
  uint8_t irq;
};

struct GsuGoEntry {
  uint64_t start_master;
  uint64_t stop_master;  // 0 while the run is open
  uint32_t pc24;
};

Gsu* gsu_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void gsu_destroy(Gsu* gsu);
void gsu_reset(Gsu* gsu);
void gsu_catch_up(Gsu* gsu, uint64_t clock);

// The CPU's register window; addr is taken modulo $400 from $3000.
uint8_t gsu_read_reg(Gsu* gsu, uint16_t addr);
void gsu_write_reg(Gsu* gsu, uint16_t addr, uint8_t value);

// The CPU's view of the board's ROM (linear offset) and RAM (index).
uint8_t gsu_cpu_read_rom(const Gsu* gsu, uint32_t addr);
uint8_t gsu_cpu_read_ram(const Gsu* gsu, uint32_t index);
void gsu_cpu_write_ram(Gsu* gsu, uint32_t index, uint8_t value);

inline bool gsu_irq_line(const Gsu* gsu) { return gsu->irq != 0; }

// State block, little-endian, kGsuStateSize bytes.
void gsu_save_state(const Gsu* gsu, uint8_t out[kGsuStateSize]);
void gsu_load_state(Gsu* gsu, const uint8_t in[kGsuStateSize]);

// The newest min(written, kGsuGoHistorySize, max) GO runs, oldest first.
size_t gsu_go_history(GsuGoEntry* items, size_t max);
// Test support: forget every run.
void gsu_go_history_clear();
