// The GSU's life cycle, the CPU's register window and memory view, the GO
// history and the state block.
#include <cstdlib>

#include "snes/coproc/gsu_internal.h"

using namespace gsu_detail;

namespace {

// Sets up the Super FX, serves the CPU's register window and its views of ROM and RAM, keeps a run
// log and saves or loads the state block. gsu_create rounds the ROM and RAM sizes down to powers
// of two so that address masks stay inside the buffers, and gsu_reset clears everything but those
// buffers and sizes. Writing the high byte of r15 through the window sets GO and opens a log
// entry, which history_close later stamps with an end time. While GO is set, SCMR bits can cut the
// CPU off from ROM and RAM. All engines share a single log ring, so their entries interleave.
struct GoHistory {
  GsuGoEntry entries[kGsuGoHistorySize];
  uint64_t count;       // entries ever written
  const Gsu* newest_by;  // the engine that opened the newest entry
};
GoHistory g_go_history;

// Returns the smallest all-ones mask covering size - 1. Example: 0x180000 gives 0x1FFFFF, so
// power_of_two_floor returns 0x100000, while an exact 0x100000 is kept.
uint32_t mask_for(uint32_t size) {
  if (!size) return 0;
  uint32_t m = 1;
  while (m < size) m <<= 1;
  return m - 1;
}

// A size that is not a power of two is cut down to one, so that masking
// never reaches past the buffer.
uint32_t power_of_two_floor(uint32_t size) {
  if (!size) return 0;
  uint32_t m = mask_for(size) + 1;
  return m == size ? size : m >> 1;
}

}  // namespace

namespace gsu_detail {

void history_open(const Gsu* g) {
  // The ring index count & (size - 1) needs kGsuGoHistorySize to be a power of two; once 4096 runs
  // are logged, each new entry overwrites the oldest.
  GsuGoEntry& e = g_go_history.entries[g_go_history.count & (kGsuGoHistorySize - 1)];
  e.start_master = g->last_clock;
  e.stop_master = 0;
  e.pc24 = (uint32_t(g->pbr) << 16) | g->r[15];
  g_go_history.count++;
  g_go_history.newest_by = g;
}

void history_close(const Gsu* g) {
  // Only the engine that opened the newest entry may close it, and only once; a positive budget is
  // taken back from last_clock, e.g. last_clock 1,000 with budget 40 records a stop at 960.
  if (!g_go_history.count || g_go_history.newest_by != g) return;
  GsuGoEntry& e = g_go_history.entries[(g_go_history.count - 1) & (kGsuGoHistorySize - 1)];
  if (e.stop_master) return;
  e.stop_master = g->budget > 0 ? g->last_clock - uint64_t(g->budget) : g->last_clock;
}

}  // namespace gsu_detail

size_t gsu_go_history(GsuGoEntry* items, size_t max) {
  uint64_t n = g_go_history.count;
  // Example: with 5,000 runs logged and max 10, runs 4,990 to 4,999 are copied from ring slots 894
  // to 903.
  if (n > uint64_t(kGsuGoHistorySize)) n = kGsuGoHistorySize;
  if (n > max) n = max;
  uint64_t first = g_go_history.count - n;
  for (uint64_t i = 0; i < n; i++) items[i] = g_go_history.entries[(first + i) & (kGsuGoHistorySize - 1)];
  return size_t(n);
}

void gsu_go_history_clear() { g_go_history = GoHistory{}; }

Gsu* gsu_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  Gsu* g = static_cast<Gsu*>(calloc(1, sizeof(Gsu)));
  if (!g) return nullptr;
  g->rom = rom;
  // Without a buffer both size and mask are 0, and the CPU helpers then return 0 or skip the write
  // instead of indexing.
  g->rom_size = rom ? power_of_two_floor(rom_size) : 0;
  g->rom_mask = g->rom_size ? g->rom_size - 1 : 0;
  g->ram = ram;
  g->ram_size = ram ? power_of_two_floor(ram_size) : 0;
  g->ram_mask = g->ram_size ? g->ram_size - 1 : 0;
  gsu_reset(g);
  return g;
}

