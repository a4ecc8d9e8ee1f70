// The step contract on hand-built states: cycle model, WAI/STP, interrupt
// order, word-access order and pairing, BRK reporting, flag loading and the
// statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "tests/support/env_switches.h"

namespace {

// One bus access as the log records it. The defaulted equality lets a test compare a whole
// sequence of writes, values included, against an expected vector.
struct Access {
  uint32_t addr;
  uint8_t value;
  bool write;
  bool operator==(const Access&) const = default;
};

// Flat 16 MiB with an access log and optional word callbacks.
struct Machine {
  // 1 << 24 bytes cover every 24-bit address, so the byte callbacks can index it directly once
  // they mask the address to 24 bits.
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
  std::vector<Access> log;
  // When false, accesses still reach memory but leave no log entry. Tests switch it on just before
  // the step they inspect, so setup and earlier steps stay out of the log.
  bool logging = false;
  // The return value of both word callbacks. False declines the pair, and the tests expect the
  // interpreter to fall back to byte accesses. True means the callback has done the access itself.
  bool accept16 = false;
  // Each offer made to read16 or write16 is recorded here whether it is accepted or not, so tests
  // can check which lo/hi addresses the interpreter paired.
  struct Pair {
    uint32_t lo, hi;
    uint16_t value;
    int rmw;  // -1 for reads
  };
  // Appended in call order. For a read-modify-write the read half comes first, which the word
  // tests reach with front() and the final write with back().
  std::vector<Pair> pairs;
  InterpCpu cpu;

  Machine() {
    // The Machine itself is the callback context; the static read and write cast it back to reach
    // mem and the log.
    cpu = interp_create(this, read, write);
    // Left off so that each BRK test decides for itself whether stderr reporting happens; the
    // native BRK test relies on this default being silent.
    cpu.log_brk = 0;
  }
  static uint8_t read(void* ctx, uint32_t a) {
    auto* m = static_cast<Machine*>(ctx);
    // Masking to 24 bits keeps any address the interpreter passes inside the 16 MiB vector.
    uint8_t v = m->mem[a & 0xFFFFFF];
    if (m->logging) m->log.push_back({a, v, false});
    return v;
  }
  static void write(void* ctx, uint32_t a, uint8_t v) {
    auto* m = static_cast<Machine*>(ctx);
    m->mem[a & 0xFFFFFF] = v;
    if (m->logging) m->log.push_back({a, v, true});
  }
  // The value is built little-endian from the two given addresses and logged before the accept
  // decision, so even a declined read leaves its pair in the log.
  static bool read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
    auto* m = static_cast<Machine*>(ctx);
    *out = uint16_t(m->mem[lo] | m->mem[hi] << 8);
    m->pairs.push_back({lo, hi, *out, -1});
    return m->accept16;
  }
  static bool write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, int rmw) {
    auto* m = static_cast<Machine*>(ctx);
    m->pairs.push_back({lo, hi, v, rmw});
    // A declined write leaves memory untouched, so the byte path that follows performs the real
    // store and appears in the access log.
    if (!m->accept16) return false;
    m->mem[lo] = uint8_t(v);
    m->mem[hi] = uint8_t(v >> 8);
    return true;
  }
  // Installs both word callbacks together; accept picks whether they take the access or decline
  // it, which gives the three modes of the word tests.
  void use_word_callbacks(bool accept) {
    cpu.read16 = read16;
    cpu.write16 = write16;
    accept16 = accept;
  }
  // Native mode, 8-bit registers, PC = $00:8000 holding `code`.
  void load(std::initializer_list<uint8_t> code, uint32_t at = 0x008000) {
    uint32_t a = at;
    for (uint8_t b : code) mem[a++] = b;
    cpu.PB = uint8_t(at >> 16);
    cpu.PC = uint16_t(at);
    cpu.e = 0;
    // Puts the native stack in page $1F, well clear of page 1; the native BRK test reads its
    // four-byte frame downward from $1FF0.
    cpu.S = 0x1FF0;
    // $34 sets m, x and I. Going through interp_set_flags rather than writing bits applies the
    // width rules, so X and Y are cut to 8 bits.
    interp_set_flags(&cpu, 0x34);
  }
  // Stores a 16-bit vector little-endian in bank 0. The tests put NMI handlers at $FFEA and IRQ
  // handlers at $FFEE.
  void vector(uint16_t at, uint16_t target) {
    mem[at] = uint8_t(target);
    mem[at + 1u] = uint8_t(target >> 8);
  }
  // Addresses of the logged writes, in order and without values; the word tests compare only this
  // order.
  std::vector<uint32_t> writes() const {
    std::vector<uint32_t> out;
    for (const Access& a : log)
      if (a.write) out.push_back(a.addr);
    return out;
  }
};

// ---- Cycle model ------------------------------------------------------------------

struct CycleCase {
  const char* what;
  std::vector<uint8_t> code;
  // Emulation flag and register widths; the test merges m and x into the P byte given to
  // interp_set_flags.
  uint8_t e, m, x;
  // Direct page register; the table shows that a nonzero low byte adds one cycle to direct-page
  // modes, while a high byte alone does not.
  uint16_t d;
  uint16_t index;  // X and Y
  uint8_t flags;   // N V D I Z C bits of P
  int cycles;
};

