// The GSU core on its own: small programs in a ROM buffer, started and
// watched through the CPU's register window.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "snes/coproc/gsu.h"
#include "snes/coproc/gsu_internal.h"

namespace {

constexpr uint16_t kFlagMask = kSfrZ | kSfrCy | kSfrS | kSfrOv;

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0x01);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  Gsu* g = nullptr;
  uint64_t clock = 960;  // a whole number of idle steps: no budget left over

  Board() {
    g = gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
    gsu_go_history_clear();
    gsu_catch_up(g, clock);
  }
  ~Board() { gsu_destroy(g); }

  // ROM offset o is GSU address $00:o and $00:(o | $8000).
  void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) rom[at++] = b;
  }
  void set_reg(int n, uint16_t v) {
    gsu_write_reg(g, uint16_t(0x3000 + n * 2), uint8_t(v));
    if (n != 15) gsu_write_reg(g, uint16_t(0x3001 + n * 2), uint8_t(v >> 8));
  }
  // Starts at pc (writing R15's high byte sets GO) and runs until STOP,
  // then lets buffered writes land.
  void run(uint16_t pc, uint64_t chunk = 100000) {
    gsu_write_reg(g, 0x301E, uint8_t(pc));
    gsu_write_reg(g, 0x301F, uint8_t(pc >> 8));
    for (int i = 0; i < 100 && (g->sfr & kSfrGo); i++) {
      clock += chunk;
      gsu_catch_up(g, clock);
    }
    ASSERT_FALSE(g->sfr & kSfrGo) << "program did not stop";
    clock += 64;
    gsu_catch_up(g, clock);
  }
  // Cycles of the last run, from the GO write to the end of STOP.
  int64_t last_run_cycles() {
    GsuGoEntry e[1];
    EXPECT_EQ(gsu_go_history(e, 1), 1u);
    return int64_t(e[0].stop_master - e[0].start_master);
  }
  uint16_t flags() const { return g->sfr & kFlagMask; }
};

// One instruction (with its prefixes) run on preset registers: the result
// register and the four flags after it.
struct AluCase {
  const char* name;
  std::vector<uint8_t> code;  // followed by STOP
  std::vector<std::pair<int, uint16_t>> regs;
  bool carry_in;
  int result_reg;
  uint16_t result;
  uint16_t flags;
};

