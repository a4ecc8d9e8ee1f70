// The DSP-1 running firmware of our own, assembled here: every instruction
// class, the ports and their handshake, the clock, firmware loading and the
// state block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/coproc/coproc.h"
#include "snes/coproc/dsp1.h"
#include "snes/snes.h"
#include "tests/support/testdata.h"
#include "tests/support/upd77_asm.h"

using namespace upd77;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMasterHz = 21477272;

struct Dsp1Deleter {
  void operator()(Dsp1* d) const { dsp1_destroy(d); }
};
using Dsp1Ptr = std::unique_ptr<Dsp1, Dsp1Deleter>;

Dsp1Ptr with_firmware(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data_rom = {}) {
  Dsp1Ptr d(dsp1_create());
  std::vector<uint8_t> image = firmware_image(program, data_rom);
  dsp1_take_firmware(d.get(), image.data());
  return d;
}

void steps(Dsp1* d, int n) {
  for (int i = 0; i < n; i++) dsp1_step(d);
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  FILE* f = fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Master cycles needed for the engine to have run n instructions from 0.
// Runs a test body in another working directory and comes back.
struct InDirectory {
  fs::path old = fs::current_path();
  explicit InDirectory(const fs::path& dir) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old); }
};

uint64_t master_for(uint64_t n) { return (n * kMasterHz + kDsp1ClockHz - 1) / kDsp1ClockHz; }

// A command loop: the host writes a command byte in 8-bit mode, then two
// 16-bit words; the firmware answers with command + first + second as one
// 16-bit word and waits for it to be read.
std::vector<uint32_t> adder_firmware() {
  Assembler as;
  as.label("top");
  as.emit(ld(0x0400, D_SR));                  // 8-bit transfers
  as.emit(op({.src = S_DR}));                 // ask for a command (RQM = 1)
  as.label("w1");
  as.jump(JRQM, "w1");
  as.emit(op({.src = S_DR, .dst = D_A}));     // take it; ask for the next
  as.emit(ld(0x00FF, D_B));                   // an 8-bit write keeps the high byte of DR
  as.emit(op({.alu = AND, .p = P_IDB, .src = S_B}));
  as.emit(ld(0x0000, D_SR));                  // 16-bit transfers
  as.label("w2");
  as.jump(JRQM, "w2");
  as.emit(op({.src = S_DR, .dst = D_TR}));
  as.label("w3");
  as.jump(JRQM, "w3");
  // The last input is taken without a new request, so RQM first rises
  // when the answer is ready.
  as.emit(op({.alu = ADD, .p = P_IDB, .src = S_DRNF}));
  as.emit(op({.alu = ADD, .p = P_IDB, .src = S_TR}));
  as.emit(op({.src = S_A, .dst = D_DR}));
  as.label("w4");
  as.jump(JRQM, "w4");
  as.jump(JMP, "top");
  return as.finish();
}

// The host side: every port access first brings the engine up to the
// host's clock, which moves on by `gap` master cycles per access.
struct Host {
  Dsp1* d;
  uint64_t clock = 0;
  uint64_t gap = 40;
  uint8_t read(bool status) {
    clock += gap;
    dsp1_catch_up(d, clock);
    return dsp1_read(d, status);
  }
  void write(uint8_t v) {
    clock += gap;
    dsp1_catch_up(d, clock);
    dsp1_write(d, false, v);
  }
  bool wait_rqm() {
    for (int i = 0; i < 1000; i++)
      if (read(true) & 0x80) return true;
    return false;
  }
  uint16_t command(uint8_t cmd, uint16_t x, uint16_t y) {
    EXPECT_TRUE(wait_rqm());
    write(cmd);
    write(uint8_t(x)), write(uint8_t(x >> 8));
    write(uint8_t(y)), write(uint8_t(y >> 8));
    EXPECT_TRUE(wait_rqm());
    uint16_t lo = read(false);
    uint16_t hi = read(false);
    return uint16_t(lo | hi << 8);
  }
};

