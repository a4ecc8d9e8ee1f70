// The Cx4 running HG51B programs of our own from cartridge ROM: the data ROM
// at known points, the instruction set, the bus port's waits, the cache
// pages, DMA, the CPU's window and the state block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/coproc/coproc.h"
#include "snes/coproc/cx4.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu_bus.h"
#include "snes/snes.h"
#include "tests/support/hg51_asm.h"
#include "tests/support/testdata.h"

using namespace hg51;
namespace fs = std::filesystem;

namespace {

// start() and preload() write this base byte by byte, low byte first, into $7F49-$7F4B. By the
// same mapping, a gpr holding $008100 in the bus tests points at ROM offset $100.
constexpr uint32_t kProgramBase = 0x008000;  // Cx4 bus address of ROM offset 0

// The fixture holds a zero-filled ROM image and at most one engine. Each call to make() replaces
// the engine, so a loop of cases builds a fresh one per pass, and TearDown destroys whichever
// engine was made last.
class Cx4Test : public ::testing::Test {
 protected:
  // The 0x80000-byte image starts as all zeros. Tests place their programs over it before make()
  // hands it to cx4_create.
  void SetUp() override { rom_.assign(0x80000, 0); }
  void TearDown() override {
    // A test that never called make() has no engine to destroy.
    if (c_) cx4_destroy(c_);
  }
  // A fresh engine over the ROM as it stands, with the computed data ROM.
  Cx4* make() {
    // make() may run several times in one test. The old engine is destroyed first, so c_ always
    // names the newest one.
    if (c_) cx4_destroy(c_);
    c_ = cx4_create(rom_.data(), uint32_t(rom_.size()), nullptr, 0);
    // The data ROM is filled from the closed forms here instead of by cx4_load_firmware. That
    // avoids any file lookup or log output; data_rom_ready is then set by hand, as the loader
    // would set it.
    for (int i = 0; i < kCx4DataRomWords; i++) c_->data_rom[i] = cx4_data_rom_entry(i);
    c_->data_rom_ready = 1;
    return c_;
  }
  // Every register access goes through cx4_cpu_write, the same window the SNES CPU uses, not
  // through the struct.
  void io(uint16_t reg, uint8_t v) { cx4_cpu_write(c_, reg, v); }
  void set_gpr(int n, uint32_t v) {
    // gpr n takes three bytes at $7F80 + 3n, low byte first. For example, gpr 3 = $ABCDEF writes
    // $EF to $7F89, $CD to $7F8A and $AB to $7F8B.
    for (int b = 0; b < 3; b++) io(uint16_t(0x7F80 + n * 3 + b), uint8_t(v >> (8 * b)));
  }
  void start(uint16_t pb = 0, uint8_t pc = 0) {
    // The writes go in a fixed order: program base first, then pb at $7F4D-$7F4E, then the pc byte
    // at $7F4F. The defaults pb 0 and pc 0 name the first word placed at ROM offset 0.
    io(0x7F49, uint8_t(kProgramBase)), io(0x7F4A, uint8_t(kProgramBase >> 8)), io(0x7F4B, uint8_t(kProgramBase >> 16));
    io(0x7F4D, uint8_t(pb)), io(0x7F4E, uint8_t(pb >> 8));
    io(0x7F4F, pc);
  }
  // Loads page 0 while halted, so that later single rounds cost only the
  // instructions themselves.
  void preload() {
    io(0x7F49, uint8_t(kProgramBase)), io(0x7F4A, uint8_t(kProgramBase >> 8)), io(0x7F4B, uint8_t(kProgramBase >> 16));
    // Unlike start(), this writes $7F48 after the base instead of pb and pc.
    io(0x7F48, 0);
    // A page is 256 words fetched at wait_rom + 1 cycles each. At the wait of 3 seen in the state
    // test, that is 256 x 4 = 1024 cycles.
    cx4_run(c_, 256 * (c_->io.wait_rom + 1));
    // A budget of exactly 0 shows the page load used every cycle it was given, no more and no
    // less.
    ASSERT_EQ(c_->budget, 0);
    ASSERT_EQ(c_->io.cache_enable, 0);
  }
  // Runs a program at ROM offset 0 until it halts.
  Cx4* run(const std::vector<uint16_t>& program, const std::vector<std::pair<int, uint32_t>>& gprs = {}) {
    // The order is: place the code, build the engine over it, preset gprs, then start at pb 0, pc
    // 0.
    place(rom_, 0, program);
    make();
    for (auto [n, v] : gprs) set_gpr(n, v);
    start();
    // 20000 cycles is far more than any program in these tables needs. EXPECT rather than ASSERT
    // lets the caller still check registers when the halt is missing.
    cx4_run(c_, 20000);
    EXPECT_EQ(c_->io.halt, 1);
    return c_;
  }

