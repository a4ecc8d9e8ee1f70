// The guest clock, the frame-end target and the bounded catch-up.
#include <gtest/gtest.h>

#include <string>

#include "tests/snes/apu/sync_test_support.h"

namespace {

using namespace synctest;

// Each case seeds the previous frame target and begins a frame, then reads the guest clock twice:
// once through apu_guest_time_at with an explicit master count, and once through apu_guest_time
// after storing that count in g_cpu.master_clock. The two paths must agree. With frame periods on,
// the result is the previous target plus the master cycles elapsed since the frame start,
// converted down. With them off, it is the frame counter times kFrameApu plus the fraction of the
// current frame.
TEST(ApuGuestClock, FollowsTheMasterClock) {
  struct Case {
    const char* what;
    bool frame_periods_on;
    uint32_t frame_counter;
    uint64_t previous_target;  // becomes base_apu
    uint64_t frame_start;
    uint64_t master;
    uint64_t want;
  };
  // The 20 and 21 rows pin the conversion's rounding: the elapsed APU count is truncated, so one
  // APU cycle appears only at 21 master cycles. A master clock behind the frame start adds
  // nothing, so the result stays at 700. In frame mode the result is clamped at kFrameApu - 1 into
  // the frame: two whole frames past frame 3 still give 3 * kFrameApu + kFrameApu - 1.
  const Case cases[] = {
      {"periods: frame start", true, 9, 1000, 5000, 5000, 1000},
      {"periods: one frame in", true, 9, 1000, 5000, 5000 + kFrameMaster, 1000 + kFrameApu},
      {"periods: 20 master cycles are less than one APU cycle", true, 0, 0, 0, 20, 0},
      {"periods: 21 master cycles are one", true, 0, 0, 0, 21, 1},
      {"periods: past a frame keeps counting", true, 0, 500, 0, 3 * kFrameMaster, 500 + 3 * kFrameApu},
      {"periods: a clock behind the frame start", true, 0, 700, 9000, 100, 700},
      {"frames: half a frame", false, 3, 0, 1000, 1000 + kFrameMaster / 2, 3 * kFrameApu + kFrameApu / 2},
      {"frames: clamped just short of the next frame", false, 3, 0, 0, 2 * kFrameMaster,
       3 * kFrameApu + kFrameApu - 1},
      {"frames: the previous target plays no part", false, 2, 99999, 0, 0, 2 * kFrameApu},
  };
  // fresh_console runs for every case, so no case inherits another case's bases or target.
  for (const Case& c : cases) {
    fresh_console();
    g_apu_sync.apu_frame_target = c.previous_target;
    apu_sync_frame_begin(c.frame_start, c.frame_counter, c.frame_periods_on);
    EXPECT_EQ(apu_guest_time_at(c.master), c.want) << c.what;
    g_cpu.master_clock = c.master;
    EXPECT_EQ(apu_guest_time(), c.want) << c.what;
  }
}

// apu_sync_frame_begin copies the previous apu_frame_target into base_apu and its master argument
// into both base_master and frame_start_clock. apu_sync_reset turns guest sync off, zeroes the
// target and the port-access count, and restarts frame_start_clock at its argument.
TEST(ApuGuestClock, FrameBeginTurnsGuestSyncOnAndResetTurnsItOff) {
  fresh_console();
  EXPECT_EQ(g_apu_sync.guest_sync, 0);
  g_apu_sync.apu_frame_target = 4242;
  apu_sync_frame_begin(777, 5, true);
  EXPECT_EQ(g_apu_sync.guest_sync, 1);
  EXPECT_EQ(g_apu_sync.base_apu, 4242u);
  EXPECT_EQ(g_apu_sync.base_master, 777u);
  EXPECT_EQ(g_apu_sync.frame_start_clock, 777u);
  g_apu_port_access_count = 512;
  apu_sync_reset(1234);
  EXPECT_EQ(g_apu_sync.guest_sync, 0);
  EXPECT_EQ(g_apu_sync.frame_start_clock, 1234u);
  EXPECT_EQ(g_apu_sync.apu_frame_target, 0u);
  EXPECT_EQ(g_apu_port_access_count, 0u);
}

// With frame periods on, each frame end grants a credit of the frame's master length converted to
// APU cycles, never less than kFrameApu, and advances the target by that credit. The credit
// divided by kFrameApu is what apu_sync_frame_periods reports. With periods off, the credit is 0,
// the target is the frame count times kFrameApu, and the periods value stays 1.0.
TEST(ApuFrameBoundary, CreditAndFramePeriods) {
  struct Case {
    const char* what;
    bool frame_periods_on;
    uint64_t master_cycles;
    uint64_t want_credit;
    double want_periods;
  };
  const Case cases[] = {
      {"a short frame still gives a whole frame", true, 100000, kFrameApu, 1.0},
      {"a normal frame", true, kFrameMaster, kFrameApu, 1.0},
      {"a frame one and a half periods long", true, kFrameMaster * 3 / 2, kFrameApu * 3 / 2, 1.5},
      {"a frame two periods long", true, 2 * kFrameMaster, 2 * kFrameApu, 2.0},
      {"without frame periods the count decides", false, 2 * kFrameMaster, 0, 1.0},
  };
  for (const Case& c : cases) {
    Apu* apu = fresh_console();
    load_echo_program(apu);
    FrameDriver fd;
    fd.frame_periods_on = c.frame_periods_on;
    fd.frame(kFrameMaster);  // one ordinary frame first, so that bases are not zero
    uint64_t before = g_apu_sync.apu_frame_target;
    fd.frame(c.master_cycles);
    EXPECT_EQ(g_apu_sync.apu_frame_credit, c.frame_periods_on ? c.want_credit : 0u) << c.what;
    // After the warm-up frame plus this one, frame mode counts two frames, hence 2 * kFrameApu.
    uint64_t want_target = c.frame_periods_on ? before + c.want_credit : 2 * kFrameApu;
    EXPECT_EQ(g_apu_sync.apu_frame_target, want_target) << c.what;
    EXPECT_DOUBLE_EQ(apu_sync_frame_periods(), c.want_periods) << c.what;
  }
}

// The queue clock is anchored by the first stamped write; from then on every
// frame end runs the unit exactly to its target, frame after frame.
TEST(ApuFrameBoundary, RunsTheUnitToTheTargetWithoutDrift) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 1);  // anchors at (guest 0, APU cycle 0)
  ASSERT_TRUE(apu->anchored);
  g_cpu.master_clock += kFrameMaster;
  fd.end();
  // The first frame end runs the unit from the anchor at cycle 0 up to exactly one frame's target.
  EXPECT_EQ(apu->apu_cycles, kFrameApu);
  uint64_t lengths[] = {kFrameMaster, kFrameMaster / 3, kFrameMaster * 5 / 2, kFrameMaster + 1};
  uint64_t want = kFrameApu;
  // Each frame adds the truncated conversion of its length, floored at kFrameApu. A third of a
  // frame still adds kFrameApu, and 5/2 frames adds 5/2 of kFrameApu. ASSERT stops at the first
  // frame whose running total drifts from the sum over these 200 frames.
  for (int round = 0; round < 50; round++) {
    for (uint64_t len : lengths) {
      fd.frame(len);
      uint64_t k = len * kFrameApu / kFrameMaster;
      want += k >= kFrameApu ? k : kFrameApu;
      ASSERT_EQ(apu->apu_cycles, want) << "round " << round << " frame of " << len;
    }
  }
}