TEST(Dsp1Alu, OperationsAndFlags) {
  struct Case {
    const char* name;
    Alu alu;
    uint16_t q, p;
    uint8_t cin;  // C of the other accumulator
    uint16_t r;
    uint8_t c, ov0, z, s0;
  };
  const Case cases[] = {
      {"or", OR, 0x1200, 0x0034, 0, 0x1234, 0, 0, 0, 0},
      {"and", AND, 0xFF0F, 0x80F0, 0, 0x8000, 0, 0, 0, 1},
      {"xor to zero", XOR, 0x5A5A, 0x5A5A, 0, 0x0000, 0, 0, 1, 0},
      {"sub borrow", SUB, 0x0000, 0x0001, 0, 0xFFFF, 1, 0, 0, 1},
      {"sub overflow", SUB, 0x8000, 0x0001, 0, 0x7FFF, 0, 1, 0, 0},
      {"add carry", ADD, 0xFFFF, 0x0001, 0, 0x0000, 1, 0, 1, 0},
      {"add overflow", ADD, 0x7FFF, 0x0001, 0, 0x8000, 0, 1, 0, 1},
      {"sbb takes carry", SBB, 0x0010, 0x0001, 1, 0x000E, 0, 0, 0, 0},
      {"adc takes carry", ADC, 0x0010, 0x0001, 1, 0x0012, 0, 0, 0, 0},
      {"adc carry out", ADC, 0xFFFF, 0x0000, 1, 0x0000, 1, 0, 1, 0},
      {"dec overflow", DEC, 0x8000, 0x1234, 0, 0x7FFF, 0, 1, 0, 0},
      {"dec borrow", DEC, 0x0000, 0x1234, 0, 0xFFFF, 1, 0, 0, 1},
      {"inc overflow", INC, 0x7FFF, 0x1234, 0, 0x8000, 0, 1, 0, 1},
      {"cmp", CMP, 0x00FF, 0x1234, 0, 0xFF00, 0, 0, 0, 1},
      {"shr1 keeps sign", SHR1, 0x8001, 0, 0, 0xC000, 1, 0, 0, 1},
      {"shl1 shifts carry in", SHL1, 0x8001, 0, 1, 0x0003, 1, 0, 0, 0},
      {"shl2 fills ones", SHL2, 0x1001, 0, 0, 0x4007, 0, 0, 0, 0},
      {"shl4 fills ones", SHL4, 0x1234, 0, 0, 0x234F, 0, 0, 0, 0},
      {"xchg", XCHG, 0x12F4, 0, 0, 0xF412, 0, 0, 0, 1},
  };
  for (int acc = 0; acc < 2; acc++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (acc ? " on B" : " on A"));
      Dsp1Ptr d = with_firmware({op({.alu = c.alu, .p = P_IDB, .acc = acc, .src = S_TR})});
      (acc ? d->b : d->a) = c.q;
      d->tr = c.p;
      (acc ? d->flags_a : d->flags_b).c = c.cin;
      dsp1_step(d.get());
      const Dsp1Flags& f = acc ? d->flags_b : d->flags_a;
      EXPECT_EQ(acc ? d->b : d->a, c.r);
      EXPECT_EQ(f.c, c.c);
      EXPECT_EQ(f.ov0, c.ov0);
      EXPECT_EQ(f.z, c.z);
      EXPECT_EQ(f.s0, c.s0);
      EXPECT_EQ(acc ? d->a : d->b, 0) << "the other accumulator is untouched";
    }
  }
}