// Base table plus penalties, including where we depart from the datasheet:
// branches never pay for a page crossing, RTI always costs 7, COP always 8,
// interrupt entries 8, block moves 7 per byte.
const CycleCase kCycleCases[] = {
    {"LDA # 8-bit", {0xA9, 0x01}, 0, 1, 1, 0, 0, 0, 2},
    {"LDA # 16-bit", {0xA9, 0x01, 0x02}, 0, 0, 1, 0, 0, 0, 3},
    {"LDA dp", {0xA5, 0x10}, 0, 1, 1, 0, 0, 0, 3},
    {"LDA dp, D low byte set", {0xA5, 0x10}, 0, 1, 1, 0x0001, 0, 0, 4},
    {"LDA dp 16-bit, D low byte set", {0xA5, 0x10}, 0, 0, 1, 0x0001, 0, 0, 5},
    {"LDA dp, D high byte only", {0xA5, 0x10}, 0, 1, 1, 0x0100, 0, 0, 3},
    {"LDA abs,X same page", {0xBD, 0x00, 0x10}, 0, 1, 1, 0, 0x01, 0, 4},
    {"LDA abs,X page crossed", {0xBD, 0xFF, 0x10}, 0, 1, 1, 0, 0x01, 0, 5},
    {"LDA abs,X 16-bit index", {0xBD, 0x00, 0x10}, 0, 1, 0, 0, 0x01, 0, 5},
    {"LDA abs,Y page crossed, 16-bit A", {0xB9, 0xFF, 0x10}, 0, 0, 1, 0, 0x01, 0, 6},
    {"STA abs,X page crossed", {0x9D, 0xFF, 0x10}, 0, 1, 1, 0, 0x01, 0, 5},
    {"LDA (dp),Y page crossed", {0xB1, 0x10}, 0, 1, 1, 0, 0x01, 0, 6},
    {"STA (dp),Y page crossed", {0x91, 0x10}, 0, 1, 1, 0, 0x01, 0, 6},
    {"LDA [dp],Y page crossed", {0xB7, 0x10}, 0, 1, 1, 0, 0x01, 0, 6},
    {"LDA long,X", {0xBF, 0xFF, 0x10, 0x00}, 0, 1, 1, 0, 0x01, 0, 5},
    {"LDA (sr,S),Y 16-bit", {0xB3, 0x01}, 0, 0, 1, 0, 0x01, 0, 8},
    {"ADC (dp,X) 16-bit, D low byte set", {0x61, 0x10}, 0, 0, 1, 0x0001, 0, 0, 8},
    {"BIT abs,X 16-bit, page crossed", {0x3C, 0xFF, 0x10}, 0, 0, 1, 0, 0x01, 0, 6},
    {"STZ abs 16-bit", {0x9C, 0x00, 0x10}, 0, 0, 1, 0, 0, 0, 5},
    {"ASL dp", {0x06, 0x10}, 0, 1, 1, 0, 0, 0, 5},
    {"ASL dp 16-bit", {0x06, 0x10}, 0, 0, 1, 0, 0, 0, 7},
    {"ASL dp 16-bit, D low byte set", {0x06, 0x10}, 0, 0, 1, 0x0001, 0, 0, 8},
    {"INC abs,X 16-bit", {0xFE, 0xFF, 0x10}, 0, 0, 1, 0, 0x01, 0, 9},
    {"TSB dp 16-bit", {0x04, 0x10}, 0, 0, 1, 0, 0, 0, 7},
    {"ASL A 16-bit", {0x0A}, 0, 0, 1, 0, 0, 0, 2},
    {"LDX # 16-bit", {0xA2, 0x01, 0x02}, 0, 1, 0, 0, 0, 0, 3},
    {"LDY abs 16-bit", {0xAC, 0x00, 0x10}, 0, 1, 0, 0, 0, 0, 5},
    {"CPX abs 16-bit", {0xEC, 0x00, 0x10}, 0, 1, 0, 0, 0, 0, 5},
    {"LDX abs,Y 16-bit index", {0xBE, 0x00, 0x10}, 0, 1, 0, 0, 0x01, 0, 6},
    {"STX dp 16-bit, D low byte set", {0x86, 0x10}, 0, 1, 0, 0x0001, 0, 0, 5},
    {"PHA 16-bit", {0x48}, 0, 0, 1, 0, 0, 0, 4},
    {"PLA 16-bit", {0x68}, 0, 0, 1, 0, 0, 0, 5},
    {"PHX 16-bit", {0xDA}, 0, 1, 0, 0, 0, 0, 4},
    {"PLY 16-bit", {0x7A}, 0, 1, 0, 0, 0, 0, 5},
    {"PHP", {0x08}, 0, 1, 1, 0, 0, 0, 3},
    {"PLP", {0x28}, 0, 1, 1, 0, 0, 0, 4},
    {"PHD", {0x0B}, 0, 1, 1, 0, 0, 0, 4},
    {"PEI, D low byte set", {0xD4, 0x10}, 0, 1, 1, 0x0001, 0, 0, 7},
    {"PEA", {0xF4, 0x00, 0x10}, 0, 1, 1, 0, 0, 0, 5},
    {"BNE not taken", {0xD0, 0x10}, 0, 1, 1, 0, 0, 0x02, 2},
    {"BNE taken", {0xD0, 0x10}, 0, 1, 1, 0, 0, 0x00, 3},
    {"BNE taken across a page, emulation mode", {0xD0, 0x7F}, 1, 1, 1, 0, 0, 0x00, 3},
    {"BRA", {0x80, 0x10}, 0, 1, 1, 0, 0, 0, 3},
    {"BRL", {0x82, 0x10, 0x00}, 0, 1, 1, 0, 0, 0, 4},
    {"JMP abs", {0x4C, 0x00, 0x90}, 0, 1, 1, 0, 0, 0, 3},
    {"JSR abs", {0x20, 0x00, 0x90}, 0, 1, 1, 0, 0, 0, 6},
    {"JSL", {0x22, 0x00, 0x90, 0x00}, 0, 1, 1, 0, 0, 0, 8},
    {"JSR (abs,X)", {0xFC, 0x00, 0x90}, 0, 1, 1, 0, 0, 0, 8},
    {"RTS", {0x60}, 0, 1, 1, 0, 0, 0, 6},
    {"RTL", {0x6B}, 0, 1, 1, 0, 0, 0, 6},
    {"RTI native", {0x40}, 0, 1, 1, 0, 0, 0, 7},
    {"RTI emulation", {0x40}, 1, 1, 1, 0, 0, 0, 7},
    {"BRK native", {0x00, 0x00}, 0, 1, 1, 0, 0, 0, 8},
    {"BRK emulation", {0x00, 0x00}, 1, 1, 1, 0, 0, 0, 7},
    {"COP native", {0x02, 0x00}, 0, 1, 1, 0, 0, 0, 8},
    {"COP emulation", {0x02, 0x00}, 1, 1, 1, 0, 0, 0, 8},
    {"MVN one byte", {0x54, 0x01, 0x02}, 0, 1, 1, 0, 0, 0, 7},
    {"MVP 16-bit registers", {0x44, 0x01, 0x02}, 0, 0, 0, 0, 0, 0, 7},
    {"WAI", {0xCB}, 0, 1, 1, 0, 0, 0, 3},
    {"STP", {0xDB}, 0, 1, 1, 0, 0, 0, 3},
    {"WDM", {0x42, 0x00}, 0, 1, 1, 0, 0, 0, 2},
    {"XBA", {0xEB}, 0, 1, 1, 0, 0, 0, 3},
    {"XCE", {0xFB}, 0, 1, 1, 0, 0, 0, 2},
    {"REP", {0xC2, 0x00}, 0, 1, 1, 0, 0, 0, 3},
    {"NOP", {0xEA}, 0, 1, 1, 0, 0, 0, 2},
};

