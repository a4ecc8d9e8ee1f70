// The scanline scheduler's edge cases, driven directly on the console record.
#include <gtest/gtest.h>

#include "tests/runtime/runtime_test_util.h"

namespace {

// Beam position and timer settings that apply writes straight into g_snes; the cases give them in
// field order.
struct Beam {
  uint16_t vpos, hpos;
  uint8_t h_enabled, v_enabled;
  uint16_t h_timer, v_timer;
};

void apply(const Beam& s) {
  // Each case reloads the ROM for a fresh console before the fields are overwritten.
  ASSERT_TRUE(runtime_test::load_rom("frame_nmi.sfc"));
  g_snes.vpos = s.vpos;
  g_snes.hpos = s.hpos;
  g_snes.h_irq_enabled = s.h_enabled;
  g_snes.v_irq_enabled = s.v_enabled;
  g_snes.h_timer = s.h_timer;
  g_snes.v_timer = s.v_timer;
  // Cleared so an IRQ left from load_rom cannot be taken for one raised by the case.
  g_snes.irq_flag = 0;
  g_snes.irq_fired_this_frame = 0;
}

// Runs the scheduler for a whole frame in one catch-up after another,
// counting the IRQs it raises (the flag is cleared after each, as $4211
// would), and remembering where the first one left the beam.
struct FrameRun {
  int irqs = 0;
  uint16_t first_v = 0, first_h = 0;
};
FrameRun run_one_frame() {
  FrameRun r;
  uint64_t end = g_snes.cycles + kMasterPerFrame;
  // The guard stops a catch-up that makes no progress; counting 262 H-IRQs in one frame needs
  // snes_catch_up to return at each raised IRQ, hence the loop.
  for (int guard = 0; guard < 100000 && g_snes.cycles < end; guard++) {
    snes_catch_up(&g_snes, end);
    if (g_snes.irq_flag) {
      if (r.irqs++ == 0) {
        r.first_v = g_snes.vpos;
        r.first_h = g_snes.hpos;
      }
      g_snes.irq_flag = 0;
    }
  }
  return r;
}

TEST(Scheduler, TimerIrqsOverAFrame) {
  struct Case {
    const char* what;
    Beam setup;
    int irqs;
    uint16_t first_v, first_h;
  };
  const Case cases[] = {
      {"V-IRQ at line 100 fires once, at dot 0, leaving hpos 1", {0, 0, 0, 1, 0, 100}, 1, 100, 1},
      {"H-IRQ at dot 341 never fires", {0, 0, 1, 0, 341, 0}, 0, 0, 0},
      {"H-IRQ at dot 256 fires on every line", {0, 0, 1, 0, 256, 0}, 262, 0, 1025},
      {"H and V at line 10 dot 20", {0, 0, 1, 1, 20, 10}, 1, 10, 81},
      {"V-IRQ at line 262 or more never fires", {0, 0, 0, 1, 0, 300}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apply(c.setup);
    FrameRun r = run_one_frame();
    EXPECT_EQ(r.irqs, c.irqs);
    if (c.irqs) {
      EXPECT_EQ(r.first_v, c.first_v);
      EXPECT_EQ(r.first_h, c.first_h);
    }
  }
}

TEST(Scheduler, PassedIrqPointDoesNotFireAndIsCounted) {
  apply({100, 200, 0, 1, 0, 100});  // V-IRQ at line 100 dot 0, beam already at dot 200
  uint32_t passed = g_snes.irq_points_passed;
  uint64_t to_wrap = uint64_t(kLinesPerFrame - 100) * kMasterPerLine - 200;
  snes_catch_up(&g_snes, g_snes.cycles + to_wrap);
  EXPECT_EQ(g_snes.irq_flag, 0);
  EXPECT_EQ(g_snes.irq_points_passed, passed + 1);
  EXPECT_EQ(g_snes.irq_last_passed_line, 100);
  EXPECT_EQ(g_snes.irq_last_passed_late, 200);
  EXPECT_EQ(g_snes.irq_missed_frames, 1u) << "the frame ended without its IRQ";
}

TEST(Scheduler, NmiFlagAndFrameWrap) {
  apply({224, 1360, 0, 0, 0, 0});
  g_snes.nmi_flag = 0;
  snes_run_cycles(&g_snes, 4);
  EXPECT_EQ(g_snes.vpos, 225);
  EXPECT_EQ(g_snes.nmi_flag, 1);
  EXPECT_EQ(g_snes.in_vblank, 1);
  g_snes.vpos = 261;
  g_snes.hpos = 1360;
  snes_run_cycles(&g_snes, 4);
  EXPECT_EQ(g_snes.vpos, 0);
  EXPECT_EQ(g_snes.hpos, 0);
  EXPECT_EQ(g_snes.nmi_flag, 0);
  EXPECT_EQ(g_snes.in_vblank, 0);
}

TEST(Scheduler, DistancesToLinesAndIrqPoints) {
  struct Case {
    const char* what;
    Beam setup;
    int line;          // for cycles_to_line
    uint32_t to_line;
    uint32_t to_irq;
  };
  const Case cases[] = {
      {"exactly at line 225 dot 0", {225, 0, 0, 0, 0, 0}, 225, 0, 0},
      {"just past line 225's start: a frame away", {225, 12, 0, 0, 0, 0}, 225, kMasterPerFrame - 12, 0},
      {"line 224 end", {224, 1363, 0, 0, 0, 0}, 225, 1, 0},
      {"from line 230 around the wrap", {230, 0, 0, 0, 0, 0}, 225, 257 * 1364, 0},
      {"line 262 does not exist", {0, 0, 0, 0, 0, 0}, 262, 0, 0},
      {"H-IRQ ahead on the line", {10, 100, 1, 0, 50, 0}, 0, 252 * 1364 - 100, 100},
      {"H-IRQ already passed: next line", {10, 300, 1, 0, 50, 0}, 0, 252 * 1364 - 300, 1364 - 100},
      {"H-IRQ with h_timer 341 counts to dot 0", {10, 300, 1, 0, 341, 0}, 0, 252 * 1364 - 300, 1364 - 300},
      {"V-IRQ three lines ahead", {97, 10, 0, 1, 0, 100}, 0, 165 * 1364 - 10, 3 * 1364 - 10},
      {"V-IRQ behind: next frame", {120, 0, 0, 1, 0, 100}, 0, 142 * 1364, 242 * 1364},
      {"V-IRQ line reached, dot passed", {100, 4, 0, 1, 0, 100}, 0, 162 * 1364 - 4, 262 * 1364 - 4},
      {"H and V ahead on the same line", {100, 4, 1, 1, 10, 100}, 0, 162 * 1364 - 4, 36},
      {"V-IRQ line 300: none", {0, 0, 0, 1, 0, 300}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apply(c.setup);
    EXPECT_EQ(cycles_to_line(&g_snes, c.line), c.to_line);
    EXPECT_EQ(cycles_to_irq(&g_snes), c.to_irq);
  }
  apply({0, 0, 1, 0, 10, 0});
  // A raised, uncleared flag makes the distance 0 wherever the point is.
  g_snes.irq_flag = 1;
  EXPECT_EQ(cycles_to_irq(&g_snes), 0u) << "already raised";
}

TEST(Scheduler, CatchUpBehindTheClockOnlyMovesTheCount) {
  // A target behind the count sets the count back to it; the beam stays where it was.
  apply({5, 5, 0, 0, 0, 0});
  g_snes.cycles = 10000;
  snes_catch_up(&g_snes, 4000);
  EXPECT_EQ(g_snes.cycles, 4000u);
  EXPECT_EQ(g_snes.vpos, 5);
  EXPECT_EQ(g_snes.hpos, 5);
}

}  // namespace