TEST(Dsp1Alu, OperandSelectAndStickyOverflow) {
  // P select: data RAM at dp, the bus, m, n.
  Dsp1Ptr d = with_firmware({
      ld(0x0003, D_DP),
      ld(0x0100, D_MEM),                                    // ram[3] = $100
      ld(0x4001, D_K), ld(0x0400, D_L),                     // k*l = $1000400
      op({.alu = ADD, .p = P_RAM}),                         // a = $100
      op({.alu = ADD, .p = P_M}),                           // m = $200
      op({.alu = ADD, .p = P_N}),                           // n = $0800
      ld(0x7F00, D_TR),
      op({.alu = ADD, .p = P_IDB, .src = S_TR}),            // a = $8A00: overflow
      ld(0x8000, D_TR),
      op({.alu = ADD, .p = P_IDB, .src = S_TR}),            // a = $0A00: overflow back
  });
  steps(d.get(), 5);
  EXPECT_EQ(d->a, 0x0100);
  EXPECT_EQ(d->m, 0x0200);
  EXPECT_EQ(d->n, 0x0800);
  steps(d.get(), 2);
  EXPECT_EQ(d->a, 0x0B00);
  steps(d.get(), 2);
  EXPECT_EQ(d->a, 0x8A00);
  EXPECT_EQ(d->flags_a.ov0, 1);
  EXPECT_EQ(d->flags_a.ov1, 1);
  EXPECT_EQ(d->flags_a.s1, 1);
  steps(d.get(), 2);
  // The second overflow cancels the first: the three-term sum fits.
  EXPECT_EQ(d->a, 0x0A00);
  EXPECT_EQ(d->flags_a.ov0, 1);
  EXPECT_EQ(d->flags_a.ov1, 0);
  EXPECT_EQ(d->flags_a.s0, 0);
}

TEST(Dsp1Moves, SourcesAndDestinations) {
  std::vector<uint16_t> rom(1024, 0);
  rom[5] = 0xBEEF;
  rom[4] = 0x1357;
  Dsp1Ptr d = with_firmware(
      {
          ld(0x0005, D_RP),
          op({.src = S_RO, .dst = D_A}),           // a = rom[5]
          ld(0x0012, D_DP),
          ld(0xCAFE, D_MEM),                       // ram[$12]
          op({.src = S_MEM, .dst = D_B}),          // b = ram[$12]
          ld(0x2222, D_TRB),
          op({.src = S_TRB, .dst = D_TR}),
          ld(0x0042, D_DP),
          ld(0x0777, D_MEM),                       // ram[$42]: the KLM partner of dp $02/$42
          ld(0x0002, D_DP),
          ld(0x0003, D_KLM),                       // l = 3, k = ram[$42]
          ld(0x0010, D_KLR),                       // k = $10, l = rom[rp]
          op({.src = S_SGN, .dst = D_SOL}),        // so = $8000 - S1(A)
      },
      rom);
  steps(d.get(), 2);
  EXPECT_EQ(d->a, 0xBEEF);
  steps(d.get(), 3);
  EXPECT_EQ(d->b, 0xCAFE);
  steps(d.get(), 2);
  EXPECT_EQ(d->tr, 0x2222);
  steps(d.get(), 4);
  EXPECT_EQ(d->l, 3);
  EXPECT_EQ(d->k, 0x0777);
  EXPECT_EQ(d->m, uint16_t((0x777 * 3) >> 15));
  EXPECT_EQ(d->n, uint16_t((0x777 * 3) << 1));
  steps(d.get(), 1);
  EXPECT_EQ(d->k, 0x0010);
  EXPECT_EQ(d->l, int16_t(0xBEEF));
  EXPECT_EQ(d->m, uint16_t((0x10 * int32_t(int16_t(0xBEEF))) >> 15));
  steps(d.get(), 1);
  EXPECT_EQ(d->so, 0x8000);
}

TEST(Dsp1Moves, StatusRegisterWriteKeepsHandshakeBits) {
  Dsp1Ptr d = with_firmware({ld(0xFFFF, D_SR), ld(0x0000, D_SR)});
  d->st.rqm = 0;
  d->st.drs = 1;
  dsp1_step(d.get());
  // Every writable bit set; RQM and DRS as they were; DRS hidden while DRC.
  EXPECT_EQ(dsp1_sr(d.get()), 0x6F83);
  EXPECT_EQ(d->st.drs, 1);
  d->st.rqm = 1;
  dsp1_step(d.get());
  EXPECT_EQ(dsp1_sr(d.get()), kDsp1SrRqm | kDsp1SrDrs);
}

