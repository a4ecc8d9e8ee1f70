// The SA-1 engine: creation, reset, the run loop against the console's
// clock and the state block.
#include "snes/coproc/sa1.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, cpu_irq_req) == 14);
static_assert(offsetof(Sa1Regs, snv) == 22 && offsetof(Sa1Regs, htime) == 30);
static_assert(offsetof(Sa1Regs, bank_remap) == 34 && offsetof(Sa1Regs, bmaps) == 42);
static_assert(offsetof(Sa1Regs, dma_enable) == 50 && offsetof(Sa1Regs, conv_end) == 56);
static_assert(offsetof(Sa1Regs, sda) == 60 && offsetof(Sa1Regs, dtc) == 68 && offsetof(Sa1Regs, brf) == 71);
static_assert(offsetof(Sa1Regs, math_accumulate) == 87 && offsetof(Sa1Regs, ma) == 90);
static_assert(offsetof(Sa1Regs, mr) == 96 && offsetof(Sa1Regs, overflow) == 104);
static_assert(offsetof(Sa1Regs, vda) == 108 && offsetof(Sa1Regs, cpu_irq_pending) == 112);
static_assert(offsetof(Sa1Regs, sa1_cpu_pending) == 114 && offsetof(Sa1Regs, latch_h) == 118);
// The register block goes into the state as it lies in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Interrupt requests for the next step. A pending NMI is entered once per
// request; the handler clears it through CIC. IRQs are a level: the
// processor takes one whenever it can while any enabled source is pending.
void offer_interrupts(Sa1* s) {
  Sa1Regs& r = s->r;
  InterpCpu& c = s->cpu;
  if (r.cie_nmi && r.sa1_nmi_pending && !r.nmi_delivered) {
    c.nmi_wanted = 1;
    r.nmi_delivered = 1;
    s->vector_source = 1;
    return;
  }
  bool irq = (r.cie_timer && r.sa1_timer_pending) || (r.cie_dma && r.sa1_dma_pending) ||
             (r.cie_cpu && r.sa1_cpu_pending);
  c.irq_wanted = irq;
  if (irq && !c.I) s->vector_source = 2;
}

// Little-endian field writer and reader over the state block.
struct Cursor {
  uint8_t* out;
  const uint8_t* in;
  size_t at;
  void put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out[at++] = uint8_t(v >> (8 * i));
  }
  uint64_t get(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint64_t(in[at++]) << (8 * i);
    return v;
  }
};

}  // namespace

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  Sa1* s = static_cast<Sa1*>(calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom_size;
  s->bwram = bwram_size ? bwram : nullptr;
  s->bwram_size = bwram ? bwram_size : 0;
  s->cpu = interp_create(s, sa1_bus_read, sa1_bus_write);
  sa1_reset(s);
  return s;
}

void sa1_destroy(Sa1* s) { free(s); }

void sa1_reset(Sa1* s) {
  memset(&s->r, 0, sizeof s->r);
  memset(s->iram, 0, sizeof s->iram);
  s->open_bus = 0xFF;
  interp_reset(&s->cpu);
  s->cpu.log_brk = 0;
  Sa1Regs& r = s->r;
  r.reset_hold = 1;
  for (int i = 0; i < 4; i++) r.bank[i] = uint8_t(i);
  r.bwpa = 15;
  r.vb_bits = 16;
  s->clock = s->steps = 0;
  s->hcnt = 0;
  s->penalty = s->cpu_address = 0;
  s->open_bus = 0xFF;
}

void sa1_set_cpu_address(Sa1* s, uint32_t address) { s->cpu_address = address & 0xFFFFFF; }

Sa1InstructionHook g_sa1_instruction_hook = nullptr;

