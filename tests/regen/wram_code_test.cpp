// Code the game copies to work RAM, from capture to generated body: the
// interpreter captures the routines of our test ROMs (tests/roms/wram_*.s),
// the translator makes bodies for them behind RAM guards, and the tree,
// built as a shared object, plays each ROM exactly as the interpreter does,
// running a body while the bytes are those it was made from and the
// interpreter once the game has rewritten them, before the call or while
// the body runs.
#include <gtest/gtest.h>

#include "tests/regen/pipeline.h"
#include "tests/support/testdata.h"

#ifdef TALVOR_REGEN_PIPELINE

namespace {

using namespace regen_pipeline;

// One ROM through the whole chain: capture on the interpreter, translate
// with the capture, build the tree as a shared object, and play both ways.
struct Pipeline {
  fs::path dir;
  std::string capture, dispatch, bodies, check;
};

// Fills `p` step by step; a failed step fails the calling test.
void run_pipeline(const std::string& rom_name, int frames, Pipeline* p) {
  p->dir = testsupport::temp_dir("regen-" + rom_name);
  const fs::path& dir = p->dir;
  std::string rom = testsupport::rom_path(rom_name + ".sfc");
  ASSERT_TRUE(fs::exists(rom)) << rom;
  ASSERT_EQ(capture(rom, frames, dir), 0) << slurp(dir / "capture.log");
  p->capture = slurp(dir / "capture.json");
  ASSERT_EQ(translate(rom, dir, (dir / "capture.json").string()), 0) << slurp(dir / "generate.log");
  p->dispatch = slurp(dir / "gen" / "dispatch_v2.c");
  p->bodies = slurp(dir / "gen" / "bodies.c");
  ASSERT_EQ(build(dir), 0) << slurp(dir / "compile.log");
  int status = check(rom, frames, dir);
  p->check = slurp(dir / "check.log");
  ASSERT_EQ(status, 0) << p->check;
}

const char kSameEveryFrame[] = "\"first_wram_difference\":-1,\"first_picture_difference\":-1";

TEST(RegenWorkRam, CapturedRoutineGetsAGuardedBodyAndTheInterpretersResults) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_code", 10, &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x7E2000\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x7E2000, {nullptr, nullptr, F_7E2000_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  // The routine is 10 bytes long (LDA #, CLC, ADC abs, STA abs, RTL); the
  // guard covers them as they were first copied.
  EXPECT_NE(p.dispatch.find("{0x7E2000, 10, 0x"), std::string::npos) << p.dispatch;
  EXPECT_EQ(p.dispatch.find("{0xFFFFFFFFu, 0, 0}"), std::string::npos) << "a real guard row, not the sentinel";
  EXPECT_EQ(p.bodies.find("F_7E2000_M1X0(c)"), std::string::npos) << "calls into work RAM go through the dispatcher";

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // Three calls ran the body; the two after the rewrite were refused.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 3) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 2) << out;
  EXPECT_EQ(count_of(out, "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot"), 2) << out;
  EXPECT_NE(out.find("interpreter floor [x2]"), std::string::npos) << out;
  EXPECT_EQ(out.find("has an AOT body but no guard record"), std::string::npos) << out;
}

// tests/roms/wram_selfmod.s: a routine that rewrites operands further down
// itself (long, indexed and pointer stores, a called routine, a block
// move) and then runs them. A body that kept its translation of the old
// bytes would log the old operands.
TEST(RegenWorkRam, ARoutineThatRewritesItselfHandsTheRestToTheInterpreter) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_selfmod", 16, &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x7E2100\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x7E2100, {nullptr, nullptr, F_7E2100_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // Calls 0, 1, 3, 5, 7, 9 and 11 start on the copied bytes; five of them
  // rewrite an operand on the way and finish in the interpreter. The calls
  // after those (2, 4, 6, 8, 10) are refused at the entry.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 7) << out;
  EXPECT_EQ(json_number(out, "ram_body_rewrites"), 5) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 5) << out;
}

// tests/roms/wram_lowmirror.s: routines copied to low work RAM and called
// as $00:0300 and $80:0340 get bodies of their own, keyed by the address
// the CPU runs them at, and guarded by the work-RAM bytes behind it.
TEST(RegenWorkRam, CodeRunThroughTheLowRamMirrorGetsGuardedBodies) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_lowmirror", 12, &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x000300\""), std::string::npos) << p.capture;
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x800340\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x000300, {nullptr, nullptr, F_000300_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  EXPECT_NE(p.dispatch.find("{0x800340, {nullptr, nullptr, F_800340_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  // STA abs, LDA #, CLC, ADC abs, STA abs, RTS: 13 bytes; CLC, ADC, STA, RTL: 8.
  EXPECT_NE(p.dispatch.find("{0x000300, 13, 0x"), std::string::npos) << p.dispatch;
  EXPECT_NE(p.dispatch.find("{0x800340, 8, 0x"), std::string::npos) << p.dispatch;
  EXPECT_EQ(p.bodies.find("F_000300_M1X0(c)"), std::string::npos) << "calls into work RAM go through the dispatcher";

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // $0300: calls 0, 1, 2 (rewrites itself), 4, 5 (rewrites), 7 start as
  // bodies; 3 and 6 find their operand changed. $80:0340: all 8 calls.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 6 + 8) << out;
  EXPECT_EQ(json_number(out, "ram_body_rewrites"), 2) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 2) << out;
  EXPECT_EQ(out.find("has an AOT body but no guard record"), std::string::npos) << out;
}

// tests/roms/wram_main.s: the main thread copies its loop to work RAM,
// jumps there and never comes back; the loop later rewrites its own inner
// count. The jump is captured, the loop's resume points get guarded
// main-thread bodies, and once the bytes changed the interpreter runs on
// where a guard refuses (the frame driver used to stop there and lose the
// rest of the frame).
TEST(RegenWorkRam, AMainLoopRunningFromWorkRamGetsBodiesAndSurvivesItsRewrite) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_main", 10, &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x7E3000\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x7E3000, {M_7E3000_M0X0, M_7E3000_M0X1, M_7E3000_M1X0, M_7E3000_M1X1}, 0},"),
            std::string::npos)
      << p.dispatch;
  EXPECT_NE(p.dispatch.find("0x7E3000, 0x7E3003};"), std::string::npos) << "both loop heads are resume points";
  EXPECT_NE(p.dispatch.find("{0x7E3000, 34, 0x"), std::string::npos) << p.dispatch;

  const std::string& out = p.check;
  EXPECT_NE(out.find("\"last_wram_same\":true"), std::string::npos) << out;
  EXPECT_GE(json_number(out, "ram_body_rewrites") + json_number(out, "ram_guard_refusals"), 1) << out;
  long long alone = json_number(out, "interpreter_only_instructions");
  long long generated = json_number(out, "generated_instructions");
  long long interpreted = json_number(out, "interpreted_instructions");
  ASSERT_GT(alone, 100000) << out;
  EXPECT_GT(generated, 10 * interpreted) << out;
  // The same work in the same time: within a loop round a frame.
  EXPECT_NEAR(double(generated + interpreted), double(alone), 10.0 * 10) << out;
}

}  // namespace

#endif