TEST(InterpCycles, BaseTablePlusPenalties) {
  Machine m;
  // (dp) pointer at $10 = $10FF so that +Y crosses a page.
  m.mem[0x10] = 0xFF;
  m.mem[0x11] = 0x10;
  m.mem[0x12] = 0x00;
  // A single Machine serves every case, so each register a case depends on is set again before its
  // step; otherwise stack pushes and branches from earlier cases would leak into later ones.
  for (const CycleCase& c : kCycleCases) {
    SCOPED_TRACE(c.what);
    m.cpu.e = c.e;
    // Emulation mode keeps the stack in page 1, so S is chosen per mode.
    m.cpu.S = c.e ? 0x01F0 : 0x1FF0;
    m.cpu.PB = 0;
    m.cpu.PC = 0x8000;
    m.cpu.D = c.d;
    m.cpu.X = m.cpu.Y = c.index;
    m.cpu.A = 0;
    m.cpu.waiting = m.cpu.stopped = 0;
    // Example: "BNE not taken" passes flags $02 (Z) with m = x = 1, giving P = $32; the branch
    // falls through for 2 cycles.
    interp_set_flags(&m.cpu, uint8_t(c.flags | (c.m ? 0x20 : 0) | (c.x ? 0x10 : 0)));
    // Code is copied over $8000 each time. Bytes left by a longer earlier case stay behind, but
    // only the first instruction runs.
    std::copy(c.code.begin(), c.code.end(), m.mem.begin() + 0x8000);
    int cycles = interp_step(&m.cpu);
    EXPECT_EQ(cycles, c.cycles);
    // Because the Machine is reused, this expects cpu.cycles to match the single step's cost as
    // well.
    EXPECT_EQ(m.cpu.cycles, c.cycles);
  }
}

// An NMI through $FFEA and then an IRQ through $FFEE. Each entry takes the step in place of the
// pending NOP and costs 8.
TEST(InterpCycles, InterruptEntryCostsEight) {
  Machine m;
  m.load({0xEA});
  m.vector(0xFFEA, 0x9000);
  m.vector(0xFFEE, 0x9100);
  m.cpu.nmi_wanted = 1;
  EXPECT_EQ(interp_step(&m.cpu), 8);
  EXPECT_EQ(m.cpu.PC, 0x9000);
  // The NMI entry set I, so it has to be cleared again before the IRQ can be accepted.
  m.cpu.I = 0;
  m.cpu.irq_wanted = 1;
  EXPECT_EQ(interp_step(&m.cpu), 8);
  EXPECT_EQ(m.cpu.PC, 0x9100);
}

// ---- Stop, wait and interrupt order -------------------------------------------------

TEST(InterpStep, StoppedCpuReturnsOneAndTouchesNothing) {
  Machine m;
  // STP followed by a NOP that must never run.
  m.load({0xDB, 0xEA});
  EXPECT_EQ(interp_step(&m.cpu), 3);
  ASSERT_TRUE(m.cpu.stopped);
  m.cpu.nmi_wanted = 1;
  m.cpu.irq_wanted = 1;
  m.cpu.I = 0;
  // Snapshot taken after the pending requests are set, so the comparisons below check that idle
  // steps changed nothing.
  InterpCpu before = m.cpu;
  m.logging = true;
  // Each idle step returns 1 even though an NMI and an unmasked IRQ are pending.
  for (int i = 0; i < 3; i++) EXPECT_EQ(interp_step(&m.cpu), 1);
  EXPECT_TRUE(m.log.empty()) << "a stopped CPU must not touch the bus";
  EXPECT_EQ(m.cpu.PC, before.PC);
  EXPECT_EQ(m.cpu.S, before.S);
  // Pending requests are neither taken nor dropped while stopped.
  EXPECT_EQ(m.cpu.nmi_wanted, 1);
  EXPECT_EQ(m.cpu.irq_wanted, 1);
  EXPECT_EQ(interp_pack_p(&m.cpu), interp_pack_p(&before));
}

struct WaitCase {
  const char* what;
  uint8_t nmi, irq, i_flag;
  uint16_t expect_pc;      // after the step that ends the wait
  uint8_t irq_left;        // irq_wanted afterwards
  int cycles;
};

