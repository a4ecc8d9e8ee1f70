// The audio unit around the processor: timers, ports and their queue clock,
// the S-DSP address register, the boot ROM, batched against single-cycle
// stepping, and halting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "snes/apu/apu.h"
#include "snes/apu/spc700.h"
#include "tests/snes/apu/apu_test_support.h"
#include "tests/support/env_switches.h"

namespace {

// A unit after reset whose processor spins on BRA $ at $0200, touching
// nothing, so that register pokes from the test are the only I/O.
struct ParkedApu {
  Apu* apu = apu_create();
  ParkedApu() {
    apu_reset(apu);
    apu->ram[0x0200] = 0x2F;
    apu->ram[0x0201] = 0xFE;
    apu->spc.PC = 0x0200;
  }
  ~ParkedApu() { apu_destroy(apu); }
};

TEST(ApuTimers, OutputCounterAfterCycles) {
  struct Case {
    int timer;
    uint8_t target;
    uint64_t cycles;
    uint8_t want_output;
  };
  // Timers 0 and 1 tick every 128 cycles, timer 2 every 16.
  const Case cases[] = {
      {2, 0, 256 * 16 - 1, 0},  // target 0 means 256 ticks
      {2, 0, 256 * 16, 1},
      {0, 0, 256 * 128 - 1, 0},
      {0, 0, 256 * 128, 1},
      {2, 0, 256 * 16 * 17, 1},  // the output counter has 4 bits
      {2, 1, 16 * 5, 5},
      {1, 3, 128 * 3 * 4 - 1, 3},
      {1, 3, 128 * 3 * 4, 4},
  };
  for (const Case& c : cases) {
    ParkedApu p;
    apu_spc_write(p.apu, uint16_t(0xFA + c.timer), c.target);
    apu_spc_write(p.apu, 0xF1, uint8_t(1 << c.timer));
    apu_run(p.apu, c.cycles);
    uint16_t out = uint16_t(0xFD + c.timer);
    EXPECT_EQ(apu_spc_read(p.apu, out), c.want_output) << "timer " << c.timer << " after " << c.cycles;
    EXPECT_EQ(apu_spc_read(p.apu, out), 0) << "reading the counter clears it";
  }
}

TEST(ApuTimers, OnlyADisabledToEnabledChangeClearsTheCounters) {
  ParkedApu p;
  apu_spc_write(p.apu, 0xFC, 3);
  apu_spc_write(p.apu, 0xF1, 0x04);
  apu_run(p.apu, 16 * 8);  // 8 ticks: output 2, stage 2
  EXPECT_EQ(p.apu->timer[2].output, 2);
  EXPECT_EQ(p.apu->timer[2].stage, 2);

  apu_spc_write(p.apu, 0xF1, 0x04);  // already enabled
  EXPECT_EQ(p.apu->timer[2].output, 2);
  apu_run(p.apu, 16);  // the kept stage completes the next period at once
  EXPECT_EQ(p.apu->timer[2].output, 3);

  apu_spc_write(p.apu, 0xF1, 0x00);
  apu_run(p.apu, 16 * 4);  // a disabled timer does not count
  EXPECT_EQ(p.apu->timer[2].output, 3);
  apu_spc_write(p.apu, 0xF1, 0x04);
  EXPECT_EQ(p.apu->timer[2].output, 0);
  EXPECT_EQ(p.apu->timer[2].stage, 0);
}

TEST(ApuPorts, RegistersF1AndF4ToF9) {
  ParkedApu p;
  for (uint8_t n = 0; n < 4; n++) apu_write_port_now(p.apu, n, uint8_t(0x10 + n));
  EXPECT_EQ(apu_spc_read(p.apu, 0xF6), 0x12);
  apu_spc_write(p.apu, 0xF6, 0x99);  // the processor writes the other direction
  EXPECT_EQ(apu_read_out_port(p.apu, 2), 0x99);
  EXPECT_EQ(apu_read_out_port(p.apu, 6), 0x99);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF6), 0x12);
  EXPECT_EQ(p.apu->ram[0xF6], 0x99) << "I/O writes also land in RAM";

  apu_spc_write(p.apu, 0xF1, 0x10);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF4), 0);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF5), 0);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF6), 0x12);
  apu_spc_write(p.apu, 0xF1, 0x20);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF7), 0);

  apu_spc_write(p.apu, 0xF8, 0xAB);
  apu_spc_write(p.apu, 0xF9, 0xCD);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF8), 0xAB);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF9), 0xCD);
  for (uint16_t addr : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) EXPECT_EQ(apu_spc_read(p.apu, addr), 0) << addr;
}

