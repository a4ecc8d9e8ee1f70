// The shared CPU test ROMs run through the frame driver as the player title
// runs them: 600 frames each without the watchdog or the step cap firing.
#include <gtest/gtest.h>

#include "tests/runtime/runtime_test_util.h"

namespace {

TEST(CpuTestRoms, SixHundredFramesWithoutWatchdogOrStepCap) {
  TALVOR_REQUIRE_SHARED_DATA();
  const char* const roms[] = {"CPUADC", "CPUAND", "CPUASL", "CPUBIT", "CPUBRA", "CPUCMP",
                              "CPUDEC", "CPUEOR", "CPUINC", "CPUJMP", "CPULDR"};
  // The player title has no generated tree; the test title's bodies must
  // not stand in for these programs' own code.
  const ProgramModule* title_module = aot_bound_module();
  aot_bind_module(nullptr);
  for (const char* name : roms) {
    SCOPED_TRACE(name);
    std::string path = testsupport::shared_path(std::string("roms/CPUTest-CPU/") + name + ".sfc");
    ASSERT_TRUE(runtime_test::load_image(testsupport::read_file(path)));
    uint32_t watchdog_reports = g_watchdog.reports;
    uint32_t cap_reports = bridge_step_cap_reports();
    runtime_test::run_frames(600);
    EXPECT_EQ(g_frame.frame_counter, 600u);
    EXPECT_EQ(g_watchdog.reports, watchdog_reports);
    EXPECT_EQ(bridge_step_cap_reports(), cap_reports);
    EXPECT_EQ(g_bridge.owner_depth, 0);
    EXPECT_EQ(recomp_stack_depth(), 0);
    // A frame is a frame: the scheduler ends each one at the start of V-blank.
    EXPECT_EQ(g_snes.vpos, 225);
    EXPECT_GE(g_cpu.master_clock, 599ull * kMasterPerFrame);
  }
  aot_bind_module(title_module);
}

}  // namespace
