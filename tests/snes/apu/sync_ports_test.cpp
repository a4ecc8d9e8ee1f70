// CPU-side port accesses: stamped writes, reads that run the unit to the
// guest clock, the full queue, and the coarse path outside guest sync.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "snes/apu/apu_sync_internal.h"
#include "tests/snes/apu/sync_test_support.h"
#include "tests/support/env_switches.h"

namespace {

using namespace synctest;

// Converts APU cycles to master cycles at the frame ratio of 357368 master to 17088 APU cycles,
// rounding up so the master count never falls short of the exact share. For example, 40 APU cycles
// give 14294720 / 17088 = 836.5, so 837.
constexpr uint64_t master_for_apu(uint64_t apu_cycles) {
  return (apu_cycles * kFrameMaster + kFrameApu - 1) / kFrameApu;
}

TEST(ApuSyncPorts, WritesAreStampedWithTheGuestClock) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  // Running 500 cycles before the frame begins means the queued times are measured from where the
  // unit already stands, not from zero.
  apu_run(apu, 500);  // the unit is ahead of the CPU's first stamp
  FrameDriver fd;
  g_apu_sync.apu_frame_target = 1000;
  fd.begin();
  g_cpu.master_clock += master_for_apu(40);
  apu_port_write(0x2141, 0xA1);  // stamp 1040, anchored to APU cycle 500
  g_cpu.master_clock += master_for_apu(100);
  apu_port_write(0x2143, 0xA3);  // stamp 1140
  ASSERT_EQ(apu_queue_count(apu), 2u);
  // The queue is a ring indexed by masking with capacity minus one, so the capacity must be a
  // power of two and the head may grow without bound.
  const ApuPortWrite& first = apu->port_queue[apu->queue_head & (kApuPortQueueCapacity - 1)];
  const ApuPortWrite& second = apu->port_queue[(apu->queue_head + 1) & (kApuPortQueueCapacity - 1)];
  // The first write becomes the anchor at the unit's own cycle 500. The second keeps its 100-cycle
  // distance from the first and lands at 600.
  EXPECT_EQ(first.time, 500u);
  EXPECT_EQ(first.port, 1);
  EXPECT_EQ(second.time, 600u);
  EXPECT_EQ(second.port, 3);
  EXPECT_EQ(second.value, 0xA3);

  // The SPC700 sees the second write exactly at APU cycle 600.
  apu_run(apu, 100);
  // After running 100 more cycles the unit stands at cycle 600, where the write stamped 600 is
  // still unapplied. Only the next single step delivers it to port 3.
  EXPECT_EQ(apu->in_ports[1], 0xA1);
  EXPECT_EQ(apu->in_ports[3], 0);
  apu_step_cycle(apu);
  EXPECT_EQ(apu->in_ports[3], 0xA3);
}

TEST(ApuSyncPorts, AReadSeesTheReactionOnlyOnceTheUnitRanToItsGuestTime) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  g_cpu.master_clock = 1000;
  apu_port_write(0x2140, 0x55);
  EXPECT_EQ(apu_port_read(0x2140), 0x00) << "same guest time: the echo loop has not run yet";
  // Thirty APU cycles cover more than two 11-cycle passes of the echo loop, so the SPC700 has read
  // port 0 and written it back.
  g_cpu.master_clock += master_for_apu(30);
  EXPECT_EQ(apu_port_read(0x2140), 0x55);

  apu_port_write(0x2140, 0x56);
  // The new write is stamped at the current guest time, and the read is taken at that same time,
  // so it still sees the previous echo.
  EXPECT_EQ(apu_port_read(0x2140), 0x55);
  EXPECT_EQ(apu_port_read16(0x2140), 0x0055);
  g_cpu.master_clock += master_for_apu(30);
  EXPECT_EQ(apu_port_read16(0x2140), 0x0056);
  // The unit ran no further than the guest clock.
  EXPECT_EQ(apu->apu_cycles, apu_guest_time() - apu->anchor_cpu + apu->anchor_apu);
}

TEST(ApuSyncPorts, WordAccessesUseConsecutivePorts) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  apu->out_ports[3] = 0x33;
  apu->out_ports[0] = 0x00;
  // A word read at port 3 wraps to port 0 for its high byte instead of running past the four
  // ports.
  EXPECT_EQ(apu_port_read16(0x2143), 0x0033 | (0x00 << 8)) << "port 3 then port 0";
  apu->out_ports[1] = 0x11;
  apu->out_ports[2] = 0x22;
  EXPECT_EQ(apu_port_read16(0x2141), 0x2211);

  // Outside guest sync writes land at once; the high byte goes first.
  apu_port_write16(0x2142, 0xBEEF);
  EXPECT_EQ(apu->in_ports[2], 0xEF);
  EXPECT_EQ(apu->in_ports[3], 0xBE);
  // A word write is counted as one write on each of its two ports.
  EXPECT_EQ(g_apu_audio_stats.port_writes[2], 1u);
  EXPECT_EQ(g_apu_audio_stats.port_writes[3], 1u);
}