TEST(Dsp1Moves, PointerChanges) {
  struct Case {
    const char* name;
    uint32_t word;
    uint16_t dp, rp;  // after, from dp = $35, rp = $200
  };
  const Case cases[] = {
      {"dp low increments in its nibble", op({.dpl = DP_INC}), 0x36, 0x200},
      {"dp low decrements", op({.dpl = DP_DEC}), 0x34, 0x200},
      {"dp low clears, high xor", op({.dpl = DP_CLR, .dphm = 0x5}), 0x60, 0x200},
      {"rp decrement", op({.rpdec = true}), 0x35, 0x1FF},
      {"written dp ignores its own dp change", op({.dpl = DP_INC, .dphm = 0xF, .src = S_TR, .dst = D_DP}), 0x99,
       0x200},
      {"written rp ignores its own decrement", op({.rpdec = true, .src = S_TR, .dst = D_RP}), 0x35, 0x099},
      {"ld moves nothing else", ld(0x1234, D_A), 0x35, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dsp1Ptr d = with_firmware({c.word});
    d->dp = 0x35;
    d->rp = 0x200;
    d->tr = 0x0099;
    dsp1_step(d.get());
    EXPECT_EQ(d->dp, c.dp);
    EXPECT_EQ(d->rp, c.rp);
  }
  Dsp1Ptr w = with_firmware({op({.dpl = DP_INC})});
  w->dp = 0x3F;
  dsp1_step(w.get());
  EXPECT_EQ(w->dp, 0x30);
}

TEST(Dsp1Jumps, ConditionsCallsAndReturns) {
  struct Case {
    uint16_t cond;
    void (*set)(Dsp1*);  // makes the condition true
  };
  const Case cases[] = {
      {JCA, [](Dsp1* d) { d->flags_a.c = 1; }},     {JCB, [](Dsp1* d) { d->flags_b.c = 1; }},
      {JZA, [](Dsp1* d) { d->flags_a.z = 1; }},     {JZB, [](Dsp1* d) { d->flags_b.z = 1; }},
      {JOVA0, [](Dsp1* d) { d->flags_a.ov0 = 1; }}, {JOVB0, [](Dsp1* d) { d->flags_b.ov0 = 1; }},
      {JOVA1, [](Dsp1* d) { d->flags_a.ov1 = 1; }}, {JOVB1, [](Dsp1* d) { d->flags_b.ov1 = 1; }},
      {JSA0, [](Dsp1* d) { d->flags_a.s0 = 1; }},   {JSB0, [](Dsp1* d) { d->flags_b.s0 = 1; }},
      {JSA1, [](Dsp1* d) { d->flags_a.s1 = 1; }},   {JSB1, [](Dsp1* d) { d->flags_b.s1 = 1; }},
      {JDPLN0, [](Dsp1* d) { d->dp = 0x01; }},      {JDPLF, [](Dsp1* d) { d->dp = 0x2F; }},
      {JRQM, [](Dsp1* d) { d->st.rqm = 1; }},
  };
  for (const Case& c : cases) {
    // Each condition and its complement (one bit lower, or one lower for the dp tests).
    const uint16_t complement = c.cond >= JDPL0 && c.cond <= JDPLNF ? uint16_t(c.cond ^ 1) : uint16_t(c.cond - 2);
    for (int truth = 0; truth < 2; truth++) {
      SCOPED_TRACE(testing::Message() << std::hex << c.cond << " made " << truth);
      Dsp1Ptr d = with_firmware({jp(c.cond, 0x123)});
      Dsp1Ptr e = with_firmware({jp(complement, 0x123)});
      if (truth) c.set(d.get()), c.set(e.get());
      dsp1_step(d.get());
      dsp1_step(e.get());
      EXPECT_EQ(d->pc, truth ? 0x123 : 1);
      EXPECT_EQ(e->pc, truth ? 1 : 0x123);
    }
  }
  // Serial acknowledges never rise: their "set" forms never jump.
  Dsp1Ptr s = with_firmware({jp(JSIAK, 0x40), jp(JNSOAK, 0x50)});
  steps(s.get(), 1);
  EXPECT_EQ(s->pc, 1);
  steps(s.get(), 1);
  EXPECT_EQ(s->pc, 0x50);

  Assembler as;
  as.jump(CALL, "sub");          // 0
  as.emit(ld(0x0777, D_SOL));    // 1: so = $777
  as.emit(jp(JMPSO, 0));         // 2: pc = so
  as.label("sub");
  as.emit(rt({.alu = INC}));     // 3: a += 1 and return
  Dsp1Ptr d = with_firmware(as.finish());
  dsp1_step(d.get());
  EXPECT_EQ(d->pc, 3);
  EXPECT_EQ(d->sp, 1);
  EXPECT_EQ(d->stack[0], 1);
  dsp1_step(d.get());
  EXPECT_EQ(d->a, 1);
  EXPECT_EQ(d->pc, 1);
  EXPECT_EQ(d->sp, 0);
  steps(d.get(), 2);
  EXPECT_EQ(d->pc, 0x777);
}

TEST(Dsp1Ports, SixteenBitReadHandshake) {
  Dsp1Ptr d = with_firmware({ld(0xA1B2, D_DR)});
  EXPECT_EQ(dsp1_read(d.get(), true), 0x00);
  dsp1_step(d.get());
  EXPECT_EQ(dsp1_read(d.get(), true), 0x80);  // RQM
  EXPECT_EQ(dsp1_read(d.get(), false), 0xB2);
  EXPECT_EQ(dsp1_read(d.get(), true), 0x90);  // RQM still set, DRS shows the half-done read
  EXPECT_EQ(dsp1_read(d.get(), false), 0xA1);
  EXPECT_EQ(dsp1_read(d.get(), true), 0x00);
  dsp1_write(d.get(), true, 0xFF);  // the status port is read-only
  EXPECT_EQ(dsp1_read(d.get(), true), 0x00);
  EXPECT_EQ(d->port_reads, 7u);
  EXPECT_EQ(d->port_writes, 1u);
}

TEST(Dsp1Ports, CommandLoopThroughCatchUp) {
  Dsp1Ptr d = with_firmware(adder_firmware());
  Host host{d.get()};
  EXPECT_EQ(host.command(0x05, 0x1000, 0x0234), 0x1239);
  EXPECT_EQ(host.command(0x80, 0xFFFF, 0x0001), 0x0080);
  EXPECT_EQ(d->command_counts[0x05], 1u);
  EXPECT_EQ(d->command_counts[0x80], 1u);
  EXPECT_GT(d->executed, 0u);
}

// The switch is read once per process, so the traced run gets a fresh one.
TEST(Dsp1Trace, CommandProgressUnderTheSwitch) {
#ifdef _WIN32
  // GoogleTest's own simple expressions there: no classes, no groups, no
  // match across lines.
  const char* kTrace = "\\[dsp1-compute\\] command=00 input=1000,0234 dsp_cycles=\\d+\n";
#else
  const char* kTrace =
      "\\[dsp1-timing\\] command=00 stage=1 dsp_cycles=[0-9]+\n(.|\n)*"
      "\\[dsp1-compute\\] command=00 input=1000,0234 dsp_cycles=[0-9]+\n";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TALVOR_DSP1_TIMING_TRACE", "1", 1);
        Dsp1Ptr d = with_firmware(adder_firmware());
        Host host{d.get()};
        host.command(0x00, 0x1000, 0x0234);
        fflush(stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), kTrace);
}