TEST(ApuPorts, DspAddressBit7BlocksWritesAndMirrorsReads) {
  ParkedApu p;
  apu_spc_write(p.apu, 0xF2, 0x0C);
  apu_spc_write(p.apu, 0xF3, 0x33);
  EXPECT_EQ(p.apu->dsp.mvol_l, 0x33);

  apu_spc_write(p.apu, 0xF2, 0x8C);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF2), 0x8C);
  apu_spc_write(p.apu, 0xF3, 0x77);
  EXPECT_EQ(p.apu->dsp.regs[0x0C], 0x33);
  EXPECT_EQ(p.apu->dsp.mvol_l, 0x33);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF3), 0x33);
}

TEST(ApuPortQueue, WriteTimesFollowTheQueueClock) {
  struct Write {
    uint64_t run_before;  // APU cycles run before the write
    uint64_t stamp;
    uint64_t want_time;
  };
  struct Case {
    const char* what;
    Write w[3];
  };
  const Case cases[] = {
      {"stamps in order keep their spacing", {{0, 100, 0}, {0, 300, 200}, {0, 400, 300}}},
      {"an earlier stamp waits for the previous write", {{0, 100, 0}, {0, 300, 200}, {0, 250, 200}}},
      {"an earlier stamp re-anchors the clock", {{0, 500, 0}, {0, 100, 0}, {0, 150, 50}}},
      {"a stamp the unit already passed is due now", {{0, 100, 0}, {1000, 200, 1000}, {0, 210, 1010}}},
  };
  for (const Case& c : cases) {
    ParkedApu p;
    for (int k = 0; k < 3; k++) {
      apu_run(p.apu, c.w[k].run_before);
      ASSERT_TRUE(apu_queue_port_write(p.apu, uint8_t(k), uint8_t(0xA0 + k), c.w[k].stamp));
      EXPECT_EQ(p.apu->port_queue[p.apu->queue_tail - 1].time, c.w[k].want_time) << c.what << ", write " << k;
    }
  }
}

TEST(ApuPortQueue, WritesReachTheProcessorAtTheirCycle) {
  ParkedApu p;
  ASSERT_TRUE(apu_queue_port_write(p.apu, 1, 0x11, 1000));
  ASSERT_TRUE(apu_queue_port_write(p.apu, 1, 0x22, 1300));
  apu_run(p.apu, 1);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF5), 0x11);
  apu_run(p.apu, 299);  // cycle 300 has not started yet
  EXPECT_EQ(apu_spc_read(p.apu, 0xF5), 0x11);
  apu_step_cycle(p.apu);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF5), 0x22);
  EXPECT_EQ(apu_queue_count(p.apu), 0u);
}

TEST(ApuPortQueue, RefusesTheWriteAfterCapacity) {
  ParkedApu p;
  for (uint32_t k = 0; k < kApuPortQueueCapacity; k++)
    ASSERT_TRUE(apu_queue_port_write(p.apu, 0, uint8_t(k), 10 + k));
  EXPECT_FALSE(apu_queue_port_write(p.apu, 0, 0xFF, 5000));
  apu_step_cycle(p.apu);  // consumes the write due at cycle 0
  EXPECT_TRUE(apu_queue_port_write(p.apu, 0, 0xFF, 5000));
}

TEST(ApuPortQueue, RunToStamp) {
  ParkedApu p;
  EXPECT_TRUE(apu_run_to_stamp(p.apu, 5000, 100)) << "nothing to do before the clock is anchored";
  EXPECT_EQ(p.apu->apu_cycles, 0u);

  ASSERT_TRUE(apu_queue_port_write(p.apu, 0, 0x42, 1000));  // anchors cpu 1000 = apu 0
  EXPECT_TRUE(apu_run_to_stamp(p.apu, 999, 100)) << "a stamp before the anchor";
  EXPECT_EQ(p.apu->apu_cycles, 0u);

  EXPECT_FALSE(apu_run_to_stamp(p.apu, 1500, 200));
  EXPECT_EQ(p.apu->apu_cycles, 200u);
  EXPECT_TRUE(apu_run_to_stamp(p.apu, 1500, 1000));
  EXPECT_EQ(p.apu->apu_cycles, 500u);
  EXPECT_EQ(apu_spc_read(p.apu, 0xF4), 0x42);

  // A write queued at the target itself is delivered before returning.
  ASSERT_TRUE(apu_queue_port_write(p.apu, 0, 0x43, 1500));
  EXPECT_TRUE(apu_run_to_stamp(p.apu, 1500, 10));
  EXPECT_EQ(apu_spc_read(p.apu, 0xF4), 0x43);
}