const AluCase kAluCases[] = {
    {"ADD R2", {0xB1, 0x12, 0x52}, {{1, 0x7FFF}, {2, 1}}, false, 2, 0x8000, kSfrS | kSfrOv},
    {"ADD #n (ALT2)", {0x3E, 0x51}, {{0, 0xFFFF}}, false, 0, 0x0000, kSfrCy | kSfrZ},
    {"ADC R1 (ALT1)", {0x3D, 0x51}, {{0, 1}, {1, 1}}, true, 0, 3, 0},
    {"ADC #n (ALT3)", {0x3F, 0x5F}, {{0, 0xFFF0}}, true, 0, 0x0000, kSfrCy | kSfrZ},
    {"SUB R1", {0x61}, {{0, 5}, {1, 7}}, false, 0, 0xFFFE, kSfrS},
    {"SUB #n (ALT2)", {0x3E, 0x63}, {{0, 0x8000}}, false, 0, 0x7FFD, kSfrCy | kSfrOv},
    {"SBC R1 (ALT1), carry clear borrows", {0x3D, 0x61}, {{0, 5}, {1, 2}}, false, 0, 2, kSfrCy},
    {"SBC R1 (ALT1), carry set", {0x3D, 0x61}, {{0, 5}, {1, 2}}, true, 0, 3, kSfrCy},
    {"CMP R1 (ALT3) keeps Dreg", {0x3F, 0x61}, {{0, 5}, {1, 5}}, false, 0, 5, kSfrCy | kSfrZ},
    {"AND R1", {0x71}, {{0, 0xF0F0}, {1, 0x8F00}}, false, 0, 0x8000, kSfrS},
    {"AND #n (ALT2)", {0x3E, 0x7C}, {{0, 0x0003}}, false, 0, 0, kSfrZ},
    {"BIC R1 (ALT1)", {0x3D, 0x71}, {{0, 0xFFFF}, {1, 0x00FF}}, false, 0, 0xFF00, kSfrS},
    {"BIC #n (ALT3)", {0x3F, 0x7F}, {{0, 0x001F}}, false, 0, 0x0010, 0},
    {"OR R1", {0xC1}, {{0, 0x0100}, {1, 0x0010}}, false, 0, 0x0110, 0},
    {"OR #n (ALT2)", {0x3E, 0xC5}, {{0, 0x8000}}, false, 0, 0x8005, kSfrS},
    {"XOR R1 (ALT1)", {0x3D, 0xC1}, {{0, 0x1234}, {1, 0x1234}}, false, 0, 0, kSfrZ},
    {"XOR #n (ALT3)", {0x3F, 0xC3}, {{0, 0x0001}}, false, 0, 0x0002, 0},
    {"MULT R1 signed bytes", {0x81}, {{0, 0x00FE}, {1, 0x0003}}, false, 0, 0xFFFA, kSfrS},
    {"MULT #n (ALT2)", {0x3E, 0x84}, {{0, 0x00FF}}, false, 0, 0xFFFC, kSfrS},
    {"UMULT R1 (ALT1)", {0x3D, 0x81}, {{0, 0x00FE}, {1, 0x0003}}, false, 0, 0x02FA, 0},
    {"UMULT #n (ALT3)", {0x3F, 0x80}, {{0, 0x00FF}}, false, 0, 0, kSfrZ},
    {"MERGE sets Z from $F0F0, not zero", {0x70}, {{7, 0x1000}, {8, 0x0000}}, false, 0, 0x1000, kSfrZ},
    {"MERGE all clear", {0x70}, {{7, 0x0F00}, {8, 0x0F00}}, false, 0, 0x0F0F, 0},
    {"MERGE high bits", {0x70}, {{7, 0x8000}, {8, 0x8000}}, false, 0, 0x8080,
     kSfrZ | kSfrCy | kSfrS | kSfrOv},
    {"ASR $FFFF stays", {0x96}, {{0, 0xFFFF}}, false, 0, 0xFFFF, kSfrS | kSfrCy},
    {"DIV2 $FFFF gives 0 (ALT1)", {0x3D, 0x96}, {{0, 0xFFFF}}, false, 0, 0, kSfrZ | kSfrCy},
    {"DIV2 -4", {0x3D, 0x96}, {{0, 0xFFFC}}, false, 0, 0xFFFE, kSfrS},
    {"LSR", {0x03}, {{0, 0x8001}}, false, 0, 0x4000, kSfrCy},
    {"ROL carry in and out", {0x04}, {{0, 0x8000}}, true, 0, 0x0001, kSfrCy},
    {"ROR carry in and out", {0x97}, {{0, 0x0001}}, true, 0, 0x8000, kSfrCy | kSfrS},
    {"SWAP", {0x4D}, {{0, 0x12F4}}, false, 0, 0xF412, kSfrS},
    {"NOT", {0x4F}, {{0, 0xFFFF}}, false, 0, 0, kSfrZ},
    {"SEX", {0x95}, {{0, 0x1280}}, false, 0, 0xFF80, kSfrS},
    {"LOB sign from bit 7", {0x9E}, {{0, 0x1280}}, false, 0, 0x0080, kSfrS},
    {"HIB", {0xC0}, {{0, 0x8012}}, false, 0, 0x0080, kSfrS},
    {"INC R3 wraps", {0xD3}, {{3, 0xFFFF}}, false, 3, 0, kSfrZ},
    {"DEC R3", {0xE3}, {{3, 0}}, false, 3, 0xFFFF, kSfrS},
    {"FMULT", {0x9F}, {{0, 0x4000}, {6, 0x4000}}, false, 0, 0x1000, 0},
    {"FMULT negative, CY from bit 15", {0x9F}, {{0, 0xC000}, {6, 0x0002}}, false, 0, 0xFFFF,
     kSfrS | kSfrCy},
    {"LMULT (ALT1) into R4 and Dreg", {0x3D, 0x9F}, {{0, 0x1234}, {6, 0x0100}}, false, 4, 0x3400, 0},
    {"FROM/TO: R3 = R1 + R2", {0xB1, 0x13, 0x52}, {{1, 5}, {2, 6}}, false, 3, 11, 0},
    {"WITH + TO is MOVE", {0x21, 0x14}, {{1, 0x8000}}, false, 4, 0x8000, 0},
    {"WITH + FROM is MOVES, OV from bit 7", {0x24, 0xB1}, {{1, 0x0080}}, false, 4, 0x0080, kSfrOv},
    {"IBT sign-extends", {0xA5, 0x80}, {}, false, 5, 0xFF80, 0},
    {"IWT", {0xF5, 0x34, 0x12}, {}, false, 5, 0x1234, 0},
};