// With no stamped port write, the queue clock is unanchored, so frame ends leave apu_cycles at 0
// even though the target keeps growing.
TEST(ApuFrameBoundary, BeforeAnchoringTheFrameEndRunsNothing) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  for (int i = 0; i < 3; i++) fd.frame(kFrameMaster);
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_EQ(g_apu_sync.apu_frame_target, 3 * kFrameApu) << "the target still advances";
}

TEST(ApuFrameBoundary, SpeculativeFramesAreSkippedAndTheTickRunsOtherwise) {
  // The counter is static because the tick lambda captures nothing.
  static int ticks;
  ticks = 0;
  Apu* apu = fresh_console();
  load_echo_program(apu);
  apu_sync_set_frame_tick([] { ticks++; });
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 1);
  g_cpu.master_clock += kFrameMaster;
  fd.end();
  EXPECT_EQ(ticks, 1);
  // A speculative frame neither calls the tick nor runs the unit nor advances the target; the next
  // ordinary frame resumes from kFrameApu.
  apu_sync_set_speculative(true);
  fd.frame(kFrameMaster);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(apu->apu_cycles, kFrameApu);
  EXPECT_EQ(g_apu_sync.apu_frame_target, kFrameApu);
  apu_sync_set_speculative(false);
  fd.frame(kFrameMaster);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(apu->apu_cycles, 2 * kFrameApu);
}

// A lock pair that counts how often the catch-up lets go.
int g_takes, g_releases;
void counting_take() { g_takes++; }
void counting_release() { g_releases++; }

TEST(ApuBoundedCatchUp, ReleasesTheLockBetweenSlices) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 1);
  g_takes = g_releases = 0;
  apu_sync_set_lock(counting_take, counting_release);
  EXPECT_TRUE(apu_sync_bounded(4 * kFrameApu + 10));
  // The lock hooks are cleared again before any later test runs.
  apu_sync_set_lock(nullptr, nullptr);
  EXPECT_EQ(apu->apu_cycles, 4 * kFrameApu + 10);
  // 4 slices of a frame, then the last 10 cycles after a fourth release.
  EXPECT_EQ(g_releases, 4);
  EXPECT_EQ(g_takes, 4);
}

TEST(ApuBoundedCatchUp, GivesUpAfterTheAllowanceAndSaysSo) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 1);
  // A target far beyond the allowance makes apu_sync_bounded stop after kApuSyncSlice +
  // kApuSyncAllowance cycles and return false.
  EXPECT_FALSE(apu_sync_bounded(2000000));
  EXPECT_EQ(apu->apu_cycles, kApuSyncSlice + kApuSyncAllowance);

  // A frame end that far ahead reports it and the frame goes on.
  fresh_console();
  load_echo_program(apu);
  fd = FrameDriver();
  fd.begin();
  apu_port_write(0x2140, 1);
  // The frame end lands 70 frames ahead, so the catch-up stops at the same limit and prints one
  // line to stderr. The target still moves to 70 * kFrameApu.
  g_cpu.master_clock += 70 * kFrameMaster;
  testing::internal::CaptureStderr();
  fd.end();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[apu] frame-boundary guest-clock sync timed out\n");
  EXPECT_EQ(apu->apu_cycles, kApuSyncSlice + kApuSyncAllowance);
  EXPECT_EQ(g_apu_sync.apu_frame_target, 70 * kFrameApu);
}

}  // namespace