TEST(InterpStep, WaitEndsOnRequests) {
  // WAI at $8000, then LDA #$42 at $8001; NMI handler at $9000, IRQ at $9100.
  const WaitCase cases[] = {
      {"NMI with I set is taken", 1, 0, 1, 0x9000, 0, 8},
      {"IRQ with I clear is taken", 0, 1, 0, 0x9100, 0, 8},
      {"IRQ with I set ends the wait only", 0, 1, 1, 0x8003, 1, 2},
      {"NMI wins over IRQ", 1, 1, 0, 0x9000, 1, 8},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.load({0xCB, 0xA9, 0x42});
    m.vector(0xFFEA, 0x9000);
    m.vector(0xFFEE, 0x9100);
    m.cpu.I = c.i_flag;
    // WAI itself costs 3 and leaves PC just after it at $8001.
    EXPECT_EQ(interp_step(&m.cpu), 3);
    ASSERT_TRUE(m.cpu.waiting);
    // While waiting with no request pending, each step is one idle cycle and PC stays put.
    for (int i = 0; i < 4; i++) EXPECT_EQ(interp_step(&m.cpu), 1) << "idle step " << i;
    EXPECT_EQ(m.cpu.PC, 0x8001);
    m.cpu.nmi_wanted = c.nmi;
    m.cpu.irq_wanted = c.irq;
    EXPECT_EQ(interp_step(&m.cpu), c.cycles);
    EXPECT_FALSE(m.cpu.waiting);
    EXPECT_EQ(m.cpu.PC, c.expect_pc);
    EXPECT_EQ(m.cpu.irq_wanted, c.irq_left);
    if (c.expect_pc == 0x8003) {
      EXPECT_EQ(m.cpu.A & 0xFF, 0x42) << "the instruction after WAI ran";
    }
  }
}

TEST(InterpStep, IrqWithInterruptsDisabledStaysPending) {
  Machine m;
  // CLI at $8001 unmasks the IRQ; the pending request has to be taken before the NOP at $8002.
  m.load({0xEA, 0x58, 0xEA});  // NOP, CLI, NOP
  m.vector(0xFFEE, 0x9100);
  m.cpu.I = 1;
  m.cpu.irq_wanted = 1;
  // The masked IRQ does not stop the first NOP, and irq_wanted stays set for later.
  EXPECT_EQ(interp_step(&m.cpu), 2);
  EXPECT_EQ(m.cpu.PC, 0x8001);
  EXPECT_EQ(m.cpu.irq_wanted, 1);
  EXPECT_EQ(interp_step(&m.cpu), 2);  // CLI
  EXPECT_EQ(interp_step(&m.cpu), 8);  // the IRQ, before the second NOP
  EXPECT_EQ(m.cpu.PC, 0x9100);
  EXPECT_EQ(m.cpu.irq_wanted, 0);
  EXPECT_EQ(m.cpu.I, 1);
}