TEST(ApuSyncPorts, AFullQueueIsDrainedNeverDropped) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  FrameDriver fd;
  fd.begin();
  const int writes = 3000;
  for (int i = 0; i < writes; i++) {
    // 200 master cycles are 200 × 17088 / 357368 ≈ 9.56 APU cycles, so the 3000 writes span about
    // 28700 APU cycles. That is far more than the queue holds at once.
    g_cpu.master_clock += 200;  // about 9.6 APU cycles apart
    apu_port_write(uint16_t(0x2140 + (i & 3)), uint8_t(i * 7));
    // The count is checked after every write, which shows the queue never grows past its capacity.
    ASSERT_LE(apu_queue_count(apu), kApuPortQueueCapacity);
  }
  EXPECT_GT(apu->apu_cycles, 0u) << "the writer had to run the unit";
  // Draining brings the unit up to the last stamp, so every queued write is applied and the queue
  // ends empty.
  apu_port_sync();
  EXPECT_EQ(apu_queue_count(apu), 0u);
  for (int port = 0; port < 4; port++) {
    // Ports repeat every four writes, so the last write to port p is number 2996 + p. For port 0
    // that gives 2996 × 7 = 20972, whose low byte is 236.
    int last = writes - 4 + port;
    EXPECT_EQ(apu->in_ports[port], uint8_t(last * 7)) << "port " << port;
  }
}

TEST(ApuSyncPorts, OutsideGuestSyncTouchesBuyCycles) {
  struct Case {
    const char* switch_value;  // TALVOR_APU_TOUCH_CYCLES
    uint64_t touches;
    uint64_t want_cycles;
  };
  const Case cases[] = {
      {nullptr, 7, 512},       // 7 accesses x 256 x 2/7
      {"512", 7, 1024},        // twice the default scale
      {"0", 7, 512},           // not positive: the default
      {"-5", 7, 512},
      {nullptr, 100, 7314},    // 100 x 256 x 2/7 = 7314.3, the fraction is kept
  };
  for (const Case& c : cases) {
    if (c.switch_value)
      env_set("TALVOR_APU_TOUCH_CYCLES", c.switch_value);
    else
      env_unset("TALVOR_APU_TOUCH_CYCLES");
    // The switch is read only on reload, so each case reloads after changing the environment.
    apu_sync_reload_switches();
    Apu* apu = fresh_console();
    load_echo_program(apu);
    // Each touch adds 256 to the access count. Seven touches are 1792, and 1792 × 2 / 7 = 512
    // cycles at the default scale.
    g_apu_port_access_count += 256 * c.touches;
    apu_port_write(0x2140, 0x42);
    EXPECT_EQ(apu->apu_cycles, c.want_cycles) << (c.switch_value ? c.switch_value : "default");
    EXPECT_EQ(apu->in_ports[0], 0x42) << "written at once";
  }
  // Clearing the switch and reloading restores the default scale for the tests that follow.
  env_unset("TALVOR_APU_TOUCH_CYCLES");
  apu_sync_reload_switches();
}

TEST(ApuSyncPorts, TouchesInsideAnInterpreterSliceBuyNothing) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  interp_active = true;
  g_apu_port_access_count += 256 * 50;
  apu_port_sync();
  // The access count is held back rather than discarded, because the same count runs the unit once
  // the slice is over.
  EXPECT_EQ(apu->apu_cycles, 0u);
  interp_active = false;
  apu_port_sync();
  EXPECT_GT(apu->apu_cycles, 0u);
}

TEST(ApuSyncPorts, WithNobodyDrainingTheRingWallTimeMovesTheUnit) {
  Apu* apu = fresh_console();
  load_echo_program(apu);
  // Turning run-ahead off switches on the wall-clock fallback that the fresh console keeps off.
  apu_sync_set_runahead_enabled(false);
  g_apu_last_consume_ms = apu_sync_now_ms();
  g_apu_sync.last_touch_ms = apu_sync_now_ms();
  apu_port_sync();
  uint64_t consumed_recently = apu->apu_cycles;
  EXPECT_LT(consumed_recently, 1024u * 2) << "the output side consumed just now";

  // 300 ms without consumption, with the previous touch 5 ms ago.
  while (apu_sync_now_ms() < 300) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  g_apu_last_consume_ms = apu_sync_now_ms() - 300;
  g_apu_sync.last_touch_ms = apu_sync_now_ms() - 5;
  uint64_t before = apu->apu_cycles;
  apu_port_sync();
  uint64_t ran = apu->apu_cycles - before;
  // The lower bound allows 1024 APU cycles per millisecond for the 5 ms since the last touch. The
  // upper bound is the pending cap, however long consumption has stalled.
  EXPECT_GE(ran, 5u * 1024u);
  EXPECT_LE(ran, uint64_t(kApuPendingCap));
  apu_sync_set_runahead_enabled(true);
}

TEST(ApuSyncPorts, DiagnosticLines) {
  env_set("TALVOR_APU_PORT_DIAG", "1");
  apu_sync_reload_switches();
  Apu* apu = fresh_console();
  load_echo_program(apu);
  // Every write line carries this master clock value.
  g_cpu.master_clock = 1000;
  testing::internal::CaptureStderr();
  apu_port_write(0x2141, 0x5A);
  apu_port_write16(0x2142, 0x1234);
  apu->out_ports[0] = 0x34;
  apu->out_ports[1] = 0x12;
  apu_port_read16(0x2140);
  apu_port_read16(0x2140);  // unchanged: no line
  apu_port_read16(0x2141);  // not $2140: no line
  std::string err = testing::internal::GetCapturedStderr();
  env_unset("TALVOR_APU_PORT_DIAG");
  apu_sync_reload_switches();
  // The read line may carry the owed fraction; compare everything before it.
  EXPECT_NE(err.find("[apu_port] write $2141=5A master=1000\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[apu_port] writew $2142=1234 master=1000\n"), std::string::npos) << err;
  // This read line shows 1234 because the word read puts port 0 (34) in the low byte and port 1
  // (12) in the high byte.
  EXPECT_NE(err.find("[apu_port] read $2140=1234 pc-master=1000 pending="), std::string::npos) << err;
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  // Exactly three lines are written: the byte write, a single line for the word write rather than
  // one per byte, and the first word read of $2140.
  EXPECT_EQ(lines, 3u) << err;
}

}  // namespace