void gsu_destroy(Gsu* g) { free(g); }

void gsu_reset(Gsu* g) {
  uint8_t* rom = g->rom;
  uint8_t* ram = g->ram;
  uint32_t rs = g->rom_size, rm = g->rom_mask, as = g->ram_size, am = g->ram_mask;
  // The buffers and sizes are saved around the memset, so a reset keeps the board attached; vcr
  // returns as 4 and both pixel-cache offsets as 0xFFFF rather than 0.
  memset(g, 0, sizeof *g);
  g->rom = rom;
  g->ram = ram;
  g->rom_size = rs;
  g->rom_mask = rm;
  g->ram_size = as;
  g->ram_mask = am;
  g->vcr = 4;
  g->pixcache[0].offset = g->pixcache[1].offset = 0xFFFF;
  g->pipeline = 0x01;
}

uint8_t gsu_read_reg(Gsu* g, uint16_t addr) {
  // The window repeats every $400 bytes, so $3400 and $3000 both map to offset 0. Offsets below
  // $20 are the 16 registers, low byte at the even address; $100-$2FF reach the 512-byte code
  // cache, rotated by cbr.
  uint16_t o = uint16_t((addr - 0x3000) & 0x3FF);
  if (o < 0x20) return uint8_t(g->r[o >> 1] >> ((o & 1) * 8));
  if (o >= 0x100 && o < 0x300) return g->cache[(o - 0x100 + g->cbr) & 0x1FF];
  switch (o) {
    case 0x30: return uint8_t(g->sfr);
    // Reading the SFR high byte returns it with the IRQ bit still set, then clears that bit and
    // the irq line.
    case 0x31: {
      uint8_t v = uint8_t(g->sfr >> 8);
      g->irq = 0;
      g->sfr &= uint16_t(~kSfrIrq);
      return v;
    }
    case 0x34: return g->pbr;
    case 0x36: return g->rombr;
    case 0x3B: return g->vcr;
    case 0x3C: return g->rambr;
    case 0x3E: return uint8_t(g->cbr);
    case 0x3F: return uint8_t(g->cbr >> 8);
    default: return 0;
  }
}

void gsu_write_reg(Gsu* g, uint16_t addr, uint8_t value) {
  uint16_t o = uint16_t((addr - 0x3000) & 0x3FF);
  if (o < 0x20) {
    uint16_t& r = g->r[o >> 1];
    r = (o & 1) ? uint16_t((r & 0x00FF) | value << 8) : uint16_t((r & 0xFF00) | value);
    // Writing either byte of r14 sets the R flag and reloads rom_wait from access_cycles.
    if ((o >> 1) == 14) {
      g->sfr |= kSfrR;
      g->rom_wait = access_cycles(g);
    }
    // Only the high byte of r15 starts a run, so r15 is complete at the start only if its low byte
    // was written first; the log entry records pbr and r15 at this moment.
    if (o == 0x1F) {
      g->sfr |= kSfrGo;
      history_open(g);
    }
    return;
  }
  if (o >= 0x100 && o < 0x300) {
    unsigned i = (o - 0x100 + g->cbr) & 0x1FF;
    g->cache[i] = value;
    if ((i & 15) == 15) g->cache_valid[i >> 4] = 1;
    return;
  }
  switch (o) {
    case 0x30: {
      bool was_running = g->sfr & kSfrGo;
      g->sfr = uint16_t((g->sfr & 0xFF00) | value);
      // Clearing GO from the CPU while a run is active rewinds cbr to 0 and invalidates the code
      // cache; a pbr write invalidates it as well.
      if (was_running && !(g->sfr & kSfrGo)) {
        g->cbr = 0;
        invalidate_cache(g);
      }
      break;
    }
    case 0x31: g->sfr = uint16_t((g->sfr & 0x00FF) | value << 8); break;
    case 0x33: g->bramr = value & 1; break;
    case 0x34:
      g->pbr = value & 0x7F;
      invalidate_cache(g);
      break;
    case 0x37: g->cfgr = value & 0xA0; break;
    case 0x38: g->scbr = value; break;
    case 0x39: g->clsr = value & 1; break;
    case 0x3A: g->scmr = value & 0x3F; break;
    default: break;
  }
}