TEST(InterpStep, InterruptFromEmulationPushesPbAndUsesNativeVector) {
  struct Case {
    const char* what;
    bool nmi;
    uint16_t vector;
  };
  const Case cases[] = {{"NMI", true, 0xFFEA}, {"IRQ", false, 0xFFEE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    // Code in bank 0 at $8000; PC is moved to $8123 below so that the pushed bytes differ.
    m.load({0xEA}, 0x000000 | 0x8000);
    m.cpu.e = 1;
    // Starting at $0101, the four pushes run into the wrap: PB goes to $0101 and PC high to $0100.
    // PC low then wraps to $01FF and P goes to $01FE, leaving S = $01FD.
    m.cpu.S = 0x0101;  // the frame wraps within page 1
    interp_set_flags(&m.cpu, 0x01);  // C set; I clear
    m.cpu.PC = 0x8123;
    m.cpu.Dflag = 1;
    m.vector(c.vector, 0x9000);
    // The emulation vectors get different targets, so taking either of them instead of the native
    // one shows up as a wrong PC.
    m.vector(0xFFFA, 0xDEAD);
    m.vector(0xFFFE, 0xBEEF);
    (c.nmi ? m.cpu.nmi_wanted : m.cpu.irq_wanted) = 1;
    EXPECT_EQ(interp_step(&m.cpu), 8);
    EXPECT_EQ(m.cpu.PC, 0x9000);
    EXPECT_EQ(m.cpu.PB, 0);
    EXPECT_EQ(m.cpu.S, 0x01FD);
    EXPECT_EQ(m.mem[0x0101], 0x00) << "PB";
    EXPECT_EQ(m.mem[0x0100], 0x81) << "PC high";
    EXPECT_EQ(m.mem[0x01FF], 0x23) << "PC low";
    EXPECT_EQ(m.mem[0x01FE], 0x39) << "P packed from the flags (m, x forced, D, C)";
    EXPECT_EQ(m.cpu.I, 1);
    // The interrupt entry clears decimal mode and sets I.
    EXPECT_EQ(m.cpu.Dflag, 0);
  }
}

// ---- Word access order and pairing -------------------------------------------------------

struct WordCase {
  const char* what;
  std::initializer_list<uint8_t> code;
  uint16_t d;
  uint8_t db;
  std::vector<uint32_t> writes;  // byte path, in order
  uint32_t lo, hi;               // pair offered to the word callbacks
  // rmw argument expected in the final write offer: 1 for read-modify-write instructions, 0 for
  // plain stores.
  int rmw;
};

TEST(InterpWords, ReadModifyWriteHighFirstStoresLowFirst) {
  const WordCase cases[] = {
      {"INC abs at $12FF", {0xEE, 0xFF, 0x12}, 0, 0x00, {0x001300, 0x0012FF}, 0x0012FF, 0x001300, 1},
      {"INC dp reaching $12FF", {0xE6, 0xFF}, 0x1200, 0x00, {0x001300, 0x0012FF}, 0x0012FF, 0x001300, 1},
      {"ASL abs across a bank", {0x0E, 0xFF, 0xFF}, 0, 0x7E, {0x7F0000, 0x7EFFFF}, 0x7EFFFF, 0x7F0000, 1},
      {"TRB dp wrapping in bank 0", {0x14, 0xFF}, 0xFF00, 0x7E, {0x000000, 0x00FFFF}, 0x00FFFF, 0x000000, 1},
      {"STA abs at $12FF", {0x8D, 0xFF, 0x12}, 0, 0x00, {0x0012FF, 0x001300}, 0x0012FF, 0x001300, 0},
      {"STZ dp wrapping in bank 0", {0x64, 0xFF}, 0xFF00, 0x7E, {0x00FFFF, 0x000000}, 0x00FFFF, 0x000000, 0},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int mode = 0; mode < 3; mode++) {  // bytes only, callbacks declining, callbacks accepting
      SCOPED_TRACE(mode);
      Machine m;
      m.load(c.code);
      // $00 clears m and x, so A is 16 bits wide and every case performs a word access.
      interp_set_flags(&m.cpu, 0x00);  // 16-bit A
      m.cpu.D = c.d;
      m.cpu.DB = c.db;
      m.cpu.A = 0x00FF;
      // $1234 is seeded at the case's pair, so the read-modify-write instructions have a known
      // word to work on.
      m.mem[c.lo] = 0x34;
      m.mem[c.hi] = 0x12;
      if (mode > 0) m.use_word_callbacks(mode == 2);
      m.logging = true;
      interp_step(&m.cpu);
      // Mode 2: the write callback took the word, so the expected pair and rmw come from its last
      // offer.
      if (mode == 2) {
        EXPECT_TRUE(m.writes().empty()) << "accepted word writes must not repeat as bytes";
        ASSERT_FALSE(m.pairs.empty());
        const Machine::Pair& w = m.pairs.back();
        EXPECT_EQ(w.lo, c.lo);
        EXPECT_EQ(w.hi, c.hi);
        EXPECT_EQ(w.rmw, c.rmw);
      } else {
        // Byte path, and declined callbacks falling back to it: read-modify-write stores the high
        // byte first, plain stores go low byte first. Example: TRB $FF with D = $FF00 targets
        // $00:FFFF, and its high byte wraps to $00:0000, not into DB $7E.
        EXPECT_EQ(m.writes(), c.writes);
      }
      // For read-modify-write instructions with callbacks installed, the first offer must be the
      // read half (rmw -1) on the same pair.
      if (c.rmw) {
        ASSERT_FALSE(m.pairs.empty() && mode > 0);
        if (mode > 0) {
          EXPECT_EQ(m.pairs.front().rmw, -1) << "the read half is offered too";
          EXPECT_EQ(m.pairs.front().lo, c.lo);
          EXPECT_EQ(m.pairs.front().hi, c.hi);
        }
      }
    }
  }
}

TEST(InterpWords, SixteenBitIncAt12FFValue) {
  Machine m;
  m.load({0xEE, 0xFF, 0x12});
  interp_set_flags(&m.cpu, 0x00);
  // Worked: $00FF + 1 = $0100, so the high byte becomes $01 and the low byte $00.
  m.mem[0x12FF] = 0xFF;
  m.mem[0x1300] = 0x00;
  m.logging = true;
  // 8 cycles: the 8-bit INC abs cost of 6 plus 2 for the 16-bit width.
  EXPECT_EQ(interp_step(&m.cpu), 8);
  // High byte $01 goes to $1300 first, then low byte $00 to $12FF.
  const std::vector<Access> writes_seen = {{0x001300, 0x01, true}, {0x0012FF, 0x00, true}};
  std::vector<Access> writes;
  for (const Access& a : m.log)
    if (a.write) writes.push_back(a);
  EXPECT_EQ(writes, writes_seen);
}

TEST(InterpWords, DeclinedReadFallsBackToBytes) {
  Machine m;
  m.load({0xAD, 0xFF, 0xFF});  // LDA $FFFF, 16-bit, DB = $7E
  interp_set_flags(&m.cpu, 0x00);
  m.cpu.DB = 0x7E;
  m.mem[0x7EFFFF] = 0xCD;
  m.mem[0x7F0000] = 0xAB;
  m.use_word_callbacks(false);
  // Declined: A is built from byte reads, and the pair offered spans the bank boundary from
  // $7E:FFFF to $7F:0000.
  interp_step(&m.cpu);
  EXPECT_EQ(m.cpu.A, 0xABCD);
  // Exactly one offer, so a declined read is not retried as a word.
  ASSERT_EQ(m.pairs.size(), 1u);
  EXPECT_EQ(m.pairs[0].lo, 0x7EFFFFu);
  EXPECT_EQ(m.pairs[0].hi, 0x7F0000u);

  // Accepted: the callback's value is used as it is.
  Machine n;
  n.load({0xAD, 0x00, 0x20});
  interp_set_flags(&n.cpu, 0x00);
  n.mem[0x2000] = 0x11;
  n.mem[0x2001] = 0x22;
  // Accepted this time: A must come from the callback, with no byte reads of the data.
  n.use_word_callbacks(true);
  n.logging = true;
  interp_step(&n.cpu);
  EXPECT_EQ(n.cpu.A, 0x2211);
  // Only opcode fetches may appear in the log, never $2000 or $2001.
  for (const Access& a : n.log) EXPECT_TRUE(a.addr != 0x2000 && a.addr != 0x2001) << "data read again as bytes";
}