  std::vector<uint8_t> rom_;
  Cx4* c_ = nullptr;
};

TEST(Cx4DataRom, KnownPointsOfEachFormula) {
  struct Case {
    int index;
    uint32_t value;
  };
  // The index picks the table: 0-255 reciprocals, 256-511 square roots, then 128-entry curves at
  // 512, 640, 768 and 896. The sine at 576 and the cosine at 960 share $B504F3.
  const Case cases[] = {
      {0, 0xFFFFFF},   {1, 0x800000},   {2, 0x400000},   {3, 0x2AAAAA},    // reciprocals
      {256, 0},        {257, 0x100000}, {260, 0x200000}, {320, 0x800000},  // square roots
      {512, 0},        {576, 0xB504F3},                                    // sine, k = 64: sqrt(1/2)
      {640, 0},        {704, 0x2AAAAA},                                    // arcsine of 1/2: pi/6
      {768, 0},        {800, 0x6A09},   {832, 0x10000},                    // tangent, pi/8 and pi/4
      {896, 0xFFFFFF}, {960, 0xB504F3},                                    // cosine
  };
  // Streaming the index makes each failure name its entry.
  for (const Case& c : cases) EXPECT_EQ(cx4_data_rom_entry(c.index), c.value) << "entry " << c.index;
  // Every entry must fit in 24 bits. ASSERT stops at the first bad entry instead of reporting up
  // to 1024 failures.
  for (int i = 0; i < kCx4DataRomWords; i++) ASSERT_LE(cx4_data_rom_entry(i), 0xFFFFFFu) << i;
  // Each curve is monotonic over its 128 points.
  for (int base : {512, 640, 768}) {
    // Sine, arcsine and tangent must rise strictly at each step.
    for (int k = 1; k < 128; k++) ASSERT_GT(cx4_data_rom_entry(base + k), cx4_data_rom_entry(base + k - 1));
  }
  // The cosine uses LE, so neighbouring entries may be equal but never rise.
  for (int k = 1; k < 128; k++) ASSERT_LE(cx4_data_rom_entry(896 + k), cx4_data_rom_entry(896 + k - 1));
}

TEST(Cx4DataRom, CrossCheckFile) {
  const fs::path dir = testsupport::temp_dir("cx4-datarom");
  const fs::path old = fs::current_path();
  // Moving into a fresh directory makes the relative names cx4.rom, cx4.data.rom and odd.rom refer
  // only to files this test writes. The old directory is restored at the end.
  fs::current_path(dir);
  std::vector<uint8_t> table(3072);
  // The table is 1024 entries of 3 bytes each, low byte first, giving the 3072 bytes the loader's
  // size message expects.
  for (int i = 0; i < 1024; i++)
    for (int b = 0; b < 3; b++) table[i * 3 + b] = uint8_t(cx4_data_rom_entry(i) >> (8 * b));
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  std::vector<uint8_t> rom(0x8000, 0);
  // Each load builds a new engine, captures stderr around cx4_load_firmware and returns the log.
  // The engine is handed back through out, so the caller destroys it.
  auto load = [&](Cx4** out) {
    *out = cx4_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
    testing::internal::CaptureStderr();
    cx4_load_firmware(*out);
    return testing::internal::GetCapturedStderr();
  };
  // With the variable unset and no files present, the data ROM is synthesized and still marked
  // ready.
  unsetenv("TALVOR_CX4_ROM");
  Cx4* c = nullptr;
  std::string err = load(&c);
  EXPECT_NE(err.find("[cx4] data ROM synthesized from closed forms (no cx4.rom present"), std::string::npos);
  EXPECT_EQ(c->data_rom_ready, 1u);
  cx4_destroy(c);

  // The 100-byte cx4.rom is rejected by its size alone. The lookup still goes on to cx4.data.rom,
  // which matches the synthesis in all 1024 entries.
  write("cx4.rom", std::vector<uint8_t>(100, 0));  // too short: skipped
  write("cx4.data.rom", table);
  err = load(&c);
  EXPECT_NE(err.find("[cx4] cx4.rom is 100 bytes, expected 3072 \xE2\x80\x94 ignoring\n"), std::string::npos);
  EXPECT_NE(err.find("[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n"),
            std::string::npos);
  cx4_destroy(c);

  // A differing file wins and is reported.
  std::vector<uint8_t> odd = table;
  // Byte 5 x 3 is the low byte of entry 5, so the file's entry 5 differs from the synthesis only
  // in bit 0.
  odd[5 * 3] ^= 1;
  write("odd.rom", odd);
  // The variable names a file to use. Its value is cleared right after the load so later tests
  // never see it.
  setenv("TALVOR_CX4_ROM", "odd.rom", 1);
  err = load(&c);
  unsetenv("TALVOR_CX4_ROM");
  EXPECT_NE(err.find("[cx4] 1 of 1024 synthesized entries differ from odd.rom (first at 5:"), std::string::npos);
  // The loaded value is the file's, not the synthesized one.
  EXPECT_EQ(c->data_rom[5], cx4_data_rom_entry(5) ^ 1);
  cx4_destroy(c);
  fs::current_path(old);
}

TEST_F(Cx4Test, ArithmeticLogicAndShifts) {
  // A flag given as X is skipped by the checks below; 0 or 1 must match exactly.
  constexpr int X = -1;  // flag not checked
  struct Case {
    const char* name;
    std::vector<uint16_t> program;  // halt is appended
    uint32_t gpr0;
    uint32_t a;
    int n, z, c, v;
  };
  // The shift modes A1, A8 and A16 shift a before the operation. For example, $40 shifted 8 plus
  // $10 is $4010, and $02 shifted 16 plus $123 is $020123. After a subtraction, c = 1 means no
  // borrow: $100 - $100 gives 0 with c = 1, while 5 - 6 gives $FFFFFF with c = 0. Products are
  // signed: $FFFFFF times 3 leaves $FFFFFD low and $FFFFFF high, and $800000 squared has high half
  // $400000.
  const Case cases[] = {
      {"add imm shifted by 8", {ldi_a(0x40), add_i(0x10, A8)}, 0, 0x4010, 0, 0, 0, 0},
      {"add carries out", {ld_a(K_ALL), add_i(1)}, 0, 0x000000, 0, 1, 1, 0},
      {"add overflows", {ld_a(K_MAXPOS), add_i(1)}, 0, 0x800000, 1, 0, 0, 1},
      {"add reg shifted by 16", {ldi_a(0x02), add_r(gpr(0), A16)}, 0x000123, 0x020123, 0, 0, 0, 0},
      {"add reg shifted by 1", {ldi_a(0x40), add_r(gpr(0), A1)}, 0x000001, 0x000081, 0, 0, 0, 0},
      {"sub borrows", {ldi_a(5), sub_i(6)}, 0, 0xFFFFFF, 1, 0, 0, X},
      {"sub reg", {ld_a(gpr(0)), sub_r(K_ALL)}, 0x000010, 0x000011, 0, 0, 0, X},
      {"reverse sub imm", {ldi_a(1), rsub_i(0x10)}, 0, 0x00000F, 0, 0, 1, X},
      {"reverse sub reg", {ldi_a(1), rsub_r(gpr(0), A8)}, 0x000100, 0x000000, 0, 1, 1, X},
      {"compare keeps a", {ldi_a(7), cmp_a_i(7)}, 0, 7, 0, 1, 1, X},
      {"compare imm - a", {ldi_a(8), cmp_i_a(7)}, 0, 8, 1, 0, 0, X},
      {"compare reg - a", {ldi_a(1), cmp_r_a(gpr(0))}, 0x000002, 1, 0, 0, 1, X},
      {"compare a - reg", {ldi_a(1), cmp_a_r(gpr(0))}, 0x000002, 1, 1, 0, 0, X},
      {"sign extend 8", {ldi_a(0x80), sext8()}, 0, 0xFFFF80, 1, 0, 0, 0},
      {"sign extend 16", {ld_a(gpr(0)), sext16()}, 0x017FFF, 0x007FFF, 0, 0, 0, 0},
      {"xnor imm", {ldi_a(0x0F), xnor_i(0xFF)}, 0, 0xFFFF0F, 1, 0, 0, 0},
      {"xor reg to zero", {ld_a(gpr(0)), xor_r(gpr(0))}, 0x123456, 0, 0, 1, 0, 0},
      {"and reg", {ld_a(K_ALL), and_r(gpr(0))}, 0x800001, 0x800001, 1, 0, 0, 0},
      {"and imm is 8 bits", {ld_a(K_ALL), and_i(0xF0)}, 0, 0x0000F0, 0, 0, 0, 0},
      {"and imm of shifted a", {ld_a(K_ALL), and_i(0xF0, A8)}, 0, 0, 0, 1, 0, 0},
      {"or imm", {ldi_a(0x01), or_i(0x80, A8)}, 0, 0x000180, 0, 0, 0, 0},
      {"or reg", {ldi_a(0x01), or_r(gpr(0))}, 0x800000, 0x800001, 1, 0, 0, 0},
      {"shift right", {ld_a(K_SIGN), shr_i(4)}, 0, 0x080000, 0, 0, 0, 0},
      {"shift right past 24 does nothing", {ld_a(K_SIGN), shr_i(25)}, 0, 0x800000, 1, 0, 0, 0},
      {"arithmetic shift", {ld_a(K_SIGN), asr_i(4)}, 0, 0xF80000, 1, 0, 0, 0},
      {"arithmetic shift by 24 fills sign", {ld_a(K_SIGN), asr_i(24)}, 0, 0xFFFFFF, 1, 0, 0, 0},
      {"rotate", {ldi_a(0x01), ror_i(1)}, 0, 0x800000, 1, 0, 0, 0},
      {"rotate by reg", {ldi_a(0x12), ror_r(gpr(0))}, 8, 0x120000, 0, 0, 0, 0},
      {"rotate by 24 keeps", {ldi_a(0x12), ror_i(24)}, 0, 0x000012, 0, 0, 0, 0},
      {"shift left", {ldi_a(0x81), shl_i(16)}, 0, 0x810000, 1, 0, 0, 0},
      {"shift left drops high bits", {ld_a(K_SIGN), shl_i(1)}, 0, 0, 0, 1, 0, 0},
      {"shift left by reg", {ldi_a(0x03), shl_r(gpr(0))}, 4, 0x30, 0, 0, 0, 0},
      {"swap with a register", {ldi_a(0x11), swap(0)}, 0x00ABCD, 0x00ABCD, 0, 0, 0, 0},
      {"clear", {ldi_a(5), ldi_p(3), clear()}, 0, 0, 0, 0, 0, 0},
      {"multiply imm, low half", {ld_a(K_ALL), mul_i(3), ld_a(MUL_LO)}, 0, 0xFFFFFD, 0, 0, 0, 0},
      {"multiply imm, high half", {ld_a(K_ALL), mul_i(3), ld_a(MUL_HI)}, 0, 0xFFFFFF, 0, 0, 0, 0},
      {"multiply signed regs", {ld_a(K_SIGN), mul_r(K_SIGN), ld_a(MUL_HI)}, 0, 0x400000, 0, 0, 0, 0},
      {"multiply reg, low half", {ld_a(gpr(0)), mul_r(gpr(0)), ld_a(MUL_LO)}, 0x001001, 0x002001, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint16_t> program = k.program;
    program.push_back(halt());
    // Each case gets a fresh engine from run(), with gpr 0 preset to the case's value.
    Cx4* c = run(program, {{0, k.gpr0}});
    EXPECT_EQ(c->r.a, k.a);
    if (k.n != X) {
      EXPECT_EQ(c->r.n, k.n);
    }
    if (k.z != X) {
      EXPECT_EQ(c->r.z, k.z);
    }
    if (k.c != X) {
      EXPECT_EQ(c->r.c, k.c);
    }
    if (k.v != X) {
      EXPECT_EQ(c->r.v, k.v);
    }
  }
  // swap exchanges a with gpr 3, so the gpr gets the old a, $11, in place of $ABCDEF.
  Cx4* c = run({ldi_a(0x11), swap(3), halt()}, {{3, 0xABCDEF}});
  EXPECT_EQ(c->r.gpr[3], 0x11u);
  // gpr 3's low byte sits at $7F80 + 9 = $7F89.
  EXPECT_EQ(cx4_cpu_read(c, 0x7F89), 0x11);  // gpr 3, low byte, through the window
  EXPECT_EQ(cx4_cpu_read(c, 0x7FC9 + 1), 0x00);
}

// V after a subtraction is the signed overflow of the 24-bit difference:
// only operands of opposite signs can overflow, and only when the result's
// sign leaves the minuend's.
TEST_F(Cx4Test, SubtractionOverflowIsSignedOverflow) {
  struct Case {
    const char* name;
    std::vector<uint16_t> program;  // halt is appended
    uint32_t a;
    int c, v;
  };
  // V is set only when the operands' signs differ and the result's sign leaves the minuend's. For
  // example, $800000 - 1 = $7FFFFF flips from negative to positive, so v = 1. In $FFFFFF - $7FFFFF
  // = $800000, the result keeps the minuend's sign, so v = 0. The reverse forms take a as the
  // subtrahend, and the compares set flags but leave a as it was.
  const Case cases[] = {
      {"5 - 6 borrows without overflow", {ldi_a(5), sub_i(6)}, 0xFFFFFF, 0, 0},
      {"min - 1 overflows to max", {ld_a(K_SIGN), sub_i(1)}, 0x7FFFFF, 1, 1},
      {"max - (-1) overflows to min", {ld_a(K_MAXPOS), sub_r(K_ALL)}, 0x800000, 0, 1},
      {"0 - min overflows", {ldi_a(0), sub_r(K_SIGN)}, 0x800000, 0, 1},
      {"-1 - max is exactly min", {ld_a(K_ALL), sub_r(K_MAXPOS)}, 0x800000, 1, 0},
      {"-1 - min is exactly max", {ld_a(K_ALL), sub_r(K_SIGN)}, 0x7FFFFF, 1, 0},
      {"min - min is zero", {ld_a(K_SIGN), sub_r(K_SIGN)}, 0, 1, 0},
      {"max - 0 keeps max", {ld_a(K_MAXPOS), sub_r(K_ZERO)}, 0x7FFFFF, 1, 0},
      {"reverse: 16 - min overflows", {ld_a(K_SIGN), rsub_i(0x10)}, 0x800010, 0, 1},
      {"reverse: min - 1 overflows", {ldi_a(1), rsub_r(K_SIGN)}, 0x7FFFFF, 1, 1},
      {"reverse: 1 - 2 does not", {ldi_a(2), rsub_i(1)}, 0xFFFFFF, 0, 0},
      {"compare 0 - min overflows, a kept", {ldi_a(0), cmp_a_r(K_SIGN)}, 0, 0, 1},
      {"compare 5 - 6 does not", {ldi_a(5), cmp_a_i(6)}, 5, 0, 0},
      {"compare min - a (1) overflows", {ldi_a(1), cmp_r_a(K_SIGN)}, 1, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint16_t> program = k.program;
    program.push_back(halt());
    Cx4* c = run(program);
    // Unlike the previous table, c and v are both checked in every case here.
    EXPECT_EQ(c->r.a, k.a);
    EXPECT_EQ(c->r.c, k.c);
    EXPECT_EQ(c->r.v, k.v);
  }
}

TEST_F(Cx4Test, DataMemoryAndConstants) {
  Cx4* c = make();
  // The CPU writes $11, $22 and $33 into data RAM at $6010-$6012, which the three rdram_a reads
  // gather into ram_data.
  for (uint16_t i = 0; i < 3; i++) io(uint16_t(0x6010 + i), uint8_t(0x11 * (i + 1)));
  place(rom_, 0,
        {
            ldi_a(0x10), rdram_a(0), ldi_a(0x11), rdram_a(1), ldi_a(0x12), rdram_a(2),  // ram_data = $332211
            ldi_a(0x20), st_a(DPR),
            wrram_dpr(0, 0x05), wrram_dpr(2, 0x06),                                      // $25 = $11, $26 = $33
            ld_a(gpr(1)), wrram_a(1),                                                    // $C05 lands at $805
            rdrom(257), ld_a(ROM_DATA), st_a(gpr(2)),
            ldi_a(0x03), rdrom_a(), ld_mdr(ROM_DATA),                                    // entry 3
            rdram_dpr(0, 0x06),                                                          // byte 0 = $33
            halt(),
        });
  // gpr 1 holds $C05, an address past $BFF. The wrram_a write is read back $400 lower, at $6805.
  set_gpr(1, 0x000C05);
  start();
  cx4_run(c, 20000);
  ASSERT_EQ(c->io.halt, 1);
  // ram_data starts as $332211. The last rdram_dpr reads $26, which holds $33, into byte 0, giving
  // $332233.
  EXPECT_EQ(c->r.ram_data, 0x332233u);
  EXPECT_EQ(cx4_cpu_read(c, 0x6025), 0x11);
  // $7026 answers for data RAM byte $26, the same byte as $6026.
  EXPECT_EQ(cx4_cpu_read(c, 0x7026), 0x33);  // the $7000 mirror
  EXPECT_EQ(cx4_cpu_read(c, 0x6805), 0x22);
  // rdrom(257) yields the square-root entry 257, $100000, also checked in
  // KnownPointsOfEachFormula.
  EXPECT_EQ(c->r.gpr[2], 0x100000u);
  // With a = 3, rdrom_a fetches entry 3, $2AAAAA, the same value as the reciprocal point.
  EXPECT_EQ(c->r.mdr, 0x2AAAAAu);
}

TEST_F(Cx4Test, JumpsSkipsAndCalls) {
  std::vector<uint16_t> program(32, nop());
  const std::vector<uint16_t> head = {
      ldi_a(1), sub_i(1),    // 0-1: z and c set
      jz(5),                 // 2: taken
      ldi_a(0xEE), halt(),   // 3-4
      skip(2, true),         // 5: z is set: skip 6
      ldi_a(0xDD),           // 6
      jsr(20),               // 7
      st_a(gpr(1)),          // 8: after the return
      skip(1, false),        // 9: c is set: no skip
      ldi_mdr(0x99),         // 10
      jn(4),                 // 11: n clear: not taken
      jsrz(24),              // 12: loads keep the flags: z still set, taken
      jmp(30),               // 13
  };
  // Words 14-31 stay nop except for the subroutines at 20 and 24 and the halt at 30.
  std::copy(head.begin(), head.end(), program.begin());
  program[20] = ldi_a(0x42);
  program[21] = rts();
  program[24] = st_mdr(gpr(2));
  program[25] = rts();
  program[30] = halt();
  Cx4* c = run(program);
  // a = $42 shows the loads at 3 and 6 never ran: jz and the skip both jumped past them.
  EXPECT_EQ(c->r.a, 0x42u);
  EXPECT_EQ(c->r.gpr[1], 0x42u);
  EXPECT_EQ(c->r.gpr[2], 0x99u);
  // The halt sits at 30, and pc ends one past it.
  EXPECT_EQ(c->r.pc, 31);
  EXPECT_EQ(c->stack[0], 0u) << "every call returned";
}

TEST_F(Cx4Test, BusReadWaitsItsCycles) {
  rom_[0x100] = 0x5A;
  // Three ROM wait settings show that the access time follows the setting.
  for (int wait_rom : {0, 3, 7}) {
    SCOPED_TRACE(wait_rom);
    // With WAIT: the round of WAIT costs its fetch plus the rest of the access.
    place(rom_, 0, {ld_mar(gpr(0)), ld_a(BUS_ROM), wait(), ld_a(MDR), halt()});
    Cx4* c = make();
    // The wait count goes in the high nibble of $7F50, so wait_rom = 3 writes $30.
    io(0x7F50, uint8_t(wait_rom << 4));
    // Caching page 0 first means each one-cycle round below runs one instruction and pays no fetch
    // from ROM.
    preload();
    set_gpr(0, 0x008100);  // ROM offset $100
    start();
    cx4_run(c, 1);
    // The second round starts the bus read, leaving wait_rom + 1 cycles pending: 4 at a wait of 3.
    cx4_run(c, 1);
    EXPECT_EQ(c->io.bus_pending, wait_rom + 1);
    EXPECT_TRUE(cx4_busy(c));
    cx4_run(c, 1);
    // Given one cycle, the WAIT round costs wait_rom + 1 in all. At a wait of 3 that leaves the
    // budget at 1 - 4 = -3.
    EXPECT_EQ(c->budget, -wait_rom) << "WAIT spent exactly the remaining cycles";
    EXPECT_EQ(c->io.bus_enable, 0);
    EXPECT_EQ(c->r.mdr, 0x5Au);

    // Without: the access completes by itself after wait_rom + 1 cycles.
    std::vector<uint16_t> spin = {ld_mar(gpr(0)), ld_a(BUS_ROM)};
    // Nops keep the engine busy while the read finishes without a WAIT. The halt comes after them.
    spin.resize(12, nop());
    spin.push_back(halt());
    place(rom_, 0, spin);
    c = make();
    io(0x7F50, uint8_t(wait_rom << 4));
    preload();
    set_gpr(0, 0x008100);
    start();
    // Two cycles run ld_mar and start the read.
    cx4_run(c, 2);
    int rounds = 0;
    while (c->io.bus_enable && rounds < 20) cx4_run(c, 1), rounds++;
    EXPECT_EQ(rounds, wait_rom + 1);
    EXPECT_EQ(c->r.mdr, 0x5Au);
  }
}

TEST_F(Cx4Test, BusWriteReachesDataRam) {
  // gpr 0 = $006123 is the bus address. WAIT lets the write finish before the halt, and the CPU
  // then reads the byte at the same address.
  Cx4* c = run({ld_mar(gpr(0)), ldi_mdr(0xC3), st_mdr(BUS_RAM), wait(), halt()}, {{0, 0x006123}});
  EXPECT_EQ(cx4_cpu_read(c, 0x6123), 0xC3);
}

TEST_F(Cx4Test, CachePagesAndRunningOffTheEnd) {
  // Code of pb n at ROM offset n x $200. A miss loads the page not in use,
  // so the start lands in page 1 and the far jump to pb 1 in page 0, from
  // whose end the program runs on into pb 2 in page 1.
  std::vector<uint16_t> pb0(256, nop()), pb1(256, nop()), pb2(256, nop());
  pb0[0] = ldi_p(1);
  pb0[1] = jmp(0, true);
  pb1[0] = ldi_p(2);
  pb1[255] = ldi_a(0x33);
  // a goes from $33, loaded at pb 1's last word, to $34 only if execution runs on into pb 2.
  pb2[0] = add_i(1);
  place(rom_, 0, pb0);
  place(rom_, 0x200, pb1);
  place(rom_, 0x400, pb2);
  struct Case {
    const char* name;
    uint8_t locks;
    uint32_t a;
    uint16_t pb;
  };
  const Case cases[] = {
      {"runs on into page 1, then halts", 0, 0x34, 2},
      {"page 1 locked: halts at the end of page 0", 2, 0x33, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Cx4* c = make();
    // $7F4C holds the page locks; the value 2 locks page 1. The register reads back unchanged
    // after the run.
    io(0x7F4C, k.locks);
    start();
    cx4_run(c, 20000);
    EXPECT_EQ(c->io.halt, 1);
    EXPECT_EQ(c->r.a, k.a);
    EXPECT_EQ(c->r.pb, k.pb);
    // The halt raises the interrupt line in both cases.
    EXPECT_EQ(c->irq_line, 1);
    EXPECT_EQ(cx4_cpu_read(c, 0x7F4C), k.locks);
  }
  Cx4* c = make();
  start();
  cx4_run(c, 20000);
  // After the unlocked run, page 0 holds pb 1 at $8200 and page 1 holds pb 2 at $8400. Page 1 is
  // the page in use at the halt.
  EXPECT_EQ(c->io.cache_address[0], kProgramBase + 0x200);
  EXPECT_EQ(c->io.cache_address[1], kProgramBase + 0x400);
  EXPECT_EQ(c->io.cache_page, 1);
}

TEST_F(Cx4Test, FarJumpsSwapPagesAndReuseThem) {
  std::vector<uint16_t> page0(256, nop()), page1(256, nop());
  page0[0] = ldi_p(1);
  page0[1] = jmp(0, true);  // to pb 1: loads the other page
  page0[2] = halt();
  page1[0] = ldi_p(0);
  page1[1] = add_i(1);
  page1[2] = jmp(2, true);  // back to pb 0: still cached
  place(rom_, 0, page0);
  place(rom_, 0x200, page1);
  // Cycles after page 0 is loaded: 1 + 3, a page load of 256 x (3 + 1), 1 + 1 + 3, then halt 1.
  const int64_t cycles = 1 + 3 + 1024 + 1 + 1 + 3 + 1;
  for (int64_t given : {cycles - 1, cycles}) {
    SCOPED_TRACE(given);
    Cx4* c = make();
    preload();
    start();
    cx4_run(c, given);
    // One cycle short stops before the halt, yet a is already 1, because the add ran earlier.
    EXPECT_EQ(c->io.halt, given == cycles);
    EXPECT_EQ(c->r.a, 1u);
  }
  // pb 0 went to page 1 at the preload, pb 1 to page 0; the way back hit.
  EXPECT_EQ(c_->io.cache_address[0], kProgramBase + 0x200);
  EXPECT_EQ(c_->io.cache_address[1], kProgramBase);
  EXPECT_EQ(c_->io.cache_page, 1);
  // Budget 0 shows the count of 1034 is exact, with nothing left over.
  EXPECT_EQ(c_->budget, 0);
}

TEST_F(Cx4Test, DmaCopiesAndLocks) {
  for (int i = 0; i < 16; i++) rom_[0x400 + i] = uint8_t(0xA0 + i);
  auto dma = [&](uint32_t src, uint32_t dst, uint16_t len) {
    // The source goes in $7F40-$7F42, the length in $7F43-$7F44 and the destination in
    // $7F45-$7F47. The top destination byte is written last, and the engine reports busy right
    // after it.
    for (int b = 0; b < 3; b++) io(uint16_t(0x7F40 + b), uint8_t(src >> (8 * b)));
    io(0x7F43, uint8_t(len)), io(0x7F44, uint8_t(len >> 8));
    for (int b = 0; b < 3; b++) io(uint16_t(0x7F45 + b), uint8_t(dst >> (8 * b)));
  };
  Cx4* c = make();
  dma(0x008400, 0x006000, 16);
  EXPECT_TRUE(cx4_busy(c));
  // Bit 7 of $7F5E is set while the transfer is pending.
  EXPECT_EQ(cx4_cpu_read(c, 0x7F5E) & 0x80, 0x80);
  // 16 bytes at 5 cycles each is 80 cycles, and a budget of 0 shows the transfer used exactly that
  // many.
  cx4_run(c, 16 * (4 + 1));  // ROM waits 3 + 1, data RAM 1, per byte
  EXPECT_EQ(c->budget, 0);
  EXPECT_FALSE(cx4_busy(c));
  for (int i = 0; i < 16; i++) EXPECT_EQ(cx4_cpu_read(c, uint16_t(0x6000 + i)), 0xA0 + i);

  struct Case {
    const char* name;
    uint32_t src, dst;
  };
  // These copies stay within one memory, ROM to ROM or RAM to RAM, and both end with the lock set.
  const Case locking[] = {{"ROM to ROM", 0x008400, 0x009000}, {"RAM to RAM", 0x700000, 0x700100}};
  for (const Case& k : locking) {
    SCOPED_TRACE(k.name);
    c = make();
    dma(k.src, k.dst, 4);
    cx4_run(c, 100);
    EXPECT_EQ(c->io.lock, 1);
    EXPECT_EQ(c->budget, 0) << "a locked processor still spends its time";
    // A write to $7F53 clears the lock, after which the transfer finishes without locking again.
    io(0x7F53, 0);
    EXPECT_EQ(c->io.lock, 0);
    cx4_run(c, 100);
    EXPECT_EQ(c->io.lock, 0) << "the unlocked DMA does not lock again";
    EXPECT_FALSE(cx4_busy(c));
  }
}

TEST_F(Cx4Test, StatusInterruptAndSuspend) {
  Cx4* c = run({halt()});
  EXPECT_TRUE(cx4_irq_line(c));
  // After the halt, $7F5E reads $02.
  EXPECT_EQ(cx4_cpu_read(c, 0x7F5E), 0x02);  // i, halted, not busy
  EXPECT_EQ(cx4_cpu_read(c, 0x7F58), 0x00);
  // Writing 1 to $7F51 drops the line at once and keeps it low through the next halt.
  io(0x7F51, 1);
  EXPECT_FALSE(cx4_irq_line(c));
  EXPECT_EQ(cx4_cpu_read(c, 0x6F51), 0x01);  // the $6Fxx mirror
  start();
  cx4_run(c, 20000);
  EXPECT_FALSE(cx4_irq_line(c)) << "interrupts disabled";

  io(0x7F56, 0);  // suspend for 32 cycles
  // Bit 0 of $7F53 reads 1 once a suspend is set.
  EXPECT_EQ(cx4_cpu_read(c, 0x7F53) & 1, 1);
  EXPECT_EQ(cx4_cpu_read(c, 0x7F58), 0x00);
  cx4_run(c, 32);
  EXPECT_EQ(c->io.suspend_enable, 0);
  // The 32-cycle suspend ends exactly when its 32 cycles are used, leaving the budget at 0.
  EXPECT_EQ(c->budget, 0);
  io(0x7F55, 0);  // until the CPU ends it
  cx4_run(c, 500);
  EXPECT_EQ(c->io.suspend_enable, 1);
  // A write to $7F5D ends the open-ended suspend started through $7F55.
  io(0x7F5D, 0);
  EXPECT_EQ(c->io.suspend_enable, 0);
}

TEST_F(Cx4Test, StateSurvivesSaveLoadContinue) {
  for (int i = 0; i < 100; i++) rom_[0x100 + i] = uint8_t(i * 7);
  // Sums 100 ROM bytes read through the bus port into gpr 1.
  place(rom_, 0,
        {
            ld_mar(gpr(0)), ld_a(BUS_ROM), wait(), ld_a(MDR), add_r(gpr(1)), st_a(gpr(1)),  // 0-5
            ld_a(MAR), add_i(1), st_a(gpr(0)),                                           // 6-8
            ld_a(gpr(2)), sub_i(1), st_a(gpr(2)),                                        // 9-11
            jz(14), jmp(0), halt(),                                                      // 12-14
        });
  Cx4* c = make();
  set_gpr(0, 0x008100);
  set_gpr(2, 100);
  start();
  // 2500 cycles cover only part of the 100 loop passes, as the ASSERT checks, so the save happens
  // mid-run.
  cx4_run(c, 2500);
  ASSERT_EQ(c->io.halt, 0) << "still midway";
  std::vector<uint8_t> block(kCx4StateSize);
  cx4_save_state(c, block.data());
  // In the block, the register image starts at 4096 and holds gprs from byte 44 at 4 bytes each,
  // low byte first. gpr 2's low byte is therefore at 4096 + 44 + 8.
  EXPECT_EQ(block[4096 + 44 + 4 * 2], c->r.gpr[2] & 0xFF);  // gpr 2 in the register image
  // wait_rom is 3 here without any write to $7F50.
  EXPECT_EQ(block[4208 + 36], 3);                           // wait_rom in the I/O image

  Cx4* copy = cx4_create(rom_.data(), uint32_t(rom_.size()), nullptr, 0);
  for (int i = 0; i < kCx4DataRomWords; i++) copy->data_rom[i] = cx4_data_rom_entry(i);
  cx4_load_state(copy, block.data());
  std::vector<uint8_t> again(kCx4StateSize);
  cx4_save_state(copy, again.data());
  // Saving right after loading gives the same bytes, so the block round-trips in full.
  EXPECT_EQ(again, block);

  cx4_run(c, 20000);
  cx4_run(copy, 20000);
  uint32_t sum = 0;
  // Each byte is i x 7 cut to 8 bits, summed the way the program adds bus reads.
  for (int i = 0; i < 100; i++) sum += uint8_t(i * 7);
  EXPECT_EQ(c->r.gpr[1], sum);
  cx4_save_state(c, block.data());
  cx4_save_state(copy, again.data());
  // Both engines finish with identical blocks, so the loaded copy carried on exactly like the
  // original.
  EXPECT_EQ(again, block);
  cx4_destroy(copy);
}

TEST(Cx4Board, WindowVectorsAndClock) {
  snes_create(nullptr, 0);
  std::vector<uint8_t> rom(0x80000, 0);
  // ROM offset $7FEA appears at $00:FFEA, and offset 7 at $00:8007.
  rom[0x7FEA] = 0x11;  // $00:FFEA in the ROM
  rom[7] = 0x77;       // $00:8007, copied by the DMA below
  testing::internal::CaptureStderr();
  cart_load(&g_cart, CART_CX4, rom.data(), uint32_t(rom.size()), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(g_cart.cx4, nullptr);
  // The cartridge reports the Cx4's state size for its coprocessor block.
  EXPECT_EQ(coproc_state_size(&g_cart), kCx4StateSize);
  uint64_t* saved = g_cart.clock;
  uint64_t clock = 0;
  // Pointing the cart at a local clock lets the test decide when the engine catches up. The saved
  // pointer is restored before cart_free.
  g_cart.clock = &clock;
  cart_reset(&g_cart);

  // $7F6A holds vector[10], which appears at $FFEA while the engine is busy.
  cpu_write8(&g_cpu, 0x00, 0x7F6A, 0xAB);  // vector[10]
  // The write goes through bank $80 and is read back through bank $3F at the $7000 mirror.
  cpu_write8(&g_cpu, 0x80, 0x6005, 0x5C);  // data RAM through a mirror bank
  EXPECT_EQ(cart_read(&g_cart, 0x3F, 0x7005), 0x5C);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFEA), 0x11) << "idle: the ROM answers";
  // Arm a DMA: busy until the engine has run.
  for (uint16_t r : {0x7F40, 0x7F41, 0x7F42}) cpu_write8(&g_cpu, 0x00, r, r == 0x7F41 ? 0x80 : 0x00);
  cpu_write8(&g_cpu, 0x00, 0x7F43, 8);
  cpu_write8(&g_cpu, 0x00, 0x7F45, 0x00);
  cpu_write8(&g_cpu, 0x00, 0x7F46, 0x60);
  cpu_write8(&g_cpu, 0x00, 0x7F47, 0x00);
  // While the DMA is pending, both banks $00 and $80 read $FFEA from the vector, not from ROM.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFEA), 0xAB);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0xFFEA), 0xAB);
  // 1000 master cycles give the engine time to finish the transfer on the next access.
  clock += 1000;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFEA), 0x11) << "the DMA ran on the catch-up";
  EXPECT_EQ(cart_read(&g_cart, 0x00, 0x6007), 0x77);
  g_cart.clock = saved;
  cart_free(&g_cart);
}

}  // namespace