TEST(Dsp1Clock, OneInstructionPerCycleAtItsOwnRate) {
  // Twenty increments then a spin: a counts the instructions run.
  std::vector<uint32_t> program(20, op({.alu = INC}));
  program.push_back(jp(JMP, 20));
  for (uint64_t n : {uint64_t(1), uint64_t(7), uint64_t(20)}) {
    SCOPED_TRACE(n);
    Dsp1Ptr d = with_firmware(program);
    dsp1_catch_up(d.get(), master_for(n) - 1);
    EXPECT_EQ(d->a, n - 1);
    dsp1_catch_up(d.get(), master_for(n));
    EXPECT_EQ(d->a, n);
    EXPECT_EQ(d->executed, n);
  }
  // However the time is cut up, no fraction of a cycle is lost.
  const uint64_t target = 3 * kMasterHz / 1000;  // 3 ms
  const uint64_t expect = target * kDsp1ClockHz / kMasterHz;
  for (uint64_t stride : {uint64_t(1), uint64_t(3), uint64_t(1364), target}) {
    SCOPED_TRACE(stride);
    Dsp1Ptr d = with_firmware(program);
    for (uint64_t c = stride; c < target + stride; c += stride) dsp1_catch_up(d.get(), std::min(c, target));
    EXPECT_EQ(d->executed, expect);
  }
  // An earlier clock runs nothing and keeps the fraction owed.
  Dsp1Ptr d = with_firmware(program);
  dsp1_catch_up(d.get(), 1000);
  const uint32_t rem = d->remainder;
  const uint64_t ran = d->executed;
  dsp1_catch_up(d.get(), 500);
  EXPECT_EQ(d->executed, ran);
  EXPECT_EQ(d->remainder, rem);
  EXPECT_NE(rem, 0u);
}

