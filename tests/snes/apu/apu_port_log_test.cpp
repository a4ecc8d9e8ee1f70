// The APU port event log: what is kept, in which order, and what reads add.
#include "snes/apu/apu_port_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "snes/snes.h"

namespace {

std::vector<ApuPortEvent> all_events() {
  std::vector<ApuPortEvent> out(kApuPortLogEntries);
  out.resize(apu_port_log_copy(out.data(), out.size()));
  return out;
}

TEST(ApuPortLog, ReadsAreLoggedOnlyWhenTheyChange) {
  apu_port_log_clear();
  apu_port_log_set_frame(9);
  g_snes.vpos = 100;
  g_snes.hpos = 40;
  apu_port_log_cpu_read(0, 0xAA, 1);
  apu_port_log_cpu_read(0, 0xAA, 2);  // same value: polling adds nothing
  apu_port_log_cpu_read(1, 0xAA, 3);  // another port has its own memory
  apu_port_log_spc_read(0, 0xAA, 4);  // and so has the other side
  apu_port_log_cpu_read(0, 0xBB, 5);
  apu_port_log_add(kApuPortCpuWrite, 2, 0x01, 6);
  std::vector<ApuPortEvent> e = all_events();
  ASSERT_EQ(e.size(), 5u);
  const uint8_t kinds[] = {kApuPortCpuRead, kApuPortCpuRead, kApuPortSpcRead, kApuPortCpuRead, kApuPortCpuWrite};
  const uint64_t samples[] = {1, 3, 4, 5, 6};
  for (size_t i = 0; i < e.size(); i++) {
    EXPECT_EQ(e[i].kind, kinds[i]) << i;
    EXPECT_EQ(e[i].sample, samples[i]) << i;
    EXPECT_EQ(e[i].frame, 9u);
    EXPECT_EQ(e[i].scanline, 100);
    EXPECT_EQ(e[i].hclock, 40);
  }
  EXPECT_STREQ(apu_port_event_name(kApuPortCpuApply), "cpu_ap");
  EXPECT_STREQ(apu_port_event_name(kApuPortSpcWrite), "spc_wr");
  EXPECT_STREQ(apu_port_event_name(200), "?");
}

// Past the ring's capacity the newest entries are kept, oldest first.
TEST(ApuPortLog, FullRingKeepsTheNewest) {
  apu_port_log_clear();
  const uint64_t total = kApuPortLogEntries + 10;
  for (uint64_t i = 0; i < total; i++) apu_port_log_add(kApuPortCpuWrite, uint8_t(i), uint8_t(i), i);
  std::vector<ApuPortEvent> e = all_events();
  ASSERT_EQ(e.size(), kApuPortLogEntries);
  EXPECT_EQ(e.front().sample, 10u);
  EXPECT_EQ(e.back().sample, total - 1);
  ApuPortEvent last3[3];
  ASSERT_EQ(apu_port_log_copy(last3, 3), 3u);
  EXPECT_EQ(last3[0].sample, total - 3);
  apu_port_log_clear();
}

}  // namespace