void sa1_run(Sa1* s, uint64_t target) {
  // The interpreter's process-wide totals and current address belong to the
  // console CPU: its reports and write observers must not see the SA-1.
  const uint32_t console_pc = interp_current_pc;
  const uint64_t steps = g_interp_stats.steps, instructions = g_interp_stats.instructions;
  const uint64_t cycles = g_interp_stats.cycles;
  while (s->clock < target) {
    if (s->r.reset_hold || s->r.ready_wait) {
      // Held: time passes in SA-1 cycles (2 master cycles) and nothing
      // else happens, so the whole stretch is counted at once.
      uint64_t owed = target - s->clock;
      owed += owed & 1;
      if (owed > (uint64_t(1) << 30)) owed = uint64_t(1) << 30;
      s->clock += owed;
      sa1_timer_advance(s, uint32_t(owed));
      continue;
    }
    s->vector_source = 0;
    offer_interrupts(s);
    s->penalty = 0;
    const uint32_t at = uint32_t(s->cpu.PB) << 16 | s->cpu.PC;
    const uint8_t mx = uint8_t(s->cpu.m * 2 + s->cpu.x), e = s->cpu.e;
    int n = interp_step_plain(&s->cpu);
    if (n < 1) n = 1;
    if (g_sa1_instruction_hook) g_sa1_instruction_hook(at, mx, e, uint32_t(n));
    uint32_t spent = (uint32_t(n) + s->penalty) * 2;
    s->clock += spent;
    sa1_timer_advance(s, spent);
    s->steps++;
    s->vector_source = 0;
  }
  interp_current_pc = console_pc;
  g_interp_stats.steps = steps;
  g_interp_stats.instructions = instructions;
  g_interp_stats.cycles = cycles;
}

void sa1_save_state(const Sa1* s, uint8_t out[kSa1StateSize]) {
  Cursor o{out, nullptr, 0};
  const InterpCpu& c = s->cpu;
  for (uint16_t v : {c.A, c.X, c.Y, c.S, c.PC, c.D}) o.put(v, 2);
  for (uint8_t v : {c.PB, c.DB, c.m, c.x, c.e, c.N, c.V, c.Z, c.C, c.I, c.Dflag, c.irq_wanted, c.nmi_wanted,
                    c.waiting, c.stopped, c.log_brk})
    o.put(v, 1);
  memcpy(out + o.at, &s->r, kSa1RegBlockSize);
  o.at += kSa1RegBlockSize;
  memcpy(out + o.at, s->iram, kSa1IramSize);
  o.at += kSa1IramSize;
  o.put(s->clock, 8);
  o.put(s->steps, 8);
  o.put(s->hcnt, 4);
  o.put(s->vcnt, 2);
  o.put(s->conv_line, 1);
  o.put(s->conv1_active, 1);
  o.put(s->open_bus, 1);
  o.put(s->vector_source, 1);
  o.put(s->penalty, 4);
  o.put(s->cpu_address, 4);
}

void sa1_load_state(Sa1* s, const uint8_t in[kSa1StateSize]) {
  Cursor i{nullptr, in, 0};
  InterpCpu& c = s->cpu;
  for (uint16_t* v : {&c.A, &c.X, &c.Y, &c.S, &c.PC, &c.D}) *v = uint16_t(i.get(2));
  for (uint8_t* v : {&c.PB, &c.DB, &c.m, &c.x, &c.e, &c.N, &c.V, &c.Z, &c.C, &c.I, &c.Dflag, &c.irq_wanted,
                     &c.nmi_wanted, &c.waiting, &c.stopped, &c.log_brk})
    *v = uint8_t(i.get(1) & 1);
  memcpy(&s->r, in + i.at, kSa1RegBlockSize);
  i.at += kSa1RegBlockSize;
  memcpy(s->iram, in + i.at, kSa1IramSize);
  i.at += kSa1IramSize;
  s->clock = i.get(8);
  s->steps = i.get(8);
  s->hcnt = uint32_t(i.get(4));
  s->vcnt = uint16_t(i.get(2));
  s->conv_line = uint8_t(i.get(1) & 15);
  s->conv1_active = uint8_t(i.get(1) & 1);
  s->open_bus = uint8_t(i.get(1));
  s->vector_source = uint8_t(i.get(1));
  s->penalty = uint32_t(i.get(4));
  s->cpu_address = uint32_t(i.get(4)) & 0xFFFFFF;
  // Values a damaged block could hold that would index past a table.
  Sa1Regs& r = s->r;
  for (uint8_t& b : r.bank) b &= 7;
  for (uint8_t& b : r.bank_remap) b &= 1;
  r.bwpa &= 15;
  r.conv_width = r.conv_width > 5 ? 5 : r.conv_width;
  r.conv_depth = r.conv_depth > 2 ? 2 : r.conv_depth;
  if (r.vb_bits == 0 || r.vb_bits > 16) r.vb_bits = 16;
  r.vb_shift &= 7;
  r.bmaps &= 0x1F;
  r.bmap &= 0x7F;
  if (s->vector_source > 2) s->vector_source = 0;
}