// ---- Direct-page addresses in emulation mode ---------------------------------------

struct DirectPageCase {
  const char* what;
  std::vector<uint8_t> code;
  uint8_t e;
  uint16_t d;
  uint16_t index;  // X and Y
  std::vector<uint32_t> reads;  // every read after the instruction bytes, in order
};

// DB = $7E and zeroed memory: a pointer read from the direct page is $0000,
// so the data byte lands at $7E0000 (+ Y). The code sits at $00:8000.
const DirectPageCase kDirectPageCases[] = {
    {"(dp,X), D low byte set: pointer bytes stay in the page of the first",
     {0xA1, 0xF7}, 1, 0x011A, 0xEE, {0x0002FF, 0x000200, 0x7E0000}},
    {"(dp,X), D page-aligned: the index wraps in the direct page",
     {0xA1, 0xF0}, 1, 0x0100, 0x20, {0x000110, 0x000111, 0x7E0000}},
    {"(dp,X), D page-aligned: pointer high byte wraps", {0xA1, 0xFF}, 1, 0x0100, 0x00,
     {0x0001FF, 0x000100, 0x7E0000}},
    {"(dp), D low byte set: pointer high byte wraps", {0xB2, 0xDF}, 1, 0x0120, 0,
     {0x0001FF, 0x000100, 0x7E0000}},
    {"(dp),Y, D low byte set: pointer high byte wraps", {0xB1, 0xFE}, 1, 0x0001, 0x05,
     {0x0000FF, 0x000000, 0x7E0005}},
    {"[dp] reads on across the page", {0xA7, 0xFF}, 1, 0x0000, 0, {0x0000FF, 0x000100, 0x000101, 0x000000}},
    {"[dp],Y reads on across the page", {0xB7, 0xFE}, 1, 0x0001, 0x03,
     {0x0000FF, 0x000100, 0x000101, 0x000003}},
    {"PEI reads on across the page", {0xD4, 0xFF}, 1, 0x0000, 0, {0x0000FF, 0x000100}},
    {"dp,X, D page-aligned: wraps in the direct page", {0xB5, 0xF0}, 1, 0x0100, 0x20, {0x000110}},
    {"dp,X, D low byte set: runs on", {0xB5, 0xF0}, 1, 0x0101, 0x20, {0x000211}},
    {"dp,Y, D page-aligned: wraps in the direct page", {0xB6, 0xF0}, 1, 0x0000, 0x20, {0x000010}},
    {"dp, D low byte set: runs on", {0xA5, 0x10}, 1, 0x01FF, 0, {0x00020F}},
    {"native (dp,X): no wrap", {0xA1, 0xF7}, 0, 0x011A, 0xEE, {0x0002FF, 0x000300, 0x7E0000}},
    {"native (dp): no wrap", {0xB2, 0xFF}, 0, 0x0000, 0, {0x0000FF, 0x000100, 0x7E0000}},
};

TEST(InterpDirectPage, PointerAndDataAddressesPerModeAndMode) {
  for (const DirectPageCase& t : kDirectPageCases) {
    Machine m;
    // An empty load sets PB, PC, stack and flags; the case's code is then copied to $8000 byte by
    // byte.
    m.load({});
    for (size_t i = 0; i < t.code.size(); i++) m.mem[0x8000 + i] = t.code[i];
    m.cpu.e = t.e;
    m.cpu.S = 0x01F0;
    interp_set_flags(&m.cpu, 0x34);
    m.cpu.D = t.d;
    m.cpu.DB = 0x7E;
    m.cpu.X = m.cpu.Y = t.index;
    m.logging = true;
    interp_step(&m.cpu);
    std::vector<uint32_t> reads;
    for (const Access& a : m.log)
      if (!a.write && (a.addr < 0x008000 || a.addr >= 0x008000 + t.code.size())) reads.push_back(a.addr);
    // Worked first case: $011A + $F7 + $EE = $02FF gives the pointer low byte. With e = 1 and D's
    // low byte set, the high byte stays in that page at $0200; in native mode the same case reads
    // $0300.
    EXPECT_EQ(reads, t.reads) << t.what;
  }
}

// ---- BRK -------------------------------------------------------------------------------------

TEST(InterpBrk, EmulationFrameAndFirstEightReported) {
  // The reported counter is global and persists between tests, so it is cleared before counting.
  g_interp_stats.brk_reported = 0;
  Machine m;
  m.cpu.log_brk = 1;
  m.vector(0xFFFE, 0x9000);
  m.vector(0xFFE6, 0x9800);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 9; i++) {
    // Reloaded on every pass because each BRK moves PC and the stack.
    m.load({0x00, 0x55}, 0x008400);
    m.cpu.e = 1;
    m.cpu.S = 0x01F0;
    // $00 in emulation mode still leaves m and x forced, which is why bit 4 reads as set in the
    // pushed P of $30.
    interp_set_flags(&m.cpu, 0x00);
    m.cpu.PB = 0;
    EXPECT_EQ(interp_step(&m.cpu), 7);
    EXPECT_EQ(m.cpu.PC, 0x9000) << "emulation BRK uses $FFFE";
    EXPECT_EQ(m.cpu.S, 0x01ED) << "PC and P only";
    EXPECT_EQ(m.mem[0x01F0], 0x84);
    // BRK sits at $8400 with its signature byte at $8401, so the pushed return address is $8402.
    EXPECT_EQ(m.mem[0x01EF], 0x02) << "address after the signature byte";
    EXPECT_EQ(m.mem[0x01EE], 0x30) << "P with bit 4 set";
  }
  std::string err = testing::internal::GetCapturedStderr();
  const std::string line =
      "[brk] architectural BRK at $00:8400 (m=1 x=1 e=1 sp=$01F0) -- vectoring; a guest that reaches "
      "BRK is off the rails\n";
  std::string eight;
  // Nine BRKs but only eight lines: the test expects reporting to stop once brk_reported reaches
  // eight, while vectoring continues on every pass.
  for (int i = 0; i < 8; i++) eight += line;
  EXPECT_EQ(err, eight);
  EXPECT_EQ(g_interp_stats.brk_reported, 8u);
}

