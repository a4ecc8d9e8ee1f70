// The frame model end to end: small 65816 programs (tests/roms/frame_*.s)
// run through the frame step as the host runs them.
#include <gtest/gtest.h>

#include <vector>

#include "persist/runahead.h"
#include "snes/apu/apu_sync.h"
#include "snes/joypad.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using runtime_test::load_rom;
using runtime_test::ram16;
using runtime_test::run_frames;

TEST(FrameDriver, NmiOncePerFrameAfterAFirstFrameFromReset) {
  ASSERT_TRUE(load_rom("frame_nmi.sfc"));
  run_frames(1);
  // The first frame starts at the reset vector and runs no NMI.
  EXPECT_EQ(ram16(0x0010), 0);
  EXPECT_EQ(g_frame.frame_counter, 1u);
  run_frames(9);
  EXPECT_EQ(ram16(0x0010), 9);
  // WAI holds the main loop until each NMI: one pass per NMI.
  EXPECT_EQ(ram16(0x0012), 9);
  EXPECT_TRUE(g_frame.program_waiting);
  // $4210 inside the handler: set once, then cleared by the read.
  EXPECT_EQ(g_ram[0x0020], 0x82);
  EXPECT_EQ(g_ram[0x0021], 0x02);
}

TEST(FrameDriver, EveryFrameAfterTheFirstIsOneFrameLong) {
  ASSERT_TRUE(load_rom("frame_nmi.sfc"));
  run_frames(2);
  for (int i = 0; i < 3; i++) {
    uint64_t before = g_snes.cycles;
    run_frames(1);
    EXPECT_EQ(g_snes.cycles - before, kMasterPerFrame);
    EXPECT_EQ(g_snes.vpos, 225);
    EXPECT_EQ(g_snes.hpos, 0);
    EXPECT_GE(g_cpu.master_clock, g_snes.cycles);
  }
}

struct IrqCase {
  const char* what;
  uint8_t nmitimen;
  uint16_t htime, vtime;
  int per_frame;  // IRQs in a steady-state frame
  int vcount;     // beam line at the last IRQ, -1 = any
  int hmin, hmax; // beam dot at the last IRQ
};

void setup_irq(const IrqCase& c) {
  g_ram[0x30] = c.nmitimen;
  g_ram[0x32] = uint8_t(c.htime);
  g_ram[0x33] = uint8_t(c.htime >> 8);
  g_ram[0x34] = uint8_t(c.vtime);
  g_ram[0x35] = uint8_t(c.vtime >> 8);
}

TEST(FrameDriver, TimerIrqLines) {
  const IrqCase cases[] = {
      {"V-IRQ at line 100", 0x20, 0x1FF, 100, 1, 100, 0, 20},
      {"H-IRQ at dot 200 on every line", 0x10, 200, 0x1FF, 262, -1, 200, 230},
      {"H and V: line 50, dot 100", 0x30, 100, 50, 1, 50, 100, 130},
      {"H-IRQ past the line (dot 341)", 0x10, 341, 0x1FF, 0, -1, 0, 0},
      {"V-IRQ past the frame (line 300)", 0x20, 0, 300, 0, -1, 0, 0},
  };
  for (const IrqCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_irq.sfc"));
    setup_irq(c);
    run_frames(3);
    uint16_t before = ram16(0x0040);
    run_frames(2);
    EXPECT_EQ(ram16(0x0040) - before, 2 * c.per_frame);
    if (c.per_frame == 0) continue;
    if (c.vcount >= 0) {
      EXPECT_EQ(ram16(0x0046), c.vcount);
      EXPECT_EQ(ram16(0x004A), c.vcount) << "first IRQ of the run";
    }
    EXPECT_GE(ram16(0x0044), c.hmin);
    EXPECT_LE(ram16(0x0044), c.hmax);
    // $4211 reports the IRQ once and clears it.
    EXPECT_EQ(g_ram[0x0048], 0x80);
    EXPECT_EQ(g_ram[0x0049], 0x00);
  }
}