TEST(Dsp1Firmware, SearchOrderSizeAndByteOrder) {
  const fs::path dir = testsupport::temp_dir("dsp1-fw");
  InDirectory here(dir);
  unsetenv("TALVOR_DSP1_ROM");

  // Nothing anywhere: the engine is present but inert, and says so once.
  Dsp1Ptr none(dsp1_create());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dsp1_load_firmware(none.get()));
  dsp1_catch_up(none.get(), 100000);
  dsp1_catch_up(none.get(), 200000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1] implementation=LLE (build-fixed)\n"), std::string::npos);
  EXPECT_NE(err.find("[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set TALVOR_DSP1_ROM or "
                     "place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n"),
            std::string::npos);
  const std::string missing = "[dsp1] firmware missing; DSP-1 will not execute.";
  ASSERT_NE(err.find(missing), std::string::npos);
  EXPECT_EQ(err.find(missing, err.find(missing) + 1), std::string::npos) << "printed once";
  EXPECT_EQ(none->executed, 0u);
  EXPECT_EQ(none->pending, 0);
  EXPECT_EQ(dsp1_read(none.get(), true), 0x00);

  // A wrong-sized early candidate is skipped; the later one loads.
  const std::vector<uint32_t> prog = {0x97C000, ld(0x0001, D_A)};
  write_file(dir / "dsp1.bin", std::vector<uint8_t>(9000, 0));
  write_file(dir / "firmware/dsp1.rom", firmware_image(prog, {0x1234}));
  Dsp1Ptr d(dsp1_create());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dsp1_load_firmware(d.get()));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1] dsp1.bin is 8193 bytes, expected 8192 - ignoring\n"), std::string::npos);
  EXPECT_NE(err.find("[dsp1] loaded firmware/dsp1.rom (ares firmware byte order)\n"), std::string::npos);
  EXPECT_EQ(d->program[0], 0x97C000u);
  EXPECT_EQ(d->data_rom[0], 0x1234);

  // The variable comes first; a byte-reversed image is recognised.
  write_file(dir / "rev.bin", firmware_image(prog, {0x1234}, true));
  setenv("TALVOR_DSP1_ROM", (dir / "rev.bin").string().c_str(), 1);
  Dsp1Ptr r(dsp1_create());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dsp1_load_firmware(r.get()));
  err = testing::internal::GetCapturedStderr();
  unsetenv("TALVOR_DSP1_ROM");
  EXPECT_NE(err.find("(reversed firmware byte order)"), std::string::npos);
  EXPECT_EQ(r->program[0], 0x97C000u);
  EXPECT_EQ(r->program[1], ld(0x0001, D_A));
  EXPECT_EQ(r->data_rom[0], 0x1234);
}

TEST(Dsp1Firmware, ByteOrderRule) {
  struct Case {
    uint8_t b0, b1, b2;
    bool little;
  };
  const Case cases[] = {
      {0x00, 0xC0, 0x97, true},   // the usual first word, stored little-endian
      {0x97, 0xC0, 0x00, false},  // the same word stored reversed
      {0x07, 0x00, 0xC1, true},   // an LD word, little-endian
      {0xC1, 0x00, 0x07, false},  // the same, reversed
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(8192, 0);
    image[0] = c.b0, image[1] = c.b1, image[2] = c.b2;
    Dsp1Ptr d(dsp1_create());
    EXPECT_STREQ(dsp1_take_firmware(d.get(), image.data()), c.little ? "ares" : "reversed");
  }
}