TEST(InterpBrk, NativeFramePushesPbAndSilentWithoutLogBrk) {
  g_interp_stats.brk_reported = 0;
  Machine m;  // log_brk cleared
  // Bank 3, so a nonzero PB gets pushed; the native stack starts at $1FF0 from load.
  m.load({0x00, 0x55}, 0x038400);
  m.vector(0xFFE6, 0x9800);
  m.cpu.Dflag = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_step(&m.cpu), 8);
  // With log_brk cleared, no report is written and the counter does not move.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_interp_stats.brk_reported, 0u);
  EXPECT_EQ(m.cpu.PC, 0x9800);
  EXPECT_EQ(m.cpu.PB, 0);
  // Native BRK goes through $FFE6, sets PB to 0, clears decimal mode and sets I.
  EXPECT_EQ(m.cpu.Dflag, 0);
  EXPECT_EQ(m.cpu.I, 1);
  EXPECT_EQ(m.mem[0x1FF0], 0x03) << "PB";
  EXPECT_EQ(m.mem[0x1FEF], 0x84);
  EXPECT_EQ(m.mem[0x1FEE], 0x02);
  // Worked: $34 from load plus D $08 gives $3C; S drops by four, from $1FF0 to $1FEC.
  EXPECT_EQ(m.mem[0x1FED], 0x3C) << "P as it was, D set, bit 4 from x";
  EXPECT_EQ(m.cpu.S, 0x1FEC);
}

// ---- Flags -------------------------------------------------------------------------------------

TEST(InterpFlags, SetFlagsAppliesWidthRules) {
  struct Case {
    const char* what;
    uint8_t e, p;
    uint8_t want_m, want_x;
    uint16_t want_X, want_Y, want_S;
  };
  const Case cases[] = {
      {"native, 16-bit both", 0, 0x00, 0, 0, 0x1234, 0x5678, 0x0345},
      {"native, 8-bit index clears high bytes", 0, 0x10, 0, 1, 0x0034, 0x0078, 0x0345},
      {"native, 8-bit A keeps index", 0, 0x20, 1, 0, 0x1234, 0x5678, 0x0345},
      {"emulation forces widths and page 1", 1, 0x00, 1, 1, 0x0034, 0x0078, 0x0145},
  };
  // The interpreter and generated code (through CpuState) load P alike.
  auto check = [](const Case& c, CpuRegs& r, uint8_t packed) {
    EXPECT_EQ(r.m, c.want_m);
    EXPECT_EQ(r.x, c.want_x);
    EXPECT_EQ(r.X, c.want_X);
    EXPECT_EQ(r.Y, c.want_Y);
    EXPECT_EQ(r.S, c.want_S);
    EXPECT_EQ(r.A, 0xABCD);
    // p | $CF sets N, V, D, I, Z and C in every case, so all six flags read 1.
    EXPECT_EQ(r.N + r.V + r.Dflag + r.I + r.Z + r.C, 6);
    // Packed P keeps the six flags, and its m and x bits come from the width rule, not from the
    // byte passed in.
    EXPECT_EQ(packed, uint8_t(c.p | 0xCF | c.want_m << 5 | c.want_x << 4));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    CpuState state{};
    // Both register blocks get the same starting values, so one check covers the interpreter and
    // CpuState alike. Example, emulation row: X $1234 becomes $0034 and S $0345 becomes $0145.
    for (CpuRegs* r : {static_cast<CpuRegs*>(&m.cpu), static_cast<CpuRegs*>(&state)}) {
      r->e = c.e;
      r->X = 0x1234;
      r->Y = 0x5678;
      r->S = 0x0345;
      r->A = 0xABCD;
    }
    interp_set_flags(&m.cpu, uint8_t(c.p | 0xCF));
    check(c, m.cpu, interp_pack_p(&m.cpu));
    cpu_unpack_p(&state, uint8_t(c.p | 0xCF));
    check(c, state, state.P);
  }
}

TEST(InterpReset, LoadsResetVectorAndEmulationState) {
  Machine m;
  m.vector(0xFFFC, 0x8123);
  m.cpu.A = m.cpu.X = m.cpu.Y = 0x1111;
  // Everything is set to 1 first, so each expectation below shows that reset cleared it.
  m.cpu.stopped = m.cpu.waiting = m.cpu.nmi_wanted = m.cpu.irq_wanted = 1;
  m.cpu.PB = m.cpu.DB = 0x12;
  m.cpu.D = 0x3456;
  interp_reset(&m.cpu);
  EXPECT_EQ(m.cpu.PC, 0x8123);
  // S $0100: page 1 with a low byte of 0.
  EXPECT_EQ(m.cpu.S, 0x0100);
  EXPECT_EQ(m.cpu.A | m.cpu.X | m.cpu.Y | m.cpu.D | m.cpu.PB | m.cpu.DB, 0);
  EXPECT_EQ(interp_pack_p(&m.cpu), 0x34);
  EXPECT_EQ(m.cpu.e, 1);
  EXPECT_EQ(m.cpu.stopped | m.cpu.waiting | m.cpu.nmi_wanted | m.cpu.irq_wanted, 0);
  EXPECT_EQ(m.cpu.log_brk, 0) << "reset leaves log_brk as the owner set it";
}

// ---- Statistics -----------------------------------------------------------------------------------