uint8_t gsu_cpu_read_rom(const Gsu* g, uint32_t addr) {
  // While the GSU owns the ROM the CPU sees a fixed pattern; its interrupt
  // vectors then point at $0100, $0104, $0108 and $010C in work RAM.
  static constexpr uint8_t kBusyPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  // The fixed pattern applies only while GO and SCMR bit 0x10 are both set; RAM reads likewise
  // return 0 under GO with SCMR bit 0x08, while CPU RAM writes do not check GO.
  if ((g->sfr & kSfrGo) && (g->scmr & 0x10)) return kBusyPattern[addr & 15];
  return g->rom_size ? g->rom[addr & g->rom_mask] : 0;
}

uint8_t gsu_cpu_read_ram(const Gsu* g, uint32_t index) {
  if ((g->sfr & kSfrGo) && (g->scmr & 0x08)) return 0;
  return g->ram_size ? g->ram[index & g->ram_mask] : 0;
}

void gsu_cpu_write_ram(Gsu* g, uint32_t index, uint8_t value) {
  if (g->ram_size) g->ram[index & g->ram_mask] = value;
}

// State block (little-endian):
//   0  16x4  r[i] value (2), written flag (1), unused (1)
//  64  2 sfr | 66 pbr | 67 rombr | 68 rambr | 69 unused | 70 2 cbr
//  72  scbr | 73 scmr | 74 colr | 75 por | 76 bramr | 77 vcr | 78 cfgr | 79 clsr
//  80  pipeline | 81 unused | 82 2 ram_addr | 84 sreg | 85 dreg | 86 2 unused
//  88  4 rom_wait | 92 rom_data | 93 3 unused
//  96  4 ram_wait | 100 2 ram_wr_addr | 102 ram_wr_data
// 103  512 cache | 615 32 cache_valid | 647 unused
// 648  12 pixcache[0]: offset (2), bitpend, data[8], unused | 660 12 pixcache[1]
// 672  8 last_clock | 680 8 budget (signed) | 688 irq | 689 7 unused
namespace {

// Little-endian writers at absolute offsets; callers keep every offset within kGsuStateSize.
struct BlockWriter {
  uint8_t* p;
  void u8(size_t at, uint8_t v) { p[at] = v; }
  void u16(size_t at, uint16_t v) { p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8); }
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) p[at + i] = uint8_t(v >> (8 * i));
  }
  void u64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) p[at + i] = uint8_t(v >> (8 * i));
  }
};

struct BlockReader {
  const uint8_t* p;
  uint8_t u8(size_t at) const { return p[at]; }
  uint16_t u16(size_t at) const { return uint16_t(p[at] | p[at + 1] << 8); }
  uint32_t u32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(p[at + i]) << (8 * i);
    return v;
  }
  uint64_t u64(size_t at) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint64_t(p[at + i]) << (8 * i);
    return v;
  }
};

// The assertions tie these offsets to the cache sizes and the total size; the +1 is the unused
// byte at 647.
constexpr size_t kCacheAt = 103, kValidAt = 615, kPixAt = 648, kClockAt = 672, kBudgetAt = 680, kIrqAt = 688;
static_assert(kCacheAt + kGsuCacheSize == kValidAt);
static_assert(kValidAt + kGsuCacheLines + 1 == kPixAt);
static_assert(kPixAt + 2 * 12 == kClockAt);
static_assert(kIrqAt + 8 == kGsuStateSize);

}  // namespace