// Full comparison of two units, with the S-DSP's RAM binding made equal.
::testing::AssertionResult same_state(Apu* x, Apu* y) {
  uint8_t* saved = y->dsp.ram;
  y->dsp.ram = x->dsp.ram;
  const uint8_t* a = reinterpret_cast<const uint8_t*>(x);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(y);
  size_t at = 0;
  while (at < sizeof(Apu) && a[at] == b[at]) at++;
  y->dsp.ram = saved;
  if (at == sizeof(Apu)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at byte " << at << " of the record";
}

TEST(ApuRun, BatchesMatchSingleCycles) {
  const uint64_t lengths[] = {1, 6, 7, 8, 31, 32, 33, 1000, 17088, 17088 * 3 + 5};
  for (uint64_t n : lengths) {
    Apu* batched = apu_create();
    Apu* single = apu_create();
    for (Apu* u : {batched, single}) {
      apu_reset(u);
      apu_test::load_busy_program(u);
      // Port writes due in the middle of the run, some of them mid-instruction.
      for (int k = 0; k < 5; k++) apu_queue_port_write(u, uint8_t(k), uint8_t(0x30 + k), 3 + k * 37 + k * k * 911);
    }
    // Warm up past the set-up code so that voices, echo and timers all run.
    apu_run(batched, 20000);
    for (int k = 0; k < 20000; k++) apu_step_cycle(single);
    ASSERT_TRUE(same_state(batched, single)) << "after warm-up";
    int sounding = 0;
    for (const SdspVoice& v : batched->dsp.voice) sounding += v.envelope != 0;
    ASSERT_EQ(sounding, 8) << "the program keeps every voice busy";

    // Writes every 41 cycles to the port the program polls: one delivered a
    // cycle late shows up in what the program stores.
    uint64_t spaced = n / 41 < 1000 ? n / 41 : 1000;
    for (Apu* u : {batched, single})
      for (uint64_t j = 0; j < spaced; j++)
        ASSERT_TRUE(apu_queue_port_write(u, 0, uint8_t(j * 7), u->anchor_cpu + 20013 + 41 * j - u->anchor_apu));
    apu_run(batched, n);
    for (uint64_t k = 0; k < n; k++) apu_step_cycle(single);
    EXPECT_TRUE(same_state(batched, single)) << "n = " << n;
    EXPECT_GT(sdsp_available(&batched->dsp), 0u);
    apu_destroy(batched);
    apu_destroy(single);
  }
}

TEST(ApuRun, SampleEvery32CyclesAndFirstInstructionAfter7) {
  ParkedApu p;
  apu_reset(p.apu);  // back to the boot ROM
  for (int k = 0; k < 6; k++) apu_step_cycle(p.apu);
  EXPECT_EQ(p.apu->spc.PC, 0xFFC0);
  apu_step_cycle(p.apu);
  EXPECT_EQ(p.apu->spc.PC, 0xFFC0);
  apu_step_cycle(p.apu);  // the eighth cycle starts MOV X,#$EF
  EXPECT_EQ(p.apu->spc.PC, 0xFFC2);
  EXPECT_EQ(p.apu->spc.X, 0xEF);
  apu_run(p.apu, kApuCyclesPerFrame - 8);
  EXPECT_EQ(sdsp_available(&p.apu->dsp), 534u);
}

TEST(ApuBootRom, VisibleUntilF1Bit7IsCleared) {
  ParkedApu p;
  apu_spc_write(p.apu, 0xFFC0, 0x12);  // writes always reach RAM
  EXPECT_EQ(p.apu->ram[0xFFC0], 0x12);
  EXPECT_EQ(apu_spc_read(p.apu, 0xFFC0), 0xCD);
  EXPECT_EQ(apu_spc_read(p.apu, 0xFFFE), 0xC0);
  EXPECT_EQ(apu_spc_read(p.apu, 0xFFFF), 0xFF);
  apu_spc_write(p.apu, 0xF1, 0x00);
  EXPECT_EQ(apu_spc_read(p.apu, 0xFFC0), 0x12);
  apu_spc_write(p.apu, 0xF1, 0x80);
  EXPECT_EQ(apu_spc_read(p.apu, 0xFFC0), 0xCD);
}

// The boot ROM's wait for the CPU's first word is counted in whole passes
// rather than run; whatever the first word's timing against the passes and
// however the run is cut up, the unit must end as single cycles leave it.
TEST(ApuBootRom, CountedWaitLoopMatchesSingleCycles) {
  // When the wait loop's first pass starts, stepping one cycle at a time.
  Apu* probe = apu_create();
  apu_reset(probe);
  while (!(probe->spc.PC == 0xFFCF && probe->cycles_left == 0)) apu_step_cycle(probe);
  const uint64_t loop = probe->apu_cycles;
  apu_destroy(probe);
  constexpr uint64_t kPass = 9;  // CMP dp,#imm 5 + BNE taken 4
  constexpr uint64_t kNever = 0;
  struct Case {
    const char* what;
    uint64_t word_at;  // when $CC reaches port 0 (kNever: not at all)
  };
  const Case cases[] = {
      {"never", kNever},
      {"at a pass start", loop + 40 * kPass},
      {"one cycle before a pass start", loop + 40 * kPass - 1},
      {"one cycle after a pass start", loop + 40 * kPass + 1},
      {"in the branch", loop + 40 * kPass + 6},
      {"before the loop", loop - 3},
  };
  const uint64_t chunks[] = {loop - 5, 11, 301, 1000, 4, 2500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Apu* batched = apu_create();
    Apu* single = apu_create();
    for (Apu* u : {batched, single}) {
      apu_reset(u);
      apu_anchor(u, 0);
      // Timers on (the boot ROM stays mapped), so their cycles count too.
      apu_spc_write(u, 0xF1, 0x87);
      apu_spc_write(u, 0xFA, 3);
      apu_spc_write(u, 0xFC, 5);
      apu_write_port_now(u, 1, 0x01);
      if (c.word_at != kNever) {
        ASSERT_TRUE(apu_queue_port_write(u, 0, 0xCC, c.word_at));
      }
    }
    for (uint64_t n : chunks) {
      apu_run(batched, n);
      for (uint64_t k = 0; k < n; k++) apu_step_cycle(single);
      ASSERT_TRUE(same_state(batched, single)) << "after a chunk of " << n << " cycles";
    }
    // The loop's two instructions start at $FFCF and $FFD2.
    const bool waiting = batched->spc.PC == 0xFFCF || batched->spc.PC == 0xFFD2;
    EXPECT_EQ(waiting, c.word_at == kNever) << "PC " << std::hex << batched->spc.PC;
    apu_destroy(batched);
    apu_destroy(single);
  }
}

// The CPU side of the boot ROM's upload protocol, driven through the ports.
bool run_until_port0(Apu* apu, uint8_t value) {
  for (int k = 0; k < 100000; k++) {
    if (apu_read_out_port(apu, 0) == value) return true;
    apu_run(apu, 8);
  }
  return false;
}

TEST(ApuBootRom, UploadsAndStartsAProgram) {
  Apu* apu = apu_create();
  apu_reset(apu);
  apu_run(apu, 10000);
  ASSERT_EQ(apu_read_out_port(apu, 0), 0xAA);
  ASSERT_EQ(apu_read_out_port(apu, 1), 0xBB);

  // MOV $F4,#$5A ; MOV A,$FFC0 ; MOV $F5,A ; MOV $F1,#$00 ; MOV A,$FFC0 ; MOV $F6,A ; BRA $
  const uint8_t program[] = {0x8F, 0x5A, 0xF4, 0xE5, 0xC0, 0xFF, 0xC4, 0xF5, 0x8F, 0x00,
                             0xF1, 0xE5, 0xC0, 0xFF, 0xC4, 0xF6, 0x2F, 0xFE};
  apu->ram[0xFFC0] = 0x77;  // under the boot ROM; the boot code never writes there
  apu_write_port_now(apu, 2, 0x00);
  apu_write_port_now(apu, 3, 0x03);
  apu_write_port_now(apu, 1, 0x01);
  apu_write_port_now(apu, 0, 0xCC);
  ASSERT_TRUE(run_until_port0(apu, 0xCC));
  for (uint8_t i = 0; i < sizeof program; i++) {
    apu_write_port_now(apu, 1, program[i]);
    apu_write_port_now(apu, 0, i);
    ASSERT_TRUE(run_until_port0(apu, i)) << "byte " << int(i);
  }
  apu_write_port_now(apu, 2, 0x00);
  apu_write_port_now(apu, 3, 0x03);
  apu_write_port_now(apu, 1, 0x00);
  apu_write_port_now(apu, 0, uint8_t(sizeof program + 1));
  ASSERT_TRUE(run_until_port0(apu, 0x5A));
  apu_run(apu, 200);
  EXPECT_EQ(std::memcmp(apu->ram + 0x0300, program, sizeof program), 0);
  EXPECT_EQ(apu_read_out_port(apu, 1), 0xCD) << "boot ROM still mapped";
  EXPECT_EQ(apu_read_out_port(apu, 2), 0x77) << "RAM after $F1 bit 7 was cleared";
  EXPECT_EQ(apu->ram[0x0000], 0x00);
  EXPECT_EQ(apu->ram[0x0001], 0x03);
  apu_destroy(apu);
}

// DIV YA,X against hardware results: the plain range, a quotient that sets
// V, a quotient too wide for the divider, and a zero divisor.
TEST(Spc700Div, HardwareResultsInsideAndOutsideTheDividerRange) {
  struct Case {
    const char* name;
    uint8_t a, x, y, psw;       // before
    uint8_t want_a, want_y, want_psw;
  };
  const Case cases[] = {
      {"Y < X: plain quotient and remainder", 0xE9, 0x99, 0x55, 0x7A, 0x8F, 0x72, 0xB0},
      {"X <= Y < 2X: ninth quotient bit goes to V", 0xE1, 0x53, 0x80, 0x61, 0x8D, 0x2A, 0xE1},
      {"Y >= 2X: the divider's own result", 0xAE, 0x52, 0xD1, 0x68, 0xBC, 0x76, 0xE0},
      {"X = 0", 0xF6, 0x00, 0x3A, 0xE6, 0xC5, 0xF6, 0xEC},
  };
  for (const Case& c : cases) {
    ParkedApu p;
    p.apu->ram[0x0300] = 0x9E;
    Spc700& s = p.apu->spc;
    s.PC = 0x0300;
    s.A = c.a;
    s.X = c.x;
    s.Y = c.y;
    spc700_set_psw(&s, c.psw);
    EXPECT_EQ(spc700_step(p.apu), 12) << c.name;
    EXPECT_EQ(s.A, c.want_a) << c.name;
    EXPECT_EQ(s.Y, c.want_y) << c.name;
    EXPECT_EQ(s.X, c.x) << c.name;
    EXPECT_EQ(spc700_psw(&s), c.want_psw) << c.name;
  }
}

TEST(ApuHalt, SleepAndStopHaltUntilReset) {
  struct Case {
    uint8_t opcode;
    const char* name;
  };
  const Case cases[] = {{0xEF, "SLEEP"}, {0xFF, "STOP"}};
  for (const Case& c : cases) {
    ParkedApu p;
    p.apu->ram[0x0300] = 0x00;
    p.apu->ram[0x0301] = c.opcode;
    p.apu->ram[0x0302] = 0xBC;  // INC A, never reached
    p.apu->spc.PC = 0x0300;
    EXPECT_EQ(spc700_step(p.apu), 2);
    EXPECT_EQ(spc700_step(p.apu), 3) << c.name;
    EXPECT_TRUE(p.apu->spc.halted);
    uint16_t pc = p.apu->spc.PC;
    for (int k = 0; k < 5; k++) EXPECT_EQ(spc700_step(p.apu), 1);
    apu_run(p.apu, 1000);
    EXPECT_EQ(p.apu->spc.PC, pc);
    EXPECT_EQ(p.apu->spc.A, 0);
    EXPECT_EQ(sdsp_available(&p.apu->dsp), 1000u / 32 + 1) << "the S-DSP keeps running";
    apu_reset(p.apu);
    EXPECT_FALSE(p.apu->spc.halted);
    EXPECT_EQ(p.apu->spc.PC, 0xFFC0);
  }
}

TEST(ApuHalt, TraceReportsTheInstructionsBeforeTheHalt) {
  env_set("TALVOR_SPC_TRACE", "1");
  Apu* apu = apu_create();
  env_unset("TALVOR_SPC_TRACE");
  ASSERT_NE(apu->trace, nullptr);
  apu_reset(apu);
  const uint8_t program[] = {0xE8, 0x05, 0x00, 0xFF};  // MOV A,#5 ; NOP ; STOP
  std::memcpy(apu->ram + 0x0400, program, sizeof program);
  apu->spc.PC = 0x0400;
  ::testing::internal::CaptureStderr();
  apu_run(apu, 100);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[spc] HALT at pc=0403 opcode=ff (STOP) after 3 traced insns\n"
            "[spc] 0400: e8\n"
            "[spc] 0402: 00\n"
            "[spc] 0403: ff\n");
  EXPECT_EQ(apu->trace_count, 0u);
  apu_destroy(apu);

  Apu* quiet = apu_create();
  EXPECT_EQ(quiet->trace, nullptr) << "off unless the switch is set at creation";
  apu_destroy(quiet);
}

}  // namespace