TEST(InterpStats, TotalsAlwaysPageTablesOnlyWhenSwitchedOn) {
  // The diagnostic switches are global; they are saved here and restored at the end so other tests
  // see them unchanged.
  InterpDiagSwitches saved = g_interp_diag;
  for (bool pages : {false, true}) {
    SCOPED_TRACE(pages ? "page tables on" : "page tables off");
    interp_diag_configure({.phase_sampling = false, .opcode_hist = false, .page_tables = pages});
    // Stats are reset after configuring, so only this loop's steps count.
    interp_stats_reset();
    Machine m;
    // Worked: NOP at $1234 (2 cycles), LDA #1 at $1235 (2), BRA at $1237 (3), which jumps back
    // from $1239 to $1234. Thirty steps are ten loops, 70 cycles, and they end on the BRA.
    m.load({0xEA, 0xA9, 0x01, 0x80, 0xFB}, 0x7E1234);  // NOP, LDA #1, BRA -5
    for (int i = 0; i < 30; i++) interp_step(&m.cpu);
    EXPECT_EQ(g_interp_stats.steps, 30u);
    EXPECT_EQ(g_interp_stats.instructions, 30u);
    EXPECT_EQ(g_interp_stats.cycles, 10u * (2 + 2 + 3));
    // Pages are indexed by the 24-bit PC shifted right 8, so every instruction here counts under
    // $7E12.
    EXPECT_EQ(g_interp_stats.page_instructions[0x7E12], pages ? 30u : 0u);
    EXPECT_EQ(g_interp_stats.page_cycles[0x7E12], pages ? 70u : 0u);
    EXPECT_EQ(interp_bank_instructions(0x7E), pages ? 30u : 0u);
    EXPECT_EQ(interp_bank_cycles(0x7E), pages ? 70u : 0u);
    // Bank 0 ran nothing while the loop ran.
    EXPECT_EQ(interp_bank_cycles(0x00), 0u);
    EXPECT_EQ(interp_current_pc, 0x7E1237u) << "the BRA was executed last";

    // Idle steps are counted as steps only.
    m.load({0xDB});
    interp_step(&m.cpu);
    interp_step(&m.cpu);
    EXPECT_EQ(g_interp_stats.steps, 32u);
    EXPECT_EQ(g_interp_stats.instructions, 31u);
    // The chosen step function follows the switches.
    EXPECT_EQ(interp_step_fn(), pages ? &interp_step_diag : &interp_step_plain);
  }
  interp_diag_configure(saved);
}

TEST(InterpStats, SwitchesFromTheEnvironment) {
  InterpDiagSwitches saved = g_interp_diag;
  struct Case {
    const char* phase;
    const char* hist;
    bool phase_on, hist_on;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, false},
      {"1", "1", true, true},
      {"anything", "0", true, false},
      {"", "yes", false, true},
      {nullptr, "0x", false, false},
  };
  for (const Case& c : cases) {
    // Each case sets or removes both variables before interp_diag_read_env reads them again.
    c.phase ? env_set("TALVOR_PHASE_MS", c.phase) : env_unset("TALVOR_PHASE_MS");
    c.hist ? env_set("TALVOR_INTERP_OPCODE_HIST", c.hist) : env_unset("TALVOR_INTERP_OPCODE_HIST");
    interp_diag_read_env();
    // The cases fix the parsing. TALVOR_PHASE_MS turns on for any non-empty value.
    // TALVOR_INTERP_OPCODE_HIST is on for "1" and "yes" and off for "0", "0x" and unset.
    EXPECT_EQ(g_interp_diag.phase_sampling, c.phase_on) << (c.phase ? c.phase : "(unset)");
    EXPECT_EQ(g_interp_diag.opcode_hist, c.hist_on) << (c.hist ? c.hist : "(unset)");
  }
  // Both variables are removed so that later tests read an unset environment.
  env_unset("TALVOR_PHASE_MS");
  env_unset("TALVOR_INTERP_OPCODE_HIST");
  interp_diag_configure(saved);
}

TEST(InterpStats, PhaseSamplesAndOpcodeTimes) {
  InterpDiagSwitches saved = g_interp_diag;
  interp_diag_configure({.phase_sampling = true, .opcode_hist = true, .page_tables = false});
  Machine m;  // creation must not override the chosen switches
  // Stats are reset after creating the Machine, so any counting done during creation is not
  // included.
  interp_stats_reset();
  m.load({0x80, 0xFE}, 0x058000);  // BRA to itself
  for (int i = 0; i < 640; i++) interp_step(&m.cpu);
  // Switches are restored before the checks, so a failing check cannot leave sampling on for later
  // tests.
  interp_diag_configure(saved);

  // Every 8th step lands in the bucket of $05:8000.
  uint32_t h = 0x05u * 0x79B10000u - 0x8000u * 1640531535u;
  // The bucket is the top 12 bits of the 32-bit wrapped product.
  int bucket = int(h >> 20);
  // interp_phase_bucket must agree with the arithmetic above.
  EXPECT_EQ(interp_phase_bucket(0x05, 0x8000), bucket);
  // 640 steps sampled every 8th gives 80 samples. All land on $05:8000 because the BRA loops onto
  // itself.
  EXPECT_EQ(g_interp_stats.phase[bucket].hits, 80u);
  EXPECT_EQ(g_interp_stats.phase[bucket].last_pc24, 0x058000u);
  uint64_t all_hits = 0;
  for (const InterpPhaseBucket& b : g_interp_stats.phase) all_hits += b.hits;
  EXPECT_EQ(all_hits, 80u);
  // Every 64th instruction is timed.
  EXPECT_EQ(g_interp_stats.opcode_timed[0x80], 10u);
  uint64_t timed = 0;
  for (uint64_t t : g_interp_stats.opcode_timed) timed += t;
  EXPECT_EQ(timed, 10u);
}

}  // namespace