void gsu_save_state(const Gsu* g, uint8_t out[kGsuStateSize]) {
  // Zeroing first leaves every unused byte zero; budget is stored as its two's-complement pattern
  // and read back as signed.
  memset(out, 0, kGsuStateSize);
  BlockWriter w{out};
  for (int i = 0; i < 16; i++) {
    w.u16(size_t(i) * 4, g->r[i]);
    w.u8(size_t(i) * 4 + 2, g->written[i]);
  }
  w.u16(64, g->sfr);
  w.u8(66, g->pbr);
  w.u8(67, g->rombr);
  w.u8(68, g->rambr);
  w.u16(70, g->cbr);
  w.u8(72, g->scbr);
  w.u8(73, g->scmr);
  w.u8(74, g->colr);
  w.u8(75, g->por);
  w.u8(76, g->bramr);
  w.u8(77, g->vcr);
  w.u8(78, g->cfgr);
  w.u8(79, g->clsr);
  w.u8(80, g->pipeline);
  w.u16(82, g->ram_addr);
  w.u8(84, g->sreg);
  w.u8(85, g->dreg);
  w.u32(88, g->rom_wait);
  w.u8(92, g->rom_data);
  w.u32(96, g->ram_wait);
  w.u16(100, g->ram_wr_addr);
  w.u8(102, g->ram_wr_data);
  memcpy(out + kCacheAt, g->cache, kGsuCacheSize);
  memcpy(out + kValidAt, g->cache_valid, kGsuCacheLines);
  for (int c = 0; c < 2; c++) {
    size_t at = kPixAt + size_t(c) * 12;
    w.u16(at, g->pixcache[c].offset);
    w.u8(at + 2, g->pixcache[c].bitpend);
    memcpy(out + at + 3, g->pixcache[c].data, 8);
  }
  w.u64(kClockAt, g->last_clock);
  w.u64(kBudgetAt, uint64_t(g->budget));
  w.u8(kIrqAt, g->irq);
}

void gsu_load_state(Gsu* g, const uint8_t in[kGsuStateSize]) {
  BlockReader r{in};
  for (int i = 0; i < 16; i++) {
    g->r[i] = r.u16(size_t(i) * 4);
    g->written[i] = r.u8(size_t(i) * 4 + 2);
  }
  g->sfr = r.u16(64);
  // pbr, rombr, rambr and scmr are masked to their register widths; the other bytes are taken as
  // stored.
  g->pbr = r.u8(66) & 0x7F;
  g->rombr = r.u8(67) & 0x7F;
  g->rambr = r.u8(68) & 1;
  g->cbr = r.u16(70);
  g->scbr = r.u8(72);
  g->scmr = r.u8(73) & 0x3F;
  g->colr = r.u8(74);
  g->por = r.u8(75);
  g->bramr = r.u8(76);
  g->vcr = r.u8(77);
  g->cfgr = r.u8(78);
  g->clsr = r.u8(79);
  g->pipeline = r.u8(80);
  g->ram_addr = r.u16(82);
  // Register indices index r[]: a damaged state must not reach past it.
  g->sreg = r.u8(84) & 15;
  g->dreg = r.u8(85) & 15;
  g->rom_wait = r.u32(88);
  g->rom_data = r.u8(92);
  g->ram_wait = r.u32(96);
  g->ram_wr_addr = r.u16(100);
  g->ram_wr_data = r.u8(102);
  memcpy(g->cache, in + kCacheAt, kGsuCacheSize);
  memcpy(g->cache_valid, in + kValidAt, kGsuCacheLines);
  for (int c = 0; c < 2; c++) {
    size_t at = kPixAt + size_t(c) * 12;
    g->pixcache[c].offset = r.u16(at);
    g->pixcache[c].bitpend = r.u8(at + 2);
    memcpy(g->pixcache[c].data, in + at + 3, 8);
  }
  g->last_clock = r.u64(kClockAt);
  g->budget = int64_t(r.u64(kBudgetAt));
  // A damaged block must not leave a debt or credit the catch-up cannot
  // carry without overflowing.
  constexpr int64_t kBudgetLimit = int64_t(1) << 40;
  // Example: a stored budget of 2^41 loads as 2^40, and -2^41 loads as -2^40.
  if (g->budget > kBudgetLimit) g->budget = kBudgetLimit;
  if (g->budget < -kBudgetLimit) g->budget = -kBudgetLimit;
  g->irq = r.u8(kIrqAt);
}
