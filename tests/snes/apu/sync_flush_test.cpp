// The bridge's pending cycles: the pending runner, the anchored guest-clock
// path that ignores them, SA-1 boards, and TALVOR_INTERP_NOAPU.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/snes/apu/sync_test_support.h"
#include "tests/support/env_switches.h"

namespace {

using namespace synctest;

// The pending runner converts pending master cycles at 17088/357368, adds the owed apu_catch_up,
// runs the whole part and keeps the fraction. 7480 master cycles give about 357.67, so 357 run and
// 0.67 is kept; with 0.5 owed the sum is about 358.17, so 358 run. A full frame is cut to 10000
// with nothing kept. pending is zeroed in every case, and zero pending leaves the 42 owed
// untouched.
TEST(ApuFlush, PendingCyclesRunThroughThePendingRunner) {
  struct Case {
    const char* what;
    uint64_t pending_master;
    double owed_before;
    uint64_t want_run;
    double want_left;
  };
  const Case cases[] = {
      {"a frame's worth is capped at 10000 cycles, the rest forgotten", kFrameMaster, 0, 10000, 0},
      {"7480 master cycles: 357.67 APU cycles", 7480, 0, 357, 7480.0 * 17088 / 357368 - 357},
      {"the fraction carries over", 7480, 0.5, 358, 7480.0 * 17088 / 357368 + 0.5 - 358},
      {"nothing pending runs nothing, even when owed", 0, 42.0, 0, 42.0},
  };
  for (const Case& c : cases) {
    Apu* apu = fresh_console();
    load_echo_program(apu);
    FrameDriver fd;
    fd.begin();  // guest sync on, queue clock not anchored
    g_snes.apu_catch_up = c.owed_before;
    uint64_t pending = c.pending_master;
    apu_flush_pending(&g_cpu, &pending);
    EXPECT_EQ(pending, 0u) << c.what;
    EXPECT_EQ(apu->apu_cycles, c.want_run) << c.what;
    EXPECT_NEAR(g_snes.apu_catch_up, c.want_left, 1e-9) << c.what;
  }
}

// Once anchored, the flush runs nothing through the pending runner. It only records the master
// clock in last_flush_master, then runs the unit up to the guest time at that clock.
TEST(ApuFlush, OnceAnchoredTheGuestClockAloneDecides) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 1);  // anchors the queue clock
  g_cpu.master_clock += 20000;
  uint64_t pending = 20000;
  apu_flush_pending(&g_cpu, &pending);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(g_snes.apu_catch_up, 0.0) << "nothing owed: the pending cycles were only noted";
  EXPECT_EQ(g_apu_sync.last_flush_master, 20000u);
  EXPECT_EQ(apu->apu_cycles, 20000u * kFrameApu / kFrameMaster) << "run to the guest clock";
}

TEST(ApuFlush, WithoutFramePeriodsAnAnchoredClockStillTakesThePendingCycles) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.frame_periods_on = false;
  fd.begin();
  apu_port_write(0x2140, 1);
  g_cpu.master_clock += 20000;
  uint64_t pending = 20000;
  apu_flush_pending(&g_cpu, &pending);
  // The pending runner ran 956 cycles and kept the fraction; the guest clock
  // then wanted no more.
  EXPECT_EQ(apu->apu_cycles, 20000u * kFrameApu / kFrameMaster);
  // What remains owed is the exact conversion of 20000 master cycles minus the 956 whole cycles
  // the pending runner ran.
  EXPECT_NEAR(g_snes.apu_catch_up, 20000.0 * kFrameApu / kFrameMaster - 956, 1e-9);
}

// On an SA-1 board with guest sync on and periods on, the flush skips the pending runner even
// before anchoring, so the unit stays at 0 while last_flush_master still records the clock.
TEST(ApuFlush, Sa1BoardsFollowTheGuestClockEvenBeforeAnchoring) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  g_cart.type = CART_SA1;
  FrameDriver fd;
  fd.begin();
  uint64_t pending = 50000;
  g_cpu.master_clock += 50000;
  apu_flush_pending(&g_cpu, &pending);
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_EQ(g_apu_sync.last_flush_master, 50000u);
  // The cartridge type is global, so it is reset here for later tests.
  g_cart.type = CART_UNKNOWN;
}

TEST(ApuFlush, WhetherTheBridgeCountsPendingCycles) {
  struct Case {
    bool guest_sync;
    bool frame_periods_on;
    uint8_t cart;
    bool want;
  };
  // Only the first row refuses pending cycles: guest sync on, frame periods off and an SA-1 board.
  // Changing any one of these three makes the bridge count them.
  const Case cases[] = {
      {true, false, CART_SA1, false},  {true, true, CART_SA1, true},      {false, false, CART_SA1, true},
      {true, false, CART_LOROM, true}, {true, false, CART_SUPERFX, true},
  };
  for (const Case& c : cases) {
    fresh_console();
    g_apu_sync.guest_sync = c.guest_sync;
    g_apu_sync.frame_periods_on = c.frame_periods_on;
    g_cart.type = c.cart;
    EXPECT_EQ(apu_sync_wants_pending(), c.want)
        << "sync " << c.guest_sync << " periods " << c.frame_periods_on << " cart " << int(c.cart);
  }
  g_cart.type = CART_UNKNOWN;
}

// With TALVOR_INTERP_NOAPU the unit moves only at port accesses and frame ends.
TEST(ApuFlush, NoApuSwitchDropsPendingCycles) {
  env_set("TALVOR_INTERP_NOAPU", "1");
  apu_sync_reload_switches();
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  uint64_t pending = 100000;
  // Before anchoring, the switch makes the flush discard pending cycles without running or owing
  // anything.
  apu_flush_pending(&g_cpu, &pending);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_EQ(g_snes.apu_catch_up, 0.0);

  apu_port_write(0x2140, 1);  // anchor
  g_cpu.master_clock += kFrameMaster / 2;
  pending = kFrameMaster / 2;
  apu_flush_pending(&g_cpu, &pending);
  EXPECT_EQ(apu->apu_cycles, 0u) << "a flush alone does not move the unit";
  apu_port_read(0x2140);
  EXPECT_EQ(apu->apu_cycles, kFrameMaster / 2 * kFrameApu / kFrameMaster) << "a port read does";
  g_cpu.master_clock += kFrameMaster / 2;
  fd.end();
  EXPECT_EQ(apu->apu_cycles, kFrameApu) << "and so does the frame end";

  // The switch is read only on reload, so unsetting it takes a second reload.
  env_unset("TALVOR_INTERP_NOAPU");
  apu_sync_reload_switches();
}

}  // namespace
