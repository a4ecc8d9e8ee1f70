// Generated code keeps the interpreter's time: our test ROMs translated,
// built and played against the interpreter with talvor-regen-check.
#include <gtest/gtest.h>

#include "tests/regen/pipeline.h"
#include "tests/support/testdata.h"

#ifdef TALVOR_REGEN_PIPELINE

namespace {

using namespace regen_pipeline;

// Translates, builds and plays `name` for `frames`; returns the checker's
// output, or "" after a failed assertion.
std::string play_both_ways(const std::string& name, int frames, const fs::path& dir) {
  std::string rom = testsupport::rom_path(name);
  EXPECT_TRUE(fs::exists(rom)) << rom;
  EXPECT_EQ(translate(rom, dir), 0) << slurp(dir / "generate.log");
  EXPECT_EQ(build(dir), 0) << slurp(dir / "compile.log");
  EXPECT_EQ(check(rom, frames, dir), 0) << slurp(dir / "check.log");
  return testing::Test::HasFailure() ? "" : slurp(dir / "check.log");
}

// Indexed reads that carry, 16-bit index registers, a direct page off a page
// boundary, taken branches, slow and fast ROM, joypad and I/O ports, a block
// move, then a latch of the H/V counters: the latched position is the
// interpreter's to the dot on every frame. Bodies used to charge every cycle
// at the code's memory speed and an I/O read at the end of its block, and
// each $4212 read stepped the scan position on by 64 master cycles.
TEST(RegenTiming, InstructionFormsCostWhatTheyCostTheInterpreter) {
  fs::path dir = testsupport::temp_dir("regen-timing-mix");
  std::string out = play_both_ways("timing_mix.sfc", 30, dir);
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.find("\"first_wram_difference\":-1,"), std::string::npos) << out;
  std::string bodies = slurp(dir / "gen" / "bodies.c");
  EXPECT_NE(bodies.find("aot::block<true>("), std::string::npos) << "the work runs from a FastROM bank";
  EXPECT_GT(json_number(out, "generated_instructions"), 100 * json_number(out, "interpreted_instructions")) << out;
}

// A main thread that never waits for an interrupt: its loop heads are resume
// points, where a body gives the main thread back to the frame driver. The
// driver used to count each as one of its rounds and treat the rest of the
// line as idle, so such a program ran only a fraction of every frame.
TEST(RegenTiming, AMainLoopThatNeverWaitsRunsWholeFrames) {
  fs::path dir = testsupport::temp_dir("regen-main-loops");
  std::string out = play_both_ways("main_loops.sfc", 60, dir);
  ASSERT_FALSE(out.empty());
  ASSERT_GE(count_of(slurp(dir / "gen" / "bodies.c"), "aot_main_resume("), 2) << "both loop heads resume points";
  long long alone = json_number(out, "interpreter_only_instructions");
  long long generated = json_number(out, "generated_instructions");
  long long interpreted = json_number(out, "interpreted_instructions");
  ASSERT_GT(alone, 500000) << out;  // about 16,000 a frame
  EXPECT_LT(interpreted * 100, generated) << out;
  // The same work in the same time: within a loop round a frame.
  EXPECT_NEAR(double(generated + interpreted), double(alone), 60.0 * 10) << out;
}

}  // namespace

#endif
