// The Cx4's life cycle: the computed data ROM and its optional cross-check
// file, reset, the console CPU's window onto data RAM and the I/O registers,
// and the state block.
#include "snes/coproc/cx4.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Integer square root: the double estimate may be off by one either way for large inputs, so the
// loops walk r down until r*r <= v and up while (r+1)^2 <= v, giving floor(sqrt(v)). Inputs here
// stay below 2^48, so (r+1)*(r+1) cannot overflow 64 bits.
uint64_t isqrt(uint64_t v) {
  uint64_t r = uint64_t(std::sqrt(double(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// Compares the computed data ROM with the first 3072 bytes of the file at path, read as 1024
// little-endian 24-bit words. Returns false when the file cannot be opened or is shorter, so the
// caller moves on to the next candidate. Returns true when it matched or when its words replaced
// the computed ones. Bytes past 3072 are never read.
bool try_cross_check(Cx4* c, const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t bytes[kCx4DataRomWords * 3];
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  if (n < sizeof bytes) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, unsigned(n));
    return false;
  }
  uint32_t differ = 0, first = 0, synth = 0, file = 0;
  uint32_t table[kCx4DataRomWords];
  for (int i = 0; i < kCx4DataRomWords; i++) {
    table[i] = uint32_t(bytes[i * 3] | bytes[i * 3 + 1] << 8 | bytes[i * 3 + 2] << 16);
    // Counts every differing word but records the index and both values only for the first, which
    // is the one the report prints.
    if (table[i] != c->data_rom[i] && differ++ == 0) first = uint32_t(i), synth = c->data_rom[i], file = table[i];
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return true;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at "
          "%u:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the "
          "closed-form model is wrong on this platform's\n[cx4] libm \xE2\x80\x94 please report it; see "
          "tests/test_cx4_datarom.py.\n\n",
          differ, path, first, synth, file);
  // On any mismatch the whole table from the file replaces the computed one, not just the
  // differing entries.
  memcpy(c->data_rom, table, sizeof table);
  return true;
}

}  // namespace

// Builds entry i from closed forms in five ranges: 0-255 reciprocals, 256-511 square roots, then
// four 128-entry ranges of sine, arcsine, tangent and cosine sampled by k = i & 127. Every result
// is cut to 24 bits.
uint32_t cx4_data_rom_entry(int i) {
  const double pi = 3.14159265358979323846;
  double v;
  // Reciprocal 0x800000 / i: i = 1 gives 0x800000, i = 2 gives 0x400000, i = 3 gives 0x2AAAAA.
  // Entry 0 gets the largest 24-bit value instead of a division by zero.
  if (i < 256) return i == 0 ? 0xFFFFFF : (0x800000u / uint32_t(i)) & 0xFFFFFF;
  // sqrt((i - 256) * 2^40) = sqrt(i - 256) * 2^20, done in integers: i = 257 gives 0x100000, i =
  // 260 gives 0x200000, and i = 511 stays below 0x1000000.
  if (i < 512) return uint32_t(isqrt(uint64_t(i - 256) << 40)) & 0xFFFFFF;
  // k runs 0-127 within each trig range, so the angle k*pi/256 goes from 0 up to just under pi/2.
  const int k = i & 127;
  if (i < 640) {
    // Sine scaled by 2^24; with k below 128 the product stays under 2^24, and k = 0 gives 0.
    v = std::floor(std::sin(k * pi / 256) * 16777216.0);
  } else if (i < 768) {
    v = std::floor(std::asin(k / 128.0) * 5340353.715440872);
  } else if (i < 896) {
    // tan(pi/4) is exactly 1, which is 0x10000 at this 16-bit fraction scale. Pinning it keeps a
    // floating result just below 1 from flooring to 0xFFFF.
    if (k == 64) return 0x10000;
    v = std::floor(std::tan(k * pi / 256) * 65536.0);
  } else {
    // cos(0) * 2^24 is 0x1000000, one past 24 bits. The clamp makes entry 896 0xFFFFFF instead of
    // letting the mask wrap it to 0.
    v = std::floor(std::cos(k * pi / 256) * 16777216.0);
    if (v > 0xFFFFFF) v = 0xFFFFFF;
  }
  // Every range floors before the cast, and the mask keeps the low 24 bits.
  return uint32_t(int64_t(v)) & 0xFFFFFF;
}

// calloc zeroes the block, so data_rom, data_rom_ready, running and guard_reported start at zero;
// cx4_reset leaves those fields alone. The ROM and SRAM buffers are only referenced and must
// outlive the Cx4. The data ROM stays zero until cx4_load_firmware runs. Returns null when
// allocation fails.
Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4* c = static_cast<Cx4*>(calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom_size;
  c->sram = sram;
  c->sram_size = sram_size;
  cx4_reset(c);
  return c;
}

void cx4_destroy(Cx4* c) { free(c); }

// Always computes all 1024 entries first, so an absent or unusable file still leaves a full table.
// Candidates are tried in order: the environment variable's path (skipped when unset or empty),
// then the three fixed names. The first file that opens and is long enough ends the search,
// whether it matched or replaced the table.
void cx4_load_firmware(Cx4* c) {
  for (int i = 0; i < kCx4DataRomWords; i++) c->data_rom[i] = cx4_data_rom_entry(i);
  c->data_rom_ready = 1;
  const char* env = getenv("TALVOR_CX4_ROM");
  if (env && *env && try_cross_check(c, env)) return;
  for (const char* name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (try_cross_check(c, name)) return;
  fprintf(stderr,
          "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
          "required)\n");
}

// Clears registers, I/O state, the call stack, both cache pages and data RAM, then sets power-on
// values. The processor is halted, rom_config is 1, and ROM and RAM get three wait states, so each
// access there costs four cycles. The data ROM, the cartridge pointers, the run guard and the
// guard report flag survive a reset.
void cx4_reset(Cx4* c) {
  c->r = Cx4Regs{};
  c->io = Cx4Io{};
  memset(c->stack, 0, sizeof c->stack);
  memset(c->program_cache, 0, sizeof c->program_cache);
  memset(c->data_ram, 0, sizeof c->data_ram);
  c->io.halt = 1;
  c->io.rom_config = 1;
  c->io.wait_rom = c->io.wait_ram = 3;
  c->irq_line = 0;
  c->budget = 0;
  c->remainder = 0;
  c->last_clock = 0;
}

// True while a cache load, a DMA or a bus transfer is outstanding. Status reads report it in bit 7
// and also count it as running.
bool cx4_busy(const Cx4* c) { return c->io.cache_enable || c->io.dma_enable || c->io.bus_pending; }

bool cx4_irq_line(const Cx4* c) { return c->irq_line != 0; }

// Decodes the 10-bit register index. Multi-byte registers are exposed little-endian, one byte per
// index: 0x341 returns bits 8-15 of dma_source. Unmapped indexes read 0.
uint8_t cx4_io_read(Cx4* c, uint16_t index) {
  const Cx4Io& io = c->io;
  const uint16_t x = index & 0x3FF;
  if (x >= 0x340 && x <= 0x342) return uint8_t(io.dma_source >> (8 * (x - 0x340)));
  if (x >= 0x343 && x <= 0x344) return uint8_t(io.dma_length >> (8 * (x - 0x343)));
  if (x >= 0x345 && x <= 0x347) return uint8_t(io.dma_target >> (8 * (x - 0x345)));
  if (x == 0x348) return io.cache_page;
  if (x >= 0x349 && x <= 0x34B) return uint8_t(io.cache_base >> (8 * (x - 0x349)));
  // Bit 0 is the lock of page 0, bit 1 that of page 1.
  if (x == 0x34C) return uint8_t(io.cache_lock[1] * 2 + io.cache_lock[0]);
  if (x >= 0x34D && x <= 0x34E) return uint8_t(io.cache_pb >> (8 * (x - 0x34D)));
  if (x == 0x34F) return io.cache_pc;
  // Upper nibble holds the ROM wait states, lower nibble the RAM wait states.
  if (x == 0x350) return uint8_t(io.wait_rom << 4 | io.wait_ram);
  if (x == 0x351) return io.irq_disable;
  if (x == 0x352) return io.rom_config;
  // Every index 0x353-0x35F except 0x358 and 0x35A returns the same status: bit 0 suspend, bit 1
  // the i flag, bit 6 running (busy or not halted), bit 7 busy.
  if (x >= 0x353 && x <= 0x35F) {
    if (x == 0x358 || x == 0x35A) return 0;
    const bool busy = cx4_busy(c);
    const bool running = busy || !io.halt;
    return uint8_t(io.suspend_enable | c->r.i << 1 | running << 6 | busy << 7);
  }
  if (x >= 0x360 && x <= 0x37F) return io.vector[x & 31];
  // Sixteen 24-bit registers as 48 bytes, three per register, mirrored at 0x3C0. Index 0x385 gives
  // o = 5, which is byte 2 (bits 16-23) of gpr[1].
  if ((x >= 0x380 && x <= 0x3AF) || (x >= 0x3C0 && x <= 0x3EF)) {
    const int o = x & 63;
    return uint8_t(c->r.gpr[o / 3] >> (8 * (o % 3)));
  }
  return 0;
}

namespace {
// Replaces byte number `byte` of field with v, counting 0 as the lowest, and keeps the other
// bytes.
void set_byte(uint32_t& field, int byte, uint8_t v) {
  field = (field & ~(0xFFu << (8 * byte))) | uint32_t(v) << (8 * byte);
}
}  // namespace

// Writes mirror the read layout. Writing the DMA target's top byte, the cache page or the cache PC
// also starts work, but only while the processor is halted. Every other index just stores its
// value.
void cx4_io_write(Cx4* c, uint16_t index, uint8_t v) {
  Cx4Io& io = c->io;
  const uint16_t x = index & 0x3FF;
  if (x >= 0x340 && x <= 0x342) return set_byte(io.dma_source, x - 0x340, v);
  // dma_length is 16 bits, so the byte is merged into a 32-bit copy and narrowed back.
  if (x >= 0x343 && x <= 0x344) {
    uint32_t len = io.dma_length;
    set_byte(len, x - 0x343, v);
    io.dma_length = uint16_t(len);
    return;
  }
  if (x >= 0x345 && x <= 0x347) {
    set_byte(io.dma_target, x - 0x345, v);
    // Writing the top target byte arms the DMA. round runs it unless a lock, a suspend or a
    // requested cache load comes first.
    if (x == 0x347 && io.halt) io.dma_enable = 1;
    return;
  }
  if (x == 0x348) {
    io.cache_page = v & 1;
    // Requests a cache load for the page of the current pb; round carries it out.
    if (io.halt) io.cache_enable = 1;
    return;
  }
  if (x >= 0x349 && x <= 0x34B) return set_byte(io.cache_base, x - 0x349, v);
  if (x == 0x34C) {
    io.cache_lock[0] = v & 1;
    io.cache_lock[1] = (v >> 1) & 1;
    return;
  }
  if (x >= 0x34D && x <= 0x34E) {
    uint32_t pb = io.cache_pb;
    set_byte(pb, x - 0x34D, v);
    // The program bank is 15 bits.
    io.cache_pb = uint16_t(pb & 0x7FFF);
    return;
  }
  // Writing the start PC is what starts a program. When halted, pb takes cache_pb, pc takes the
  // written byte, and halt is cleared, so the next round fetches from there. While running, only
  // cache_pc is stored.
  if (x == 0x34F) {
    io.cache_pc = v;
    if (io.halt) {
      c->r.pb = io.cache_pb;
      c->r.pc = v;
      io.halt = 0;
    }
    return;
  }
  if (x == 0x350) {
    io.wait_ram = v & 7;
    io.wait_rom = (v >> 4) & 7;
    return;
  }
  if (x == 0x351) {
    io.irq_disable = v & 1;
    // Disabling interrupts also withdraws a pending one by clearing both the i flag and the line
    // the console sees.
    if (io.irq_disable) c->r.i = 0, c->irq_line = 0;
    return;
  }
  if (x == 0x352) {
    io.rom_config = v & 1;
    return;
  }
  if (x == 0x353) {
    // Unlocking also drops the DMA that locked it; left armed it would
    // lock the processor again on the next round.
    io.lock = 0;
    io.dma_enable = 0;
    io.halt = 1;
    return;
  }
  if (x == 0x355) {
    // Suspend with duration 0 lasts until 0x35D is written; round spends one cycle per round while
    // it is set.
    io.suspend_enable = 1;
    io.suspend_duration = 0;
    return;
  }
  if (x >= 0x356 && x <= 0x35C) {
    io.suspend_enable = 1;
    // Timed suspend: 0x356 gives 32 cycles and 0x35C gives 224. round spends them in one go and
    // ends the suspend.
    io.suspend_duration = uint8_t((x - 0x355) * 32);
    return;
  }
  if (x == 0x35D) {
    io.suspend_enable = 0;
    return;
  }
  if (x == 0x35E) {
    // Clears the i flag reported in status bit 1.
    c->r.i = 0;
    return;
  }
  if (x >= 0x360 && x <= 0x37F) {
    io.vector[x & 31] = v;
    return;
  }
  if ((x >= 0x380 && x <= 0x3AF) || (x >= 0x3C0 && x <= 0x3EF)) {
    // Same three-bytes-per-register layout and mirror as the read side.
    const int o = x & 63;
    set_byte(c->r.gpr[o / 3], o % 3, v);
  }
}

// Console-side 4 KiB window: the first 3 KiB are data RAM, and the rest maps onto I/O indexes.
// Offset 0x7F4C becomes 0xF4C, which becomes index 0x34C. Only the low 12 bits of offset matter.
uint8_t cx4_cpu_read(Cx4* c, uint16_t offset) {
  if ((offset & 0xFFF) < 0xC00) return c->data_ram[offset & 0xFFF];
  return cx4_io_read(c, offset & 0x3FF);
}

void cx4_cpu_write(Cx4* c, uint16_t offset, uint8_t v) {
  // Same split as cx4_cpu_read. The data RAM index is always below 0xC00 here, so no folding is
  // needed.
  if ((offset & 0xFFF) < 0xC00) {
    c->data_ram[offset & 0xFFF] = v;
    return;
  }
  cx4_io_write(c, offset & 0x3FF, v);
}

// Maps a 6-bit offset onto indexes 0x340-0x37F, which cover the DMA and cache registers, status
// and the 32 vector bytes. Offset 0x2A reads index 0x36A, vector byte 10.
uint8_t cx4_vector_read(Cx4* c, uint16_t offset) { return cx4_io_read(c, uint16_t(0x340 + (offset & 0x3F))); }

// State block (4,337 bytes, little-endian):
//    0  program_cache[2][256] words (1,024)
// 1024  data_ram (3,072)
// 4096  registers (112): 0 pb, 2 pc, 3 n z c v i, 8 a, 12 p, 16 mul (8), 24 mdr, 28 rom_data,
//       32 ram_data, 36 mar, 40 dpr, 44 gpr[16] (4 each), 108 unused
// 4208  I/O (84): 0 lock, 1 halt, 2 irq_disable, 3 rom_config, 4 vector[32], 36 wait_rom,
//       37 wait_ram, 38 suspend_enable, 39 suspend_duration, 40 cache_enable, 41 cache_page,
//       42 cache_lock[2], 44 cache_address[2] (4 each), 52 cache_base, 56 cache_pb, 58 cache_pc,
//       60 dma_enable, 64 dma_source, 68 dma_target, 72 dma_length, 76 bus_enable,
//       77 bus_reading, 78 bus_writing, 79 bus_pending, 80 bus_address
// 4292  stack[8] (4 each)   4324 irq_line   4325 budget (8)   4333 remainder (4)
namespace {

// Offsets into the state block matching the layout above. The static_assert ties the end of the
// last field to kCx4StateSize.
constexpr size_t kRamAt = 1024;
constexpr size_t kRegsAt = 4096;
constexpr size_t kIoAt = 4208;
constexpr size_t kStackAt = 4292;
constexpr size_t kIrqAt = 4324;
constexpr size_t kBudgetAt = 4325;
constexpr size_t kRemainderAt = 4333;
static_assert(kRemainderAt + 4 == kCx4StateSize, "Cx4 state block layout");
constexpr uint32_t kMasterHz = 21477272;

// Little-endian writer: put stores the low `bytes` bytes of v starting at offset at.
struct Out {
  uint8_t* p;
  void put(size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[at + i] = uint8_t(v >> (8 * i));
  }
};
// Little-endian reader, the counterpart of Out.
struct In {
  const uint8_t* p;
  uint64_t get(size_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint64_t(p[at + i]) << (8 * i);
    return v;
  }
};

}  // namespace

// Zeroes the whole block first, so gaps and the unused register bytes are always 0. Each cache
// word takes two bytes, with page 1 starting at offset 512. last_clock, running and the data ROM
// are not saved.
void cx4_save_state(const Cx4* c, uint8_t out[kCx4StateSize]) {
  memset(out, 0, kCx4StateSize);
  Out o{out};
  for (int pg = 0; pg < 2; pg++)
    for (int i = 0; i < kCx4PageWords; i++) o.put(size_t(pg * 512 + i * 2), c->program_cache[pg][i], 2);
  memcpy(out + kRamAt, c->data_ram, kCx4DataRamSize);
  const Cx4Regs& r = c->r;
  const size_t R = kRegsAt;
  o.put(R + 0, r.pb, 2);
  o.put(R + 2, r.pc, 1);
  o.put(R + 3, r.n, 1), o.put(R + 4, r.z, 1), o.put(R + 5, r.c, 1), o.put(R + 6, r.v, 1), o.put(R + 7, r.i, 1);
  o.put(R + 8, r.a, 4);
  o.put(R + 12, r.p, 2);
  o.put(R + 16, r.mul, 8);
  o.put(R + 24, r.mdr, 4), o.put(R + 28, r.rom_data, 4), o.put(R + 32, r.ram_data, 4);
  o.put(R + 36, r.mar, 4), o.put(R + 40, r.dpr, 4);
  for (int i = 0; i < 16; i++) o.put(R + 44 + size_t(i) * 4, r.gpr[i], 4);
  const Cx4Io& io = c->io;
  const size_t I = kIoAt;
  o.put(I + 0, io.lock, 1), o.put(I + 1, io.halt, 1), o.put(I + 2, io.irq_disable, 1);
  o.put(I + 3, io.rom_config, 1);
  memcpy(out + I + 4, io.vector, 32);
  o.put(I + 36, io.wait_rom, 1), o.put(I + 37, io.wait_ram, 1);
  o.put(I + 38, io.suspend_enable, 1), o.put(I + 39, io.suspend_duration, 1);
  o.put(I + 40, io.cache_enable, 1), o.put(I + 41, io.cache_page, 1);
  o.put(I + 42, io.cache_lock[0], 1), o.put(I + 43, io.cache_lock[1], 1);
  o.put(I + 44, io.cache_address[0], 4), o.put(I + 48, io.cache_address[1], 4);
  o.put(I + 52, io.cache_base, 4), o.put(I + 56, io.cache_pb, 2), o.put(I + 58, io.cache_pc, 1);
  o.put(I + 60, io.dma_enable, 1);
  o.put(I + 64, io.dma_source, 4), o.put(I + 68, io.dma_target, 4), o.put(I + 72, io.dma_length, 2);
  o.put(I + 76, io.bus_enable, 1), o.put(I + 77, io.bus_reading, 1), o.put(I + 78, io.bus_writing, 1);
  o.put(I + 79, io.bus_pending, 1), o.put(I + 80, io.bus_address, 4);
  for (int i = 0; i < kCx4StackDepth; i++) o.put(kStackAt + size_t(i) * 4, c->stack[i], 4);
  o.put(kIrqAt, c->irq_line, 1);
  o.put(kBudgetAt, uint64_t(c->budget), 8);
  o.put(kRemainderAt, c->remainder, 4);
}

// Masks most fields back to their widths, so a damaged block cannot leave pb above 15 bits, stack
// entries above 23 bits, or one-bit flags other than 0 or 1. suspend_duration, cache_pc,
// bus_pending, dma_length and the cache addresses are taken as stored. last_clock is not restored,
// so the next catch-up measures from the clock the Cx4 last saw.
void cx4_load_state(Cx4* c, const uint8_t in[kCx4StateSize]) {
  In s{in};
  for (int pg = 0; pg < 2; pg++)
    for (int i = 0; i < kCx4PageWords; i++) c->program_cache[pg][i] = uint16_t(s.get(size_t(pg * 512 + i * 2), 2));
  memcpy(c->data_ram, in + kRamAt, kCx4DataRamSize);
  Cx4Regs& r = c->r;
  const size_t R = kRegsAt;
  r.pb = uint16_t(s.get(R, 2) & 0x7FFF);
  r.pc = uint8_t(s.get(R + 2, 1));
  r.n = in[R + 3] & 1, r.z = in[R + 4] & 1, r.c = in[R + 5] & 1, r.v = in[R + 6] & 1, r.i = in[R + 7] & 1;
  r.a = uint32_t(s.get(R + 8, 4)) & 0xFFFFFF;
  r.p = uint16_t(s.get(R + 12, 2) & 0x7FFF);
  r.mul = s.get(R + 16, 8) & 0xFFFFFFFFFFFFull;
  r.mdr = uint32_t(s.get(R + 24, 4)) & 0xFFFFFF;
  r.rom_data = uint32_t(s.get(R + 28, 4)) & 0xFFFFFF;
  r.ram_data = uint32_t(s.get(R + 32, 4)) & 0xFFFFFF;
  r.mar = uint32_t(s.get(R + 36, 4)) & 0xFFFFFF;
  r.dpr = uint32_t(s.get(R + 40, 4)) & 0xFFFFFF;
  for (int i = 0; i < 16; i++) r.gpr[i] = uint32_t(s.get(R + 44 + size_t(i) * 4, 4)) & 0xFFFFFF;
  Cx4Io& io = c->io;
  const size_t I = kIoAt;
  io.lock = in[I] & 1, io.halt = in[I + 1] & 1, io.irq_disable = in[I + 2] & 1, io.rom_config = in[I + 3] & 1;
  memcpy(io.vector, in + I + 4, 32);
  io.wait_rom = in[I + 36] & 7, io.wait_ram = in[I + 37] & 7;
  io.suspend_enable = in[I + 38] & 1, io.suspend_duration = in[I + 39];
  io.cache_enable = in[I + 40] & 1, io.cache_page = in[I + 41] & 1;
  io.cache_lock[0] = in[I + 42] & 1, io.cache_lock[1] = in[I + 43] & 1;
  io.cache_address[0] = uint32_t(s.get(I + 44, 4)), io.cache_address[1] = uint32_t(s.get(I + 48, 4));
  io.cache_base = uint32_t(s.get(I + 52, 4)) & 0xFFFFFF;
  io.cache_pb = uint16_t(s.get(I + 56, 2) & 0x7FFF);
  io.cache_pc = in[I + 58];
  io.dma_enable = in[I + 60] & 1;
  io.dma_source = uint32_t(s.get(I + 64, 4)) & 0xFFFFFF;
  io.dma_target = uint32_t(s.get(I + 68, 4)) & 0xFFFFFF;
  io.dma_length = uint16_t(s.get(I + 72, 2));
  io.bus_enable = in[I + 76] & 1, io.bus_reading = in[I + 77] & 1, io.bus_writing = in[I + 78] & 1;
  io.bus_pending = in[I + 79];
  io.bus_address = uint32_t(s.get(I + 80, 4)) & 0xFFFFFF;
  // Stack entries hold (pb << 8) | pc: 15 + 8 = 23 bits.
  for (int i = 0; i < kCx4StackDepth; i++) c->stack[i] = uint32_t(s.get(kStackAt + size_t(i) * 4, 4)) & 0x7FFFFF;
  c->irq_line = in[kIrqAt] & 1;
  const int64_t budget = int64_t(s.get(kBudgetAt, 8));
  // A damaged state must not make one catch-up run for minutes.
  // A small negative budget is an overshoot carried to the next catch-up.
  constexpr int64_t kMinBudget = -65536;
  // The budget is held to [-65536, kCx4ClockHz], which is at most one second of Cx4 cycles.
  c->budget = budget < kMinBudget ? kMinBudget : (budget > kCx4ClockHz ? kCx4ClockHz : budget);
  // Kept below one master-rate unit, so cx4_catch_up's carried fraction stays a true remainder.
  c->remainder = uint32_t(s.get(kRemainderAt, 4)) % kMasterHz;
}