TEST(Dsp1State, BlockLayoutAndResume) {
  Dsp1Ptr d = with_firmware(adder_firmware());
  Host host{d.get()};
  EXPECT_EQ(host.command(0x01, 0x0100, 0x0200), 0x0301);
  // Midway through the next command: command and one word written.
  ASSERT_TRUE(host.wait_rqm());
  host.write(0x02);
  host.write(0x34), host.write(0x12);
  d->data_ram[0x7F] = 0xA55A;
  d->flags_b.s1 = 1;

  std::vector<uint8_t> block(kDsp1StateSize);
  dsp1_save_state(d.get(), block.data());
  EXPECT_EQ(block[0x7F * 2], 0x5A);
  EXPECT_EQ(block[0x7F * 2 + 1], 0xA5);
  EXPECT_EQ(block[544] | block[545] << 8, d->pc);
  EXPECT_EQ(block[564] | block[565] << 8, d->a);
  EXPECT_EQ(block[572] | block[573] << 8, d->dr);
  EXPECT_EQ(block[574 + 5], d->st.drc);
  EXPECT_EQ(block[574 + 10], d->st.rqm);
  EXPECT_EQ(block[599], 1);  // S1 of B
  EXPECT_EQ(block[608] | block[609] << 8 | block[610] << 16 | uint32_t(block[611]) << 24, d->remainder);
  for (size_t i = 612; i < kDsp1StateSize; i++) ASSERT_EQ(block[i], 0) << "reserved byte " << i;

  Dsp1Ptr copy = with_firmware(adder_firmware());
  dsp1_load_state(copy.get(), block.data());
  copy->last_clock = d->last_clock;
  std::vector<uint8_t> again(kDsp1StateSize);
  dsp1_save_state(copy.get(), again.data());
  EXPECT_EQ(again, block);

  Host resumed{copy.get(), host.clock};
  for (Host* h : {&host, &resumed}) {
    h->write(0x11), h->write(0x11);
    ASSERT_TRUE(h->wait_rqm());
    uint16_t lo = h->read(false), hi = h->read(false);
    EXPECT_EQ(lo | hi << 8, 0x2347);
    EXPECT_EQ(h->command(0x03, 1, 2), 6);
  }
  EXPECT_EQ(copy->pc, d->pc);
  EXPECT_EQ(copy->a, d->a);
  EXPECT_EQ(copy->remainder, d->remainder);
}

TEST(Dsp1Board, PortsOnTheCartridgeBus) {
  const fs::path dir = testsupport::temp_dir("dsp1-board");
  write_file(dir / "fw.rom", firmware_image(adder_firmware(), {}));
  setenv("TALVOR_DSP1_ROM", (dir / "fw.rom").string().c_str(), 1);
  snes_create(nullptr, 0);
  std::vector<uint8_t> rom(0x10000, 0);
  testing::internal::CaptureStderr();
  cart_load(&g_cart, CART_DSP1, rom.data(), uint32_t(rom.size()), 0);
  testing::internal::GetCapturedStderr();
  unsetenv("TALVOR_DSP1_ROM");
  ASSERT_NE(g_cart.dsp1, nullptr);
  EXPECT_EQ(coproc_state_size(&g_cart), kDsp1StateSize);
  uint64_t clock = 0;
  uint64_t* saved_clock = g_cart.clock;
  g_cart.clock = &clock;
  cart_reset(&g_cart);

  auto status = [&] { return clock += 40, cart_read(&g_cart, 0x00, 0x7000); };
  auto put = [&](uint8_t v) { clock += 40, cart_write(&g_cart, 0x80, 0x6000, v); };
  int polls = 0;
  while (!(status() & 0x80) && polls < 100) polls++;
  ASSERT_LT(polls, 100);
  for (uint8_t v : {0x10, 0x00, 0x01, 0x02, 0x00}) put(v);
  polls = 0;
  while (!(status() & 0x80) && polls < 100) polls++;
  ASSERT_LT(polls, 100);
  clock += 40;
  uint8_t lo = cart_read(&g_cart, 0x1F, 0x6FFF);
  uint8_t hi = cart_read(&g_cart, 0x00, 0x6000);
  EXPECT_EQ(lo | hi << 8, 0x0112);

  g_cart.clock = saved_clock;
  cart_free(&g_cart);
}

}  // namespace