TEST(FrameDriver, AutomaticJoypadReadValuesAndBusyFlag) {
  struct Case {
    const char* what;
    uint32_t input;
    uint16_t joy1, joy2;
  };
  const Case cases[] = {
      {"B, Right and R on seat 0; A on seat 1", 0x001u | 0x080u | 0x800u | (0x100u << 12), 0x8110, 0x0080},
      {"Up with Down cancel, B stays", 0x001u | 0x010u | 0x020u, 0x8000, 0x0000},
      {"Left with Right cancel on seat 1", (0x040u | 0x080u | 0x004u) << 12, 0x0000, 0x2000},
      {"nothing pressed", 0, 0x0000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_joy.sfc"));
    run_frames(3, c.input);
    EXPECT_EQ(ram16(0x0052), c.joy1);
    EXPECT_EQ(ram16(0x0054), c.joy2);
    // The handler starts right at V-blank, while the read is still busy.
    EXPECT_EQ(g_ram[0x0058] & 0x01, 0x01);
    EXPECT_GT(ram16(0x0050), 0);
    EXPECT_EQ(g_snes.auto_joy_timer, 0);
  }
}

TEST(FrameDriver, LongMainProgramResumesWhereTheFrameCutItOff) {
  ASSERT_TRUE(load_rom("frame_long.sfc"));
  run_frames(1);
  uint32_t passes_after_one = uint32_t(ram16(0x0060)) | uint32_t(ram16(0x0062)) << 16;
  EXPECT_GT(passes_after_one, 0u);
  EXPECT_LT(passes_after_one, 200000u);
  EXPECT_NE(g_frame.resume_address, 0u);
  EXPECT_GE(g_frame.resume_address & 0xFFFF, 0x8000u);
  int frames = 1;
  while (g_ram[0x0066] != 0xA5 && frames < 100) {
    run_frames(1);
    frames++;
  }
  ASSERT_EQ(g_ram[0x0066], 0xA5) << "never finished";
  // Every pass counted exactly once: no instruction lost or repeated across
  // the frame boundaries.
  EXPECT_EQ(uint32_t(ram16(0x0060)) | uint32_t(ram16(0x0062)) << 16, 200000u);
  EXPECT_GE(frames, 3);
  EXPECT_EQ(ram16(0x0064), frames - 1) << "an NMI in every frame after the first";
  EXPECT_EQ(ram16(0x0010), frames - 1);
}

// A DMA longer than a frame carries the clock past V-blanks the frame was
// not due to end at (tests/roms/frame_dma_overrun.s: two DMAs of about 1.5
// frames each from the top of frame 1; the first frame ends after the first,
// the second frame runs the other from before its V-blank to past the next
// one). The screen showed that frame all the same, so it becomes a frame step
// of its own in which nothing runs, and from then on frame step N ends at the
// N-th V-blank, as the console counts frames.
TEST(FrameDriver, FramesALongDmaRanThroughStillCount) {
  auto vblank = [](uint64_t n) { return (n - 1) * kMasterPerFrame + 225ull * kMasterPerLine; };
  ASSERT_TRUE(load_rom("frame_dma_overrun.sfc"));
  frame_step(0);
  ASSERT_GT(g_cpu.master_clock, vblank(1));
  ASSERT_LT(g_cpu.master_clock, vblank(2));
  EXPECT_EQ(g_frame.frames_owed, 0) << "past its own V-blank only";
  frame_step(0);
  const uint64_t after_dma = g_cpu.master_clock;
  ASSERT_GT(after_dma, vblank(3)) << "the second transfer ran past the V-blanks of frames 2 and 3";
  ASSERT_LT(after_dma, vblank(4));
  EXPECT_EQ(g_frame.frames_owed, 1);
  frame_step(0);
  EXPECT_EQ(g_cpu.master_clock, after_dma) << "the owed frame runs nothing";
  EXPECT_EQ(g_snes.cycles, after_dma);
  EXPECT_EQ(g_frame.frames_owed, 0);
  for (uint64_t step = 4; step <= 8; step++) {
    frame_step(0);
    EXPECT_EQ(g_snes.cycles, vblank(step)) << "step " << step << " ends at its V-blank";
    EXPECT_EQ(ram16(0x0010), step - 4) << "one NMI a frame once NMI is on (step 4)";
  }
  EXPECT_EQ(g_frame.frame_counter, 8u);
}

TEST(FrameDriver, FramePeriods) {
  struct Case {
    const char* what;
    bool periods_on;
    uint64_t ran;  // master cycles the frame function takes
    double periods;
    uint64_t credit;
  };
  const Case cases[] = {
      {"a normal frame", true, kMasterPerFrame, 1.0, 17088},
      {"a short frame still gives one frame", true, 1000, 1.0, 17088},
      {"a frame of two periods", true, 2 * uint64_t(kMasterPerFrame), 2.0, 2 * 17088},
      {"accounting off", false, 2 * uint64_t(kMasterPerFrame), 1.0, 0},
  };
  static uint64_t ran;
  static const TitleHooks hooks = {.run_frame = [] { g_cpu.master_clock += ran; }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_nmi.sfc"));
    g_title_hooks = &hooks;
    g_frame.frame_periods_on = c.periods_on;
    ran = c.ran;
    run_frames(1);
    EXPECT_DOUBLE_EQ(frame_periods(), c.periods);
    EXPECT_EQ(g_apu_sync.apu_frame_credit, c.credit);
    uint64_t target = g_apu_sync.apu_frame_target;
    run_frames(1);
    EXPECT_EQ(g_apu_sync.apu_frame_target, c.periods_on ? target + c.credit : 2u * 17088u);
  }
}

TEST(FrameDriver, RefreshChargesFortyCyclesPerLine) {
  struct Case {
    const char* what;
    uint64_t first, second;  // two clock advances, each followed by an account
    uint64_t charged;        // master cycles added in total
  };
  const Case cases[] = {
      {"one line", 1364, 0, 40},
      {"two pieces that make a line", 1000, 364, 40},
      {"less than a line", 1000, 300, 0},
      {"three lines and a bit", 3 * 1364 + 5, 0, 120},
      {"a jump of more than 4096 lines is not charged", 4097ull * 1364, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_nmi.sfc"));
    g_cpu.master_clock = 5000;
    refresh_skip();
    uint64_t start = g_cpu.master_clock;
    g_cpu.master_clock += c.first;
    refresh_account();
    g_cpu.master_clock += c.second;
    refresh_account();
    EXPECT_EQ(g_cpu.master_clock - start - c.first - c.second, c.charged);
    EXPECT_EQ(g_frame.refresh_point, g_cpu.master_clock);
  }
}

// A rollback must leave the refresh debt the frame ended with: generated
// code charges it a block at a time, so a DMA inside a block can end a frame
// owing hundreds of lines. The charge after the snapshot is restored is the
// one the run makes without it.
TEST(FrameDriver, RefreshDebtSurvivesASnapshotRollback) {
  struct Case {
    const char* what;
    uint64_t behind;     // refresh point this far behind the clock (0: ahead of it, damaged)
    uint64_t remainder;
    uint64_t charged;    // master cycles the next account adds
  };
  const Case cases[] = {
      {"a transfer of 385 lines still owed", 385ull * 1364, 1306, 385 * 40},
      {"less than a line", 1000, 300, 0},
      {"a jump of more than 4096 lines is dropped", 5000ull * 1364, 0, 0},
      {"a point past the clock charges nothing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_nmi.sfc"));
    run_frames(2);
    std::vector<uint8_t> buffer(kSnapshotStateRoom + 4 + snapshot_tail_size());
    const uint64_t now = g_cpu.master_clock;
    g_frame.refresh_point = c.behind ? now - c.behind : now + 5000;
    g_frame.refresh_remainder = c.remainder;
    size_t end = take_snapshot(buffer.data(), buffer.size());
    ASSERT_GT(end, 0u);
    refresh_account();
    const uint64_t straight = g_cpu.master_clock - now;
    EXPECT_EQ(straight, c.charged);

    g_cpu.master_clock += 3 * 1364;  // what the speculative frames move
    g_frame.refresh_point = g_cpu.master_clock;
    g_frame.refresh_remainder = 0;
    ASSERT_TRUE(restore_snapshot(buffer.data(), end));
    ASSERT_EQ(g_cpu.master_clock, now);
    refresh_account();
    EXPECT_EQ(g_cpu.master_clock - now, straight);
  }
}

TEST(FrameDriver, MultitapSwitch) {
  struct Case {
    const char* value;
    bool understood;
    int seats;
  };
  const Case cases[] = {
      {"both", true, 8}, {"8", true, 8}, {"port1", true, 5}, {"2", true, 5},
      {"off", true, 2},  {"none", true, 2}, {"3", false, 5},
  };
  joypad_set_multitap(true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (!c.understood) joypad_set_multitap(true, false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(multitap_apply(c.value), c.understood);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(joypad_seat_count(), c.seats);
    if (c.understood) {
      EXPECT_NE(err.find("talvor: multitap port1="), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find("SNES_MULTITAP=3 not understood (expected port1, port2, both, or off)"), std::string::npos)
          << err;
    }
  }
  joypad_set_multitap(false, false);
}

TEST(FrameDriver, ConsoleResetKeepsTheProgramPosition) {
  static int reset_hooks = 0;
  static const TitleHooks hooks = {.run_frame = run_frame, .on_console_reset = [] { reset_hooks++; }};
  ASSERT_TRUE(load_rom("frame_long.sfc"));
  g_title_hooks = &hooks;
  run_frames(2);
  uint32_t resume = g_frame.resume_address;
  g_ram[0x0060] = 0x77;
  reset_hooks = 0;
  console_reset(true);
  EXPECT_EQ(g_frame.frame_counter, 0u);
  EXPECT_EQ(g_frame.resume_address, resume);
  EXPECT_EQ(g_ram[0x0060], 0) << "work RAM cleared";
  EXPECT_EQ(g_snes.cycles, g_cpu.master_clock);
  EXPECT_EQ(g_frame.refresh_point, g_cpu.master_clock);
  EXPECT_EQ(reset_hooks, 1);
  frame_reset_program();
  EXPECT_EQ(g_frame.resume_address, 0u);
  EXPECT_EQ(g_frame.program_waiting, 0);
}

}  // namespace

namespace {

// The title's input filter sees the whole 24-bit word (both seats), may
// rewrite it, and may veto the frame.
TEST(FrameDriver, InputFilterRewritesBothSeatsOrVetoes) {
  static const TitleHooks hooks = {
      .run_frame = run_frame,
      .input_filter = [](uint32_t* word) {
        if (*word & 0x001) return false;  // B on seat 0: no frame
        *word |= 0x100u << 12;            // A on seat 1
        return true;
      },
  };
  ASSERT_TRUE(runtime_test::load_rom("frame_nmi.sfc"));
  g_title_hooks = &hooks;
  uint32_t frames = g_frame.frame_counter;
  frame_step(0x008);  // Start on seat 0
  EXPECT_EQ(g_frame.frame_counter, frames + 1);
  EXPECT_EQ(g_snes.pad1, 0x008);
  EXPECT_EQ(g_snes.pad2, 0x100);
  frame_step(0x001);
  EXPECT_EQ(g_frame.frame_counter, frames + 1) << "vetoed frame ran";
}

}  // namespace