TEST(Gsu, AluPrefixesAndFlags) {
  for (const AluCase& c : kAluCases) {
    SCOPED_TRACE(c.name);
    Board b;
    std::vector<uint8_t> code = c.code;
    code.push_back(0x00);  // STOP
    for (size_t i = 0; i < code.size(); i++) b.rom[0x100 + i] = code[i];
    for (auto [n, v] : c.regs) b.set_reg(n, v);
    if (c.carry_in) gsu_write_reg(b.g, 0x3030, uint8_t(kSfrCy));
    b.run(0x8100);
    EXPECT_EQ(b.g->r[c.result_reg], c.result);
    EXPECT_EQ(b.flags(), c.flags);
    EXPECT_EQ(b.g->sreg, 0);
    EXPECT_EQ(b.g->dreg, 0);
    EXPECT_EQ(b.g->sfr & (kSfrAlt1 | kSfrAlt2 | kSfrB), 0);
  }
}

TEST(Gsu, RomBufferGetbVariants) {
  struct Case {
    const char* name;
    std::vector<uint8_t> prefix;
    uint16_t r0_before, expected;
  };
  const Case cases[] = {
      {"GETB", {}, 0x5555, 0x0081},
      {"GETBH (ALT1)", {0x3D}, 0x5534, 0x8134},
      {"GETBL (ALT2)", {0x3E}, 0x5534, 0x5581},
      {"GETBS (ALT3)", {0x3F}, 0x5534, 0xFF81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.rom[0x4321] = 0x81;
    b.set_reg(0, c.r0_before);
    // IWT R14,#$C321 then GETB right away: it must wait for the buffer.
    b.put(0x200, {0xFE, 0x21, 0xC3});
    uint32_t at = 0x203;
    for (uint8_t p : c.prefix) b.rom[at++] = p;
    b.put(at, {0xEF, 0x00});
    b.run(0x8200);
    EXPECT_EQ(b.g->r[0], c.expected);
    EXPECT_FALSE(b.g->sfr & kSfrR);
  }
}

// Writes to R15 (IWT, MOVE, JMP, branches, LOOP) replace the automatic
// increment, and the byte after the jump has already been fetched.
TEST(Gsu, JumpsRunTheirDelaySlot) {
  Board b;
  // $8300: IWT R15,#$8310 ; INC R1 (delay) ; INC R2 (skipped)
  b.put(0x300, {0xFF, 0x10, 0x83, 0xD1, 0xD2, 0x00});
  // $8310: BRA +2 ; INC R3 (delay) ; INC R4 (skipped) ; INC R5 ; STOP
  b.put(0x310, {0x05, 0x02, 0xD3, 0xD4, 0xD5, 0x00});
  b.run(0x8300);
  EXPECT_EQ(b.g->r[1], 1);
  EXPECT_EQ(b.g->r[2], 0);
  EXPECT_EQ(b.g->r[3], 1);
  EXPECT_EQ(b.g->r[4], 0);
  EXPECT_EQ(b.g->r[5], 1);

  // LOOP: R12 = 3 passes through INC R1 with R13 as the target.
  Board l;
  l.set_reg(12, 3);
  l.set_reg(13, 0x8400);
  l.put(0x400, {0xD1, 0x3C, 0x01, 0x00});
  l.run(0x8400);
  EXPECT_EQ(l.g->r[1], 3);
  EXPECT_EQ(l.g->r[12], 0);
  EXPECT_TRUE(l.g->sfr & kSfrZ);

  // Untaken branch: both following bytes run.
  Board n;
  n.put(0x500, {0x09, 0x02, 0xD1, 0xD2, 0x00});  // BEQ (Z clear)
  n.run(0x8500);
  EXPECT_EQ(n.g->r[1], 1);
  EXPECT_EQ(n.g->r[2], 1);

  // LINK 4 + IWT R15 returns to the byte four past the LINK.
  Board k;
  k.put(0x600, {0x94, 0xFF, 0x20, 0x86, 0x01, 0xD2, 0x00});
  k.put(0x620, {0x9B, 0x01});  // JMP R11 ; NOP delay
  k.run(0x8600);
  EXPECT_EQ(k.g->r[11], 0x8605);
  EXPECT_EQ(k.g->r[2], 1);
}

TEST(Gsu, RamBufferAndWordOrder) {
  Board b;
  b.set_reg(1, 0x0101);  // odd address: high byte goes to y XOR 1
  b.set_reg(2, 0xBEEF);
  // STW (R1) from R2 ; LDW (R1) into R3 at once ; SBK of R0 ; STOP
  b.put(0x100, {0xB2, 0x31, 0x13, 0x41, 0x20, 0x90, 0x00});
  b.set_reg(0, 0x55AA);
  b.run(0x8100);
  EXPECT_EQ(b.g->r[3], 0xBEEF);
  EXPECT_EQ(b.g->ram_addr, 0x0101);
  EXPECT_EQ(b.ram[0x0101], 0xAA);  // SBK wrote back to the last word address
  EXPECT_EQ(b.ram[0x0100], 0x55);

  // LMS / SMS use the byte operand times two; RAMB picks bank $71.
  Board m;
  m.set_reg(4, 0x1357);
  m.set_reg(0, 1);
  m.put(0x100, {0x3E, 0xDF, 0x3E, 0xA4, 0x10, 0x3D, 0xA5, 0x10, 0x00});  // RAMB ; SMS (32),R4 ; LMS R5,(32)
  m.run(0x8100);
  EXPECT_EQ(m.g->rambr, 1);
  EXPECT_EQ(m.g->r[5], 0x1357);
  EXPECT_EQ(m.ram[0x20], 0x57);  // 64 KiB RAM: bank $71 masks onto the same bytes
}

// Cycle counts: a ROM fetch costs `access` (6, or 5 on the fast clock); a
// code-cache hit costs 2 (1), and a missing line loads all 16 bytes first.
TEST(Gsu, FetchCostsFromRomAndCodeCache) {
  struct Case {
    const char* name;
    uint16_t pc;
    bool fast_clock;
    int64_t cycles;
  };
  const Case cases[] = {
      {"ROM, slow clock", 0x8700, false, 4 * 6},
      {"ROM, fast clock", 0x8700, true, 4 * 5},
      {"cache miss then hits", 0x0000, false, 16 * 6 + 3 * 2},
      {"cache, fast clock", 0x0000, true, 16 * 5 + 3 * 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.put(0x0000, {0x01, 0x01, 0x00, 0x01});
    b.put(0x0700, {0x01, 0x01, 0x00, 0x01});
    gsu_write_reg(b.g, 0x3039, c.fast_clock ? 1 : 0);
    b.run(c.pc);
    EXPECT_EQ(b.last_run_cycles(), c.cycles);
  }
}

// The multiplier's extra time depends on CFGR bit 5 and the clock.
TEST(Gsu, MultiplierCosts) {
  struct Case {
    uint8_t op;
    uint8_t cfgr;
    bool fast_clock;
    int64_t extra;
  };
  const Case cases[] = {
      {0x80, 0x00, false, 2}, {0x80, 0x20, false, 0}, {0x80, 0x00, true, 1},
      {0x9F, 0x00, false, 14}, {0x9F, 0x20, false, 6}, {0x9F, 0x00, true, 7}, {0x9F, 0x20, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " cfgr " << int(c.cfgr) << " fast " << c.fast_clock);
    Board b;
    b.put(0x0700, {c.op, 0x00, 0x01});
    gsu_write_reg(b.g, 0x3037, c.cfgr);
    gsu_write_reg(b.g, 0x3039, c.fast_clock ? 1 : 0);
    b.run(0x8700);
    EXPECT_EQ(b.last_run_cycles(), 3 * (c.fast_clock ? 5 : 6) + c.extra);
  }
}

TEST(Gsu, StopRaisesIrqUntilTheCpuReadsSfrHigh) {
  Board b;
  b.put(0x100, {0x00, 0x01});
  b.run(0x8100);
  EXPECT_TRUE(gsu_irq_line(b.g));
  gsu_write_reg(b.g, 0x3031, 0x00);  // a write does not acknowledge
  EXPECT_TRUE(gsu_irq_line(b.g));
  b.g->sfr |= kSfrIrq;
  EXPECT_EQ(gsu_read_reg(b.g, 0x3031) & 0x80, 0x80);
  EXPECT_FALSE(gsu_irq_line(b.g));
  EXPECT_EQ(gsu_read_reg(b.g, 0x3031) & 0x80, 0);

  Board masked;
  masked.put(0x100, {0x00, 0x01});
  gsu_write_reg(masked.g, 0x3037, 0x80);
  masked.run(0x8100);
  EXPECT_FALSE(gsu_irq_line(masked.g));
  EXPECT_FALSE(masked.g->sfr & kSfrIrq);
}

TEST(Gsu, CpuViewWhileRunning) {
  Board b;
  b.rom[0x7FEA] = 0x77;
  b.ram[0x10] = 0x99;
  b.put(0x100, {0x02, 0x05, 0xFE, 0x01});  // CACHE, then BRA to itself: runs forever
  gsu_write_reg(b.g, 0x303A, 0x18);  // RON and RAN
  gsu_write_reg(b.g, 0x301E, 0x00);
  gsu_write_reg(b.g, 0x301F, 0x81);
  b.clock += 500;
  gsu_catch_up(b.g, b.clock);
  ASSERT_TRUE(b.g->sfr & kSfrGo);
  EXPECT_EQ(b.g->cbr, 0x8100);
  EXPECT_EQ(gsu_cpu_read_rom(b.g, 0x7FEA), 8);  // the IRQ vector low byte leads to $0108
  EXPECT_EQ(gsu_cpu_read_rom(b.g, 0x7FEB), 1);
  EXPECT_EQ(gsu_cpu_read_ram(b.g, 0x10), 0);
  gsu_cpu_write_ram(b.g, 0x11, 0x42);  // CPU writes always land
  EXPECT_EQ(b.ram[0x11], 0x42);
  // Stopping it by hand gives memory back and drops the code cache base.
  gsu_write_reg(b.g, 0x3030, 0x00);
  EXPECT_EQ(gsu_cpu_read_rom(b.g, 0x7FEA), 0x77);
  EXPECT_EQ(gsu_cpu_read_ram(b.g, 0x10), 0x99);
  EXPECT_EQ(b.g->cbr, 0);
}

TEST(Gsu, ClockGoingBackwardsEmptiesTheBudget) {
  Board b;
  b.put(0x100, {0x05, 0xFE, 0x01});
  gsu_write_reg(b.g, 0x301E, 0x00);
  gsu_write_reg(b.g, 0x301F, 0x81);
  gsu_catch_up(b.g, 5000);
  uint16_t pc = b.g->r[15];
  gsu_catch_up(b.g, 2000);
  EXPECT_EQ(b.g->budget, 0);
  EXPECT_EQ(b.g->last_clock, 2000u);
  EXPECT_EQ(b.g->r[15], pc);  // nothing ran
  gsu_catch_up(b.g, 2003);     // less than one step's worth
  EXPECT_EQ(b.g->r[15], pc);
}

TEST(Gsu, StateBlockRoundTripAndLayout) {
  Board b;
  b.set_reg(3, 0xA55A);
  b.put(0x100, {0x4E, 0x00});  // COLOR
  b.set_reg(0, 0x0042);
  b.run(0x8100);
  uint8_t block[kGsuStateSize];
  gsu_save_state(b.g, block);
  EXPECT_EQ(block[12], 0x5A);
  EXPECT_EQ(block[13], 0xA5);
  EXPECT_EQ(block[74], 0x42);  // colr
  EXPECT_EQ(block[77], 4);     // vcr
  EXPECT_EQ(block[80], 0x01);  // pipeline after STOP
  EXPECT_EQ(block[648] | block[649] << 8, 0xFFFF);
  EXPECT_EQ(block[688], 1);  // irq

  Board c;
  gsu_load_state(c.g, block);
  uint8_t again[kGsuStateSize];
  gsu_save_state(c.g, again);
  EXPECT_EQ(memcmp(block, again, kGsuStateSize), 0);

  // Damaged register indices cannot reach past the register file.
  block[84] = 0xFF;
  block[85] = 0x80;
  gsu_load_state(c.g, block);
  EXPECT_LT(c.g->sreg, 16);
  EXPECT_LT(c.g->dreg, 16);
}

TEST(Gsu, GoHistoryRecordsRuns) {
  Board b;
  b.put(0x700, {0x01, 0x00, 0x01});
  b.run(0x8700);
  b.run(0x8700);
  GsuGoEntry e[4];
  ASSERT_EQ(gsu_go_history(e, 4), 2u);
  EXPECT_EQ(e[0].pc24, 0x008700u);
  EXPECT_GT(e[0].stop_master, e[0].start_master);
  EXPECT_GE(e[1].start_master, e[0].stop_master);
  GsuGoEntry newest[1];
  EXPECT_EQ(gsu_go_history(newest, 1), 1u);
  EXPECT_EQ(newest[0].start_master, e[1].start_master);
}

}  // namespace
