// The bridge's bus callbacks (access timing, progress counters, audio
// flushes around the APU ports) and its switches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge_internal.h"
#include "runtime/runtime_hooks.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/io_regs.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "platform/switches.h"

BridgeState g_bridge;
BridgeSwitches g_bridge_switches;

namespace {

// A CPU write reached an APU port: let the unit see it at the guest time.
void port_sync_locked() {
  apu_audio_lock();
  apu_port_sync();
  apu_audio_unlock();
}


// Only system banks (bank bit 6 clear) count, at offsets $2140-$217F, which covers the APU ports
// and their mirrors.
inline bool apu_port(uint8_t bank, uint16_t off) { return !(bank & 0x40) && off >= 0x2140 && off < 0x2180; }

// Reads that can change without a CPU write.
inline bool volatile_address(uint8_t bank, uint16_t off) {
  // In banks with bit 6 set, only an S-DD1 cart makes reads volatile, at any offset. Elsewhere the
  // volatile ranges are low work RAM, $2134-$217F, $3000-$32FF, $4016, $4017 and $4212.
  if (bank & 0x40) return g_cart.type == CART_SDD1;
  return off < 0x2000 || (off >= 0x2134 && off < 0x2180) || (off >= 0x3000 && off < 0x3300) || off == 0x4016 ||
         off == 0x4017 || off == 0x4212;
}

inline void note_volatile(uint32_t addr, uint8_t value) {
  g_bridge.volatile_reads++;
  // The slot index XORs the three address bytes and keeps the low six bits. For example, $7E0012
  // gives 0x12 ^ 0x00 ^ 0x7E = 0x6C, and 0x6C & 63 = slot 44.
  BridgeReadCacheEntry& e = g_bridge.read_cache[(addr ^ addr >> 8 ^ addr >> 16) & (kBridgeReadCacheEntries - 1)];
  // A slot that held another address counts as a new value: better to see
  // progress that was not there than to miss progress that was.
  if (!e.valid || e.addr != addr || e.value != value) g_bridge.changed_reads++;
  // Every read overwrites its slot. Two addresses that share a slot therefore count as changed on
  // each alternating read.
  e = {addr, value, 1};
}

// This does nothing unless bus_counting is nonzero. Otherwise each access adds one transfer and
// its access_cycles to the per-instruction totals.
inline void count_access(uint32_t addr) {
  if (g_bridge.bus_counting) {
    g_bridge.bus_xfers++;
    g_bridge.bus_master += uint32_t(access_cycles(addr));
  }
}

// bus_read only gets here for reads that were not served by the ROM cache or low work RAM.
inline void note_io_read(uint8_t bank, uint16_t off) {
  if (!(bank & 0x40) && off >= 0x2000 && off < 0x8000) g_bridge.io_reads++;
}

// Parses "lo-hi" in hex: "8000-80FF" gives lo 0x8000 and hi 0x80FF. It returns false for a missing
// or empty value, or when the first number is not followed by '-'.
bool parse_hex_range(const char* v, uint32_t* lo, uint32_t* hi) {
  if (!v || !v[0]) return false;
  char* end = nullptr;
  unsigned long a = strtoul(v, &end, 16);
  if (!end || *end != '-') return false;
  unsigned long b = strtoul(end + 1, nullptr, 16);
  *lo = uint32_t(a);
  *hi = uint32_t(b);
  return true;
}

// An absent switch is off. Any value is on unless its first character is '0'.
bool switch_on(const char* v) {
  return v && v[0] != '0';
}

// Keeps at most 256 targets and drops the rest silently. Masking to 23 bits makes both bit-23
// mirrors of an address compare equal.
void add_interp_target(uint32_t a) {
  BridgeSwitches& s = g_bridge_switches;
  if (s.interp_target_count < int(sizeof s.interp_targets / sizeof s.interp_targets[0]))
    s.interp_targets[s.interp_target_count++] = a & 0x7FFFFF;
}

}  // namespace

// Zeroes every switch, then sets the four nonzero defaults: read, the 2,000,000 step cap, bouncing
// on, and a flush threshold of 1024.
void bridge_switches_defaults() {
  BridgeSwitches& s = g_bridge_switches;
  memset(&s, 0, sizeof s);
  s.read = true;
  s.step_cap = 2000000;
  s.lle_bounce = true;
  s.apu_flush_thresh = 1024;
}

