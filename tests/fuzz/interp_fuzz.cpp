// Steps random programs from random register states. Each input runs twice,
// once with byte callbacks only and once with word callbacks that accept
// every pair; the two runs must agree on every register and every byte.
// Along the way the record's own invariants must hold after every step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cpu/interp.h"

namespace {

constexpr uint32_t kMemSize = 1u << 16;  // every bank mirrors the same 64 KiB
constexpr uint32_t kMemMask = kMemSize - 1;
constexpr int kHeader = 24;
constexpr int kMaxSteps = 4000;

struct Bus {
  uint8_t mem[kMemSize];
  uint64_t word_reads, word_writes;
};

uint8_t bus_read(void* ctx, uint32_t a) { return static_cast<Bus*>(ctx)->mem[a & kMemMask]; }
void bus_write(void* ctx, uint32_t a, uint8_t v) { static_cast<Bus*>(ctx)->mem[a & kMemMask] = v; }

// The high byte of a word is the next 24-bit address, or for bank-0 words
// (direct page, stack) the next address inside bank 0.
void check_pair(uint32_t lo, uint32_t hi) {
  bool linear = hi == ((lo + 1) & 0xFFFFFF);
  bool bank0 = lo <= 0xFFFF && hi == ((lo + 1) & 0xFFFF);
  if (lo > 0xFFFFFF || !(linear || bank0)) {
    fprintf(stderr, "bad word pair lo=$%06X hi=$%06X\n", lo, hi);
    abort();
  }
}
bool bus_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  check_pair(lo, hi);
  auto* b = static_cast<Bus*>(ctx);
  b->word_reads++;
  *out = uint16_t(b->mem[lo & kMemMask] | b->mem[hi & kMemMask] << 8);
  return true;
}
bool bus_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, int rmw) {
  check_pair(lo, hi);
  if (rmw != 0 && rmw != 1) abort();
  auto* b = static_cast<Bus*>(ctx);
  b->word_writes++;
  b->mem[lo & kMemMask] = uint8_t(v);
  b->mem[hi & kMemMask] = uint8_t(v >> 8);
  return true;
}

void check_invariants(const InterpCpu& c, int cycles) {
  const uint8_t flags[] = {c.C, c.Z, c.V, c.N, c.I, c.Dflag, c.x, c.m, c.e};
  for (uint8_t f : flags)
    if (f > 1) abort();
  if (cycles < 1 || cycles > 16) abort();
  if (c.cycles != 0 && c.cycles != cycles) abort();
  if (c.e && (c.m != 1 || c.x != 1 || (c.S >> 8) != 0x01)) abort();
  if (c.x && ((c.X | c.Y) >> 8) != 0) abort();
}

void load_state(InterpCpu* c, const uint8_t* h) {
  c->A = uint16_t(h[0] | h[1] << 8);
  c->X = uint16_t(h[2] | h[3] << 8);
  c->Y = uint16_t(h[4] | h[5] << 8);
  c->S = uint16_t(h[6] | h[7] << 8);
  c->D = uint16_t(h[8] | h[9] << 8);
  c->PC = uint16_t(h[10] | h[11] << 8);
  c->PB = h[12];
  c->DB = h[13];
  c->e = h[15] & 1;
  interp_set_flags(c, h[14]);
}

struct Run {
  Bus bus;
  InterpCpu cpu;
};

// Interrupt requests come from the header: every `period` steps an NMI or
// IRQ is raised, so that entries, WAI wake-ups and RTI all get exercised.
void run(Run* r, const uint8_t* data, size_t size, bool words) {
  const uint8_t* body = data + kHeader;
  size_t body_size = size - kHeader;
  // Tile the program over the whole mirror so that every jump lands in it.
  if (body_size == 0) {
    memset(r->bus.mem, 0, kMemSize);
  } else {
    size_t filled = body_size < kMemSize ? body_size : kMemSize;
    memcpy(r->bus.mem, body, filled);
    while (filled < kMemSize) {
      size_t n = filled < kMemSize - filled ? filled : kMemSize - filled;
      memcpy(r->bus.mem + filled, r->bus.mem, n);
      filled += n;
    }
  }
  r->bus.word_reads = r->bus.word_writes = 0;
  r->cpu = interp_create(&r->bus, bus_read, bus_write);
  r->cpu.log_brk = 0;
  if (words) {
    r->cpu.read16 = bus_read16;
    r->cpu.write16 = bus_write16;
  }
  load_state(&r->cpu, data);
  int period = 1 + data[16] % 64;
  int steps = 1 + (data[17] | data[18] << 8) % kMaxSteps;
  for (int i = 0; i < steps; i++) {
    if (i % period == period - 1) {
      if (data[19] & 1) r->cpu.nmi_wanted = 1;
      if (data[19] & 2) r->cpu.irq_wanted = 1;
    }
    int cycles = interp_step(&r->cpu);
    check_invariants(r->cpu, cycles);
  }
}

bool same_state(const InterpCpu& a, const InterpCpu& b) {
  return a.A == b.A && a.X == b.X && a.Y == b.Y && a.S == b.S && a.PC == b.PC && a.D == b.D && a.PB == b.PB &&
         a.DB == b.DB && interp_pack_p(&a) == interp_pack_p(&b) && a.e == b.e && a.waiting == b.waiting &&
         a.stopped == b.stopped && a.nmi_wanted == b.nmi_wanted && a.irq_wanted == b.irq_wanted;
}

Run g_bytes;
Run g_words;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < size_t(kHeader)) return 0;
  run(&g_bytes, data, size, false);
  run(&g_words, data, size, true);
  if (!same_state(g_bytes.cpu, g_words.cpu)) {
    fprintf(stderr, "byte and word paths disagree: PC $%02X:%04X vs $%02X:%04X, A $%04X vs $%04X\n",
            g_bytes.cpu.PB, g_bytes.cpu.PC, g_words.cpu.PB, g_words.cpu.PC, g_bytes.cpu.A, g_words.cpu.A);
    abort();
  }
  if (memcmp(g_bytes.bus.mem, g_words.bus.mem, kMemSize) != 0) {
    fprintf(stderr, "byte and word paths left different memory\n");
    abort();
  }
  return 0;
}