void bridge_switches_read() {
  // Starting from the defaults means a second call discards earlier settings, including the interp
  // targets.
  bridge_switches_defaults();
  BridgeSwitches& s = g_bridge_switches;
  const Switches& env = process_switches();
  if (const char* v = env.interp_step_cap) {
    long long n = atoll(v);
    // The step cap is clamped to at least 1000. "500" gives 1000, and text that is not a number
    // reads as 0 and also gives 1000.
    s.step_cap = n < 1000 ? 1000 : uint64_t(n);
  }
  s.no_d9ff = switch_on(env.no_d9ff);
  s.no_pollgate = switch_on(env.no_pollgate);
  if (const char* v = env.lle_bounce) s.lle_bounce = v[0] != '0';
  if (const char* v = env.lle_interp_target; v && v[0]) add_interp_target(uint32_t(strtoul(v, nullptr, 16)));
  if (const char* path = env.lle_interp_target_file; path && path[0]) {
    if (FILE* f = fopen(path, "r")) {
      char line[128];
      while (fgets(line, sizeof line, f)) {
        char* end = nullptr;
        unsigned long a = strtoul(line, &end, 16);
        // Lines that do not start with a hex number are skipped, and any text after the number is
        // ignored.
        if (end != line) add_interp_target(uint32_t(a));
      }
      fclose(f);
    }
  }
  // The single target and the file's targets land unordered, but the target list must be
  // ascending.
  std::sort(s.interp_targets, s.interp_targets + s.interp_target_count);
  if (const char* v = env.lle_apu_flush_thresh; v && v[0]) {
    long long n = atoll(v);
    s.apu_flush_thresh = n < 0 ? 0 : n;
  }
  s.wlog_state = env.wlog_state != nullptr;
  s.trap_badpb = env.trap_badpb != nullptr;
  s.trap_yield = parse_hex_range(env.trap_yield, &s.trap_yield_lo, &s.trap_yield_hi);
  s.deadline_diag = env.deadline_diag != nullptr;
  s.interp_trace = env.interp_trace != nullptr;
  s.step_logs = s.interp_trace;
  s.xce_trace = env.xce_trace != nullptr;
  s.dtrace = env.interp_dtrace != nullptr;
  if (const char* v = env.interp_pctrace) s.pctrace = strtoull(v, nullptr, 10);
}

// The flush is called only when cycles are pending; the count is cleared either way.
void bridge_flush_apu(CpuState* cpu) {
  if (g_bridge.apu_pending) apu_flush_pending(cpu, &g_bridge.apu_pending);
  g_bridge.apu_pending = 0;
}

namespace bridge_detail {

RomCacheEntry g_rom_cache[kRomCachePages];
uint64_t g_sched_horizon = 0;

void sched_catch_up() {
  Snes* s = &g_snes;
  if (s->cycles < g_cpu.master_clock) snes_catch_up(s, g_cpu.master_clock);
  uint32_t c = s->hpos;
  uint32_t d = kMasterPerLine - c;
  if (s->vpos < 225 && c < 1024) d = 1024 - c;
  if (!g_irq_checks_off && (s->h_irq_enabled || s->v_irq_enabled)) {
    uint32_t f = cycles_to_irq(s);
    // No distance (raised, at the point, out of range): stay exact.
    d = f == 0 ? 0 : (f < d ? f : d);
  }
  // If the scheduler is still behind the CPU after catching up, the horizon is 0.
  g_sched_horizon = s->cycles < g_cpu.master_clock ? 0 : s->cycles + d;
}

// Returns 256 contiguous ROM bytes, or null when the cart is not LoROM/HiROM or the page is in
// work RAM banks or below $8000 in system banks. Null also comes back when SRAM maps to either
// end, or when the end bytes are not 255 apart in the image.
const uint8_t* rom_page(uint32_t page) {
  uint8_t bank = uint8_t(page >> 16);
  uint16_t off = uint16_t(page);
  if (g_cart.type != CART_LOROM && g_cart.type != CART_HIROM) return nullptr;
  if (bank == 0x7E || bank == 0x7F) return nullptr;
  if (!(bank & 0x40) && off < 0x8000) return nullptr;
  if (cpu_sram_index(bank, off) >= 0 || cpu_sram_index(bank, uint16_t(off + 0xFF)) >= 0) return nullptr;
  const uint8_t* first = cart_rom_pointer(&g_cart, bank, off);
  const uint8_t* last = cart_rom_pointer(&g_cart, bank, uint16_t(off + 0xFF));
  if (!first || last != first + 0xFF) return nullptr;
  return first;
}

// Every entry gets key 0xFFFFFFFF and no page pointer.
void rom_cache_clear() {
  for (RomCacheEntry& e : g_rom_cache) e = {0xFFFFFFFFu, nullptr};
}

// The order is: timing, the ROM-cache fast path, the low-RAM fast path, the I/O count, scheduler
// catch-up for $2000-$5FFF, an audio flush before port reads, then the ordinary read.
uint8_t bus_read(void*, uint32_t addr) {
  count_access(addr);
  if (const uint8_t* p = rom_cache_lookup(addr)) {
    // What cpu_read8 does for plain ROM, without the decode.
    g_cart.last_address = addr & 0xFFFFFF;
    return g_cpu.open_bus = *p;
  }
  uint8_t bank = uint8_t(addr >> 16);
  uint16_t off = uint16_t(addr);
  if (!(bank & 0x40) && off < 0x2000) {
    // Low work RAM, as cpu_read8 reads it; volatile by definition.
    g_cart.last_address = addr & 0xFFFFFF;
    uint8_t v = g_cpu.open_bus = g_cpu.wram[off];
    note_volatile(addr & 0xFFFFFF, v);
    return v;
  }
  note_io_read(bank, off);
  if (!(bank & 0x40) && off >= 0x2000 && off < 0x6000) {
    sched_catch_up();
    g_sched_horizon = 0;
  }
  // Pending audio cycles are handed over first, so the port read sees the unit at the current
  // time.
  if (apu_port(bank, off)) bridge_flush_apu(&g_cpu);
  uint8_t v = cpu_read8(&g_cpu, bank, off);
  if (volatile_address(bank, off)) note_volatile(addr & 0xFFFFFF, v);
  return v;
}

void bus_write(void*, uint32_t addr, uint8_t value) {
  uint8_t bank = uint8_t(addr >> 16);
  uint16_t off = uint16_t(addr);
  count_access(addr);
  g_bridge.write_count++;
  if (!(bank & 0x40) && off >= 0x2000 && off < 0x6000) {
    sched_catch_up();
    g_sched_horizon = 0;
  }
  // The flush comes before the write and the locked sync after it, so the unit sees the new port
  // value at the right time.
  if (apu_port(bank, off)) {
    bridge_flush_apu(&g_cpu);
    cpu_write8(&g_cpu, bank, off, value);
    port_sync_locked();
    return;
  }
  cpu_write8(&g_cpu, bank, off, value);
}

namespace {
// Only adjacent pairs whose low byte lies in system-bank $2000-$5FFE qualify, which keeps the high
// byte at or below $5FFF. A false return means the pair was not handled.
inline bool io_pair(uint32_t lo, uint32_t hi) {
  uint8_t bank = uint8_t(lo >> 16);
  uint16_t off = uint16_t(lo);
  return hi == lo + 1 && !(bank & 0x40) && off >= 0x2000 && off <= 0x5FFE;
}
}  // namespace

bool bus_read16(void*, uint32_t lo, uint32_t hi, uint16_t* out) {
  if (!io_pair(lo, hi)) return false;
  uint8_t bank = uint8_t(lo >> 16);
  uint16_t off = uint16_t(lo);
  count_access(lo);
  count_access(hi);
  g_bridge.io_reads += 2;
  sched_catch_up();
  g_sched_horizon = 0;
  if (apu_port(bank, off) || apu_port(bank, uint16_t(off + 1))) bridge_flush_apu(&g_cpu);
  uint16_t v = cpu_read16(&g_cpu, bank, off);
  // Each byte is checked for volatility and cached on its own address.
  if (volatile_address(bank, off)) note_volatile(lo & 0xFFFFFF, uint8_t(v));
  if (volatile_address(bank, uint16_t(off + 1))) note_volatile(hi & 0xFFFFFF, uint8_t(v >> 8));
  *out = v;
  return true;
}

bool bus_write16(void*, uint32_t lo, uint32_t hi, uint16_t value, int rmw) {
  // Read-modify-write stores go high byte first; two byte writes keep that.
  if (rmw || !io_pair(lo, hi)) return false;
  uint8_t bank = uint8_t(lo >> 16);
  uint16_t off = uint16_t(lo);
  count_access(lo);
  count_access(hi);
  g_bridge.write_count += 2;
  sched_catch_up();
  g_sched_horizon = 0;
  bool port = apu_port(bank, off) || apu_port(bank, uint16_t(off + 1));
  if (port) bridge_flush_apu(&g_cpu);
  cpu_write16(&g_cpu, bank, off, value);
  // The sync runs only when either byte hit an APU port.
  if (port) port_sync_locked();
  return true;
}

}  // namespace bridge_detail
