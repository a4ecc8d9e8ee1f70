// The interpreter bridge with the runtime test title's generated bodies:
// bounces, yields, deadlines, RAM guards, quiescence, the step cap and the
// bridge state block.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/generated_title.h"
#include "snes/cpu/interp.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using namespace test_title;
using runtime_test::load_rom;
using runtime_test::run_frames;

// Counts occurrences of what in text, overlapping ones included, since each search restarts one
// byte past the last hit: "aaa" holds "aa" twice.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Native mode, 8-bit registers, a stack with room below $1FF0.
void native_m1x1() {
  g_cpu.e = 0;
  cpu_unpack_p(&g_cpu, P_M | P_X | P_I);
  g_cpu.S = 0x1FF0;
  g_cpu.PB = 0;
}

// Every bridge step is one interpreter step; the step log is only kept
// while tracing.
uint64_t steps_since(uint64_t before) { return g_interp_stats.steps - before; }

// Runs the whole title flow for four frames with stderr captured, because the RAM-guard and
// interpreter-floor lines checked below are written there. Counters are global and grow across
// tests, so each one is compared against the snapshot taken before the run.
TEST(Bridge, TitleFlowBouncesIntoBodiesAndBack) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  Counters before = g_counters;
  testing::internal::CaptureStderr();
  run_frames(4);
  std::string err = testing::internal::GetCapturedStderr();
  // $01F0 = $A5 is written at the end of the flow; without it the later checks would describe a
  // half-run flow.
  ASSERT_EQ(g_ram[0x01F0], 0xA5) << "flow did not finish";

  // JSR into a body that yields midway; the interpreter finishes the routine.
  EXPECT_EQ(g_counters.yield_target[2], before.yield_target[2] + 1) << "called with M=1, X=0";
  EXPECT_EQ(g_ram[0x0100], 0x11);
  EXPECT_EQ(g_ram[0x0101], 0x22);
  // $0110 to $0115 end up holding 1 to 6, one per part of the flow, so a wrong value shows which
  // part did not complete.
  EXPECT_EQ(g_ram[0x0110], 0x01);
  // Only the M1X1 call of m1x1_only reaches its body.
  EXPECT_EQ(g_counters.m1x1_only, before.m1x1_only + 1);
  EXPECT_EQ(g_ram[0x0103], 0x33);
  EXPECT_EQ(g_ram[0x0111], 0x02);
  EXPECT_EQ(g_ram[0x0112], 0x03);
  // JSL with two inline bytes: the body took them, the caller went on after them.
  EXPECT_EQ(g_counters.inline_args, before.inline_args + 1);
  EXPECT_EQ(g_ram[0x0106], 0x12);
  EXPECT_EQ(g_ram[0x0107], 0x34);
  EXPECT_EQ(g_ram[0x0113], 0x04);
  // The work-RAM routine: generated while its bytes match, interpreted after
  // the game rewrote them.
  EXPECT_EQ(g_counters.wram_routine, before.wram_routine + 1);
  EXPECT_EQ(g_ram[0x0114], 0x05);
  EXPECT_EQ(g_ram[0x0104], 0x55);
  EXPECT_EQ(g_ram[0x0115], 0x06);
  // Five refusals of the rewritten routine print the floor line only for the first, second and
  // fourth (x3 and x5 are absent) and the mismatch line three times, so repeated refusals are
  // logged ever more sparsely.
  EXPECT_EQ(ram_guard_refusals(kWramRoutine), 5u);
  // The match stops at "got " because the hash of the rewritten bytes follows it; the expected
  // hash belongs to the snapshot the body was generated from.
  EXPECT_EQ(count_of(err, "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot "
                          "(expected FNV 0A4B4D49, got "),
            3)
      << err;
  EXPECT_NE(err.find("interpreter floor [x1]\n"), std::string::npos);
  EXPECT_NE(err.find("interpreter floor [x2]\n"), std::string::npos);
  EXPECT_NE(err.find("interpreter floor [x4]\n"), std::string::npos);
  EXPECT_EQ(err.find("interpreter floor [x3]\n"), std::string::npos);
  EXPECT_EQ(err.find("interpreter floor [x5]\n"), std::string::npos);
  // The NMI vector is the generated RTI, once per frame after the first.
  EXPECT_EQ(g_counters.irq[2], before.irq[2] + 3);
  // With the flow done, every nesting level of the bridge and of the generated-code stack must be
  // back at zero and the interpreter idle; a level left open would skew the next slice.
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_EQ(g_bridge.owner_depth, 0);
  EXPECT_EQ(g_bridge.sched_depth, 0);
  EXPECT_FALSE(interp_active);
}

// Runs one main slice from the stub that calls the yielding body, and checks the RAM results and
// the bridge's resume and edge logs.
TEST(Bridge, YieldingBodyResumesInTheSameSlice) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  native_m1x1();
  Counters before = g_counters;
  // A deadline of zero means none, as the "no deadline" case of the deadline check shows, so only
  // the body's own yield leaves generated code.
  bridge_set_deadline(0);
  int r = bridge_run_main(&g_cpu, kStubDeadlineCall);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_counters.yield_target[3], before.yield_target[3] + 1);
  EXPECT_EQ(g_ram[0x0100], 0x11);
  EXPECT_EQ(g_ram[0x0101], 0x22);
  EXPECT_EQ(g_ram[0x0111], 0x77) << "returned to the caller after the interpreted half";
  // Back at $1FF0: the JSR's two return bytes were popped by the interpreted return, not left
  // behind by the yield.
  EXPECT_EQ(g_cpu.S, 0x1FF0);
  EXPECT_EQ(g_cpu.m, 1);
  EXPECT_FALSE(g_bridge.unwind_armed);
  // The slice ended at the STP after the call.
  EXPECT_EQ(bridge_resume_pc(), kStubDeadlineCall + 8);

  // Walks the eight newest resume records, stopping at the first missing one: the body's yield
  // must have armed an unwind to kYieldResume, and the stub's frame must have consumed it.
  bool consumed = false, armed = false;
  for (int i = 0; i < 8; i++) {
    const ResumeRecord* rec = bridge_resume_newest(i);
    if (!rec) break;
    if (rec->kind == YIELD_UNWIND && rec->action == RESUME_UNWIND_CONSUME && rec->from == kStubDeadlineCall &&
        rec->to == kYieldResume)
      consumed = true;
    if (rec->kind == YIELD_PRIMITIVE && rec->action == RESUME_UNWIND_ARM && rec->to == kYieldResume) armed = true;
  }
  EXPECT_TRUE(armed);
  EXPECT_TRUE(consumed);
  // The edge log must show both halves: the generated call into the body and the external transfer
  // that resumed the interpreter at kYieldResume.
  bool aot_edge = false, external_edge = false;
  for (int i = 0; i < 16; i++) {
    const EdgeRecord* e = bridge_edge_newest(i);
    if (!e) break;
    if (e->kind == EDGE_AOT_CALL && e->from == kStubDeadlineCall && e->to == kYieldTarget) aot_edge = true;
    if (e->kind == EDGE_EXTERNAL && e->from == kStubDeadlineCall && e->to == kYieldResume) external_edge = true;
  }
  EXPECT_TRUE(aot_edge);
  EXPECT_TRUE(external_edge);
}

TEST(Bridge, DeadlineRefusesGeneratedCodeAndTheNextSliceInterpretsIt) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  native_m1x1();
  Counters before = g_counters;
  // The JSR itself crosses the deadline.
  bridge_set_deadline(g_cpu.master_clock + 1);
  EXPECT_EQ(bridge_run_main(&g_cpu, kStubDeadlineCall), 1);
  EXPECT_EQ(g_counters.yield_target[3], before.yield_target[3]) << "the body stopped at its entry";
  // The refused body leaves the resume address at its own entry, so the next slice enters it
  // through the interpreter.
  EXPECT_EQ(bridge_resume_pc(), kYieldTarget);
  const ResumeRecord* rec = bridge_resume_newest(0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, YIELD_DEADLINE_UNWIND);
  EXPECT_EQ(rec->to, kYieldTarget);
  EXPECT_FALSE(g_bridge.unwind_armed);
  EXPECT_EQ(g_cpu.S, 0x1FEE) << "the caller's return address stays for the interpreter";
  EXPECT_EQ(g_ram[0x0100], 0x00);

  // Without a deadline the second slice runs the body wholly in the interpreter: the generated
  // body's counter stays put while its RAM writes appear.
  bridge_set_deadline(0);
  EXPECT_EQ(bridge_run_main(&g_cpu, bridge_resume_pc()), 1);
  EXPECT_EQ(g_counters.yield_target[3], before.yield_target[3]);
  EXPECT_EQ(g_ram[0x0100], 0x11);
  EXPECT_EQ(g_ram[0x0101], 0x22);
  EXPECT_EQ(g_ram[0x0111], 0x77);
  // $1FF0 shows the interpreter returned through the address that the refused JSR left on the
  // stack.
  EXPECT_EQ(g_cpu.S, 0x1FF0);
}

// A generated body calls a routine that has none: the interpreter runs it
// for the body. The frame's deadline must stop that interpreted callee as it
// stops the interpreted main thread, at the instruction where time ran out,
// with the stack as the chip has it; the next main slice finishes the
// callee, the rest of the body (interpreted) and the caller.
TEST(Bridge, DeadlineStopsAnInterpretedCalleeOfABody) {
  // Two deadlines, one early and one late in the callee's countdown loop, show the stop does not
  // depend on where in the loop time runs out.
  struct Case {
    const char* what;
    uint64_t deadline_after;  // master cycles after the start
  };
  const Case cases[] = {
      {"a few instructions into the countdown", 400},
      {"deep in the countdown", 6000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(load_rom("frame_bridge.sfc"));
    native_m1x1();
    // Cleared before the run so that a zero after the first slice means a write did not happen,
    // not a stale value.
    g_ram[0x0121] = g_ram[0x0122] = g_ram[0x0123] = 0;
    Counters before = g_counters;
    const uint64_t deadline = g_cpu.master_clock + k.deadline_after;
    bridge_set_deadline(deadline);
    EXPECT_EQ(bridge_run_main(&g_cpu, kStubCallsCaller), 1);
    EXPECT_EQ(g_counters.calls_interpreted, before.calls_interpreted + 1) << "the body ran";
    uint32_t resume = bridge_resume_pc();
    // The resume address must lie inside the countdown loop: the callee, not the body or the
    // caller, was running when time ran out.
    EXPECT_GE(resume, kCountdownLoop) << std::hex << resume;
    EXPECT_LT(resume, kCountdownEnd) << std::hex << resume;
    // One instruction past the deadline at most, not the rest of the loop.
    EXPECT_LT(g_cpu.master_clock - deadline, 64u);
    EXPECT_EQ(g_ram[0x0123], 0x00) << "the callee was stopped";
    EXPECT_EQ(g_ram[0x0122], 0x00) << "the body did not go on";
    // $1FF0 less two 2-byte return addresses, the caller's into the body and the body's into the
    // callee, gives $1FEC.
    EXPECT_EQ(g_cpu.S, 0x1FEC) << "both return addresses stay for the interpreter";
    EXPECT_FALSE(g_bridge.unwind_armed);
    EXPECT_EQ(g_bridge.owner_depth, 0);
    EXPECT_EQ(g_bridge.sched_depth, 0);
    EXPECT_EQ(recomp_stack_depth(), 0);

    // The next slice, with no deadline, finishes everything: the callee, the rest of the body and
    // the caller each leave their byte, and the stack is back at its base.
    bridge_set_deadline(0);
    EXPECT_EQ(bridge_run_main(&g_cpu, resume), 1);
    EXPECT_EQ(g_ram[0x0123], 0x44);
    EXPECT_EQ(g_ram[0x0122], 0x55);
    EXPECT_EQ(g_ram[0x0121], 0x66);
    EXPECT_EQ(g_cpu.S, 0x1FF0);
    EXPECT_EQ(bridge_resume_pc(), kStubCallsCaller + 8) << "at the STP";
  }
}

// Checks the deadline predicate alone on hand-set state: it fires only with a nonzero deadline,
// the master clock at or past it (clock 100 fires against 100, not against 150), a scheduled slice
// open and generated code inside a bounce; any missing condition leaves deadline_fired at 0.
TEST(Bridge, DeadlineCheckNeedsAScheduledSliceAndABounce) {
  struct Case {
    const char* what;
    uint64_t deadline, clock;
    int32_t sched_depth, bounce_owner;
    bool passed;
  };
  const Case cases[] = {
      {"past, inside a scheduled bounce", 50, 100, 1, 1, true},
      {"exactly at the deadline", 100, 100, 1, 1, true},
      {"before the deadline", 150, 100, 1, 1, false},
      {"no deadline", 0, 100, 1, 1, false},
      {"no scheduler slice", 50, 100, 0, 1, false},
      {"generated code outside any bounce", 50, 100, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset between cases so that a deadline_fired left by a passing case cannot be read by the
    // next one.
    bridge_reset();
    g_bridge.deadline = c.deadline;
    g_bridge.sched_depth = c.sched_depth;
    g_bridge.bounce_owner_depth = c.bounce_owner;
    g_cpu.master_clock = c.clock;
    EXPECT_EQ(bridge_deadline_passed(&g_cpu), c.passed);
    EXPECT_EQ(g_bridge.deadline_fired, c.passed ? 1 : 0);
  }
  // Leaves the global bridge state reset for the tests that follow.
  bridge_reset();
}

TEST(Bridge, SchedulerSliceYields) {
  struct Case {
    const char* what;
    uint32_t entry;
    uint8_t i_flag;
    uint8_t irq_flag;
    uint8_t kind;
    uint32_t resume;
    uint64_t steps;  // instructions the slice executed
  };
  const Case cases[] = {
      {"spin on bank $7E: quiescent on the second repeat", kStubSpin7E, 1, 0, YIELD_QUIESCENT, kStubSpin7E, 4},
      {"IRQ line high with I clear: at the second step", kStubNops, 0, 1, YIELD_IRQ_PENDING, kStubNops + 1, 1},
      {"IRQ line high with I set: runs on to the STP", kStubNops, 1, 1, YIELD_WAI, kStubNops + 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_bridge.sfc"));
    native_m1x1();
    g_cpu.I = c.i_flag;
    g_cpu.Z = 1;  // as the spin leaves it, so the entry state repeats
    g_cpu.A = 0;
    g_snes.irq_flag = c.irq_flag;
    uint64_t before = g_interp_stats.steps;
    EXPECT_EQ(bridge_run_main(&g_cpu, c.entry), 1);
    EXPECT_EQ(steps_since(before), c.steps);
    EXPECT_EQ(bridge_resume_pc(), c.resume);
    const ResumeRecord* rec = bridge_resume_newest(0);
    ASSERT_NE(rec, nullptr);
    // Compared by name so a failure prints readable kinds.
    EXPECT_STREQ(yield_kind_name(rec->kind), yield_kind_name(c.kind));
  }
}

// The title's wait loop for its V-timer IRQ runs without the interpreter,
// but only for a loop the title listed, with its V-timer line set up.
TEST(Bridge, ListedWaitLoopRunsWithoutTheInterpreter) {
  struct Case {
    const char* what;
    bool listed;
    uint16_t v_timer;
    uint8_t flag;      // the byte at $D9
    uint8_t irq_flag;  // the IRQ already raised
    uint8_t kind;
    bool interpreted;  // any instruction went through the interpreter
  };
  const Case cases[] = {
      {"not listed: interpreted up to the deadline", false, 216, 0, 0, YIELD_DEADLINE, true},
      {"listed: whole passes up to the deadline", true, 216, 0, 0, YIELD_D9_DEADLINE, false},
      {"listed, IRQ raised: yields for it at once", true, 216, 0, 1, YIELD_D9_IRQ, false},
      {"listed, another V-timer line: interpreted", true, 100, 0, 0, YIELD_DEADLINE, true},
      {"listed, flag set: leaves the loop, the STP is interpreted", true, 216, 1, 0, YIELD_WAI, true},
  };
  // The listed loop: its address, the direct-page byte it polls ($D9) and the V-timer line it
  // waits for (216); a case with another v_timer makes the loop run interpreted.
  const BridgeWaitLoop loop = {.pc24 = kStubWaitLoop, .dp = 0xD9, .v_timer = 216};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_bridge.sfc"));
    // A count of zero empties the list, so the unlisted case runs the same stub with nothing
    // listed.
    ASSERT_TRUE(bridge_set_wait_loops(&loop, c.listed ? 1 : 0));
    native_m1x1();
    g_cpu.I = 0;
    g_cpu.D = 0;
    g_ram[0xD9] = c.flag;
    g_snes.v_irq_enabled = 1;
    g_snes.v_timer = c.v_timer;
    g_snes.irq_flag = c.irq_flag;
    // A 20000-cycle deadline keeps the interpreted cases finite, since the loop only spins until
    // then.
    bridge_set_deadline(g_cpu.master_clock + 20000);
    uint64_t steps = g_interp_stats.steps;
    EXPECT_EQ(bridge_run_main(&g_cpu, kStubWaitLoop), 1);
    EXPECT_EQ(bridge_resume_newest(0)->kind, c.kind) << yield_kind_name(bridge_resume_newest(0)->kind);
    // Only the interpreter's step count tells whether the listed loop ran without it; with the
    // flag set the loop exits and the STP at entry + 4 is interpreted.
    EXPECT_EQ(steps_since(steps) > 0, c.interpreted);
    // Both deadline kinds end only once the clock has reached the deadline, so whole passes of the
    // loop may overshoot it but never stop short.
    if (c.kind == YIELD_D9_DEADLINE || c.kind == YIELD_DEADLINE) {
      EXPECT_GE(g_cpu.master_clock, g_bridge.deadline);
    }
    if (c.kind == YIELD_WAI) {
      EXPECT_EQ(bridge_resume_pc(), kStubWaitLoop + 4);
    }
  }
  // Clears the list and the deadline for later tests; then a list one entry longer than
  // kBridgeWaitLoops must make the call fail and print a line.
  bridge_set_wait_loops(nullptr, 0);
  bridge_set_deadline(0);
  BridgeWaitLoop too_many[kBridgeWaitLoops + 1] = {};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bridge_set_wait_loops(too_many, kBridgeWaitLoops + 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("wait loops refused"), std::string::npos);
}

// The stub makes no progress, so only the deadline 100000 cycles out ends the slice; depending on
// where the clock crosses it, the resume address is the stub's entry or the byte after.
TEST(Bridge, DeadlineEndsASchedulerSlice) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  native_m1x1();
  bridge_set_deadline(g_cpu.master_clock + 100000);
  EXPECT_EQ(bridge_run_main(&g_cpu, kStubNoProgress), 1);
  EXPECT_GE(g_cpu.master_clock, g_bridge.deadline);
  EXPECT_EQ(bridge_resume_newest(0)->kind, YIELD_DEADLINE);
  uint32_t pc = bridge_resume_pc();
  EXPECT_TRUE(pc == kStubNoProgress || pc == kStubNoProgress + 1);
}

// A slice with an explicit run descriptor: mode carries the watched address, and flag_addr and
// want name the byte $0120 and the value 1; the slice must yield at that address and leave both
// sched_depth and watch_active cleared.
TEST(Bridge, YieldFlagSliceStopsAtTheWatchedAddress) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  native_m1x1();
  int r = bridge_run(&g_cpu, {.pc24 = kStubYieldFlag,
                              .s_exit = g_cpu.S,
                              .mode = int32_t(kStubYieldFlagWatch),
                              .flag_addr = 0x0120,
                              .want = 1});
  EXPECT_EQ(r, 1);
  EXPECT_EQ(bridge_resume_pc(), kStubYieldFlagWatch);
  EXPECT_EQ(bridge_resume_newest(0)->kind, YIELD_FLAG);
  EXPECT_EQ(g_bridge.sched_depth, 0);
  EXPECT_EQ(g_bridge.watch_active, 0);
}

// With the step cap at 1000, each runaway slice must stop after exactly 1000 interpreter steps,
// return 0, raise the cap report count by one and print its entry and a head line.
TEST(Bridge, StepCapEndsRunawaySlices) {
  struct Case {
    const char* what;
    uint32_t entry;
    int32_t mode;
    bool vector_mode;
    bool sets_resume;
  };
  const Case cases[] = {
      {"plain slice, tight loop", kStubTightLoop, kBridgeModePlain, false, true},
      {"scheduler slice without progress", kStubNoProgress, kBridgeModeScheduler, false, true},
      {"interrupt handler that never returns", kStubTightLoop, kBridgeModePlain, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_bridge.sfc"));
    native_m1x1();
    g_bridge_switches.step_cap = 1000;
    // A resume address no slice sets: the interrupt-handler case must leave it untouched, while
    // the other cases replace it with a step-cap yield.
    g_bridge.resume_pc = 0x123456;
    uint64_t before = g_interp_stats.steps;
    uint32_t reports = bridge_step_cap_reports();
    testing::internal::CaptureStderr();
    int r = bridge_run(&g_cpu, {.pc24 = c.entry, .s_exit = g_cpu.S, .mode = c.mode, .vector_mode = c.vector_mode});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(steps_since(before), 1000u);
    EXPECT_EQ(bridge_step_cap_reports(), reports + 1);
    // "[interp_cap] entry=$" plus six hex digits is 26 characters, well within the 32-byte buffer.
    char entry_text[32];
    snprintf(entry_text, sizeof entry_text, "[interp_cap] entry=$%06X", c.entry);
    EXPECT_NE(err.find(entry_text), std::string::npos) << err;
    EXPECT_NE(err.find("[interp_cap] head:"), std::string::npos);
    if (c.sets_resume) {
      EXPECT_EQ(bridge_resume_newest(0)->kind, YIELD_STEP_CAP);
      // The slice may stop anywhere in its loop, so only the 16-byte block of the entry is
      // compared.
      EXPECT_EQ(bridge_resume_pc() & 0xFFF0, c.entry & 0xFFF0);
    } else {
      EXPECT_EQ(bridge_resume_pc(), 0x123456u);
    }
  }
}

// Checks aot_available and its reason string across entry kinds; the RAM copies at $2000 and $0300
// give the two guarded work-RAM routines the bytes they were generated from.
TEST(Bridge, DispatchAvailabilityAndReasons) {
  ASSERT_TRUE(load_rom("frame_bridge.sfc"));
  memcpy(&g_ram[0x2000], kWramRoutineBytes, sizeof kWramRoutineBytes);
  memcpy(&g_ram[0x0300], kWramRoutineBytes, sizeof kWramRoutineBytes);
  struct Case {
    const char* what;
    uint32_t pc24;
    uint8_t m, x;
    bool available;
    const char* reason;
  };
  const Case cases[] = {
      {"ROM entry, every form", kIrqEntry, 0, 0, true, "compiled_entry_available_check_policy"},
      {"bank $80 mirror of a bank $00 entry", 0x800000 | kIrqEntry, 1, 1, true, "compiled_entry_available_check_policy"},
      {"only M1X1 exists, M = 0", kM1X1Only, 0, 1, false, "missing_exact_variant"},
      {"only M1X1 exists, M1X1", kM1X1Only, 1, 1, true, "compiled_entry_available_check_policy"},
      {"no entry", 0x00E050, 1, 1, false, "missing_entry"},
      {"guarded work-RAM routine, bytes as generated", kWramRoutine, 1, 0, true, "compiled_entry_available_check_policy"},
      {"work-RAM entry without a guard row", kUnguarded, 1, 1, false, "ram_guard_missing"},
      {"work RAM without an entry", 0x7E3000, 1, 1, false, "missing_entry"},
      {"low-RAM mirror routine, bytes as generated", kLowMirrorRoutine, 1, 0, true,
       "compiled_entry_available_check_policy"},
      {"low-RAM mirror, other bank: an address of its own", 0x800300, 1, 0, false, "missing_entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_cpu.m = c.m;
    g_cpu.x = c.x;
    testing::internal::CaptureStderr();
    EXPECT_EQ(aot_available(&g_cpu, c.pc24), c.available);
    // Refusal lines are discarded here and checked separately below.
    testing::internal::GetCapturedStderr();
    // The width index is M * 2 + X, so M1X1 is 3 and M1X0 is 2, as the direct calls below use.
    EXPECT_STREQ(aot_dispatch_reason(c.pc24, uint32_t(c.m * 2 + c.x)), c.reason);
  }
  // The routine with two inline argument bytes reports them through its bank $80 mirror too; an
  // entry without inline arguments reports 0.
  EXPECT_EQ(aot_inline_arg_bytes(kInlineArgs), 2);
  EXPECT_EQ(aot_inline_arg_bytes(0x800000 | kInlineArgs), 2);
  EXPECT_EQ(aot_inline_arg_bytes(kIrqEntry), 0);

  // A single changed byte of the routine at $2000 is enough to fail its guard.
  g_ram[0x2001] = 0x55;
  EXPECT_STREQ(aot_dispatch_reason(kWramRoutine, 2), "ram_guard_mismatch");
  // The guard of code run through the mirror hashes the work RAM behind it.
  g_ram[0x0301] = 0x55;
  EXPECT_STREQ(aot_dispatch_reason(kLowMirrorRoutine, 2), "ram_guard_mismatch");
  g_cpu.m = 1;
  g_cpu.x = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(aot_available(&g_cpu, kLowMirrorRoutine));
  std::string mirror_err = testing::internal::GetCapturedStderr();
  EXPECT_NE(mirror_err.find("[ram-guard] $000300 live WRAM bytes no longer match"), std::string::npos) << mirror_err;
  // With M1X1 both the rewritten routine and the entry without a guard record are refused; the
  // missing-guard line also names the interpreter floor count.
  g_cpu.m = 1;
  g_cpu.x = 1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(aot_available(&g_cpu, kWramRoutine));
  EXPECT_FALSE(aot_available(&g_cpu, kUnguarded));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ram-guard] $7F0000 has an AOT body but no guard record; refusing to bounce, running "
                     "interpreter floor [x2]\n"),
            std::string::npos)
      << err;
}

// Fills every saved field with distinct values and checks the block layout: "SRBI" and four zero
// bytes at 0, resume_pc little-endian at 56 ($00E123 gives $23, $E1), the deadline's low byte $45
// at 64, and the read cache from 72 in 8-byte entries, address first ($7E0000 gives $00 at 72, $7E
// at 74) and value 4 bytes in (entry 1 holds 1 * 3 = 3 at 84).
TEST(Bridge, StateBlockRoundTrip) {
  bridge_reset();
  bridge_logs_clear();
  g_bridge.apu_pending = 0x1122334455667788ull;
  g_bridge.write_count = 1001;
  g_bridge.volatile_reads = 2002;
  g_bridge.changed_reads = 3003;
  g_bridge.bus_master = 44;
  g_bridge.bus_xfers = 5;
  g_bridge.bus_counting = 1;
  g_bridge.resume_pc = 0x00E123;
  g_bridge.wai_pending = 1;
  g_bridge.deadline = 0xABCDEF012345ull;
  // Each entry gets address $7E0000 + i, value i * 3 and 1 in its third field, so entries differ
  // and their order shows in the block.
  for (int i = 0; i < kBridgeReadCacheEntries; i++) g_bridge.read_cache[i] = {uint32_t(0x7E0000 + i), uint8_t(i * 3), 1};
  uint8_t block[kBridgeStateBlockSize];
  bridge_save_state(block);
  EXPECT_EQ(memcmp(block, "SRBI\0\0\0\0", 8), 0);
  EXPECT_EQ(block[56], 0x23);
  EXPECT_EQ(block[57], 0xE1);
  EXPECT_EQ(block[64], 0x45);
  EXPECT_EQ(block[72], 0x00);
  EXPECT_EQ(block[74], 0x7E);
  EXPECT_EQ(block[72 + 8 + 4], 3) << "second cache entry's value";

  // The saved copy is the reference; reset and then load must reproduce each field.
  BridgeState saved = g_bridge;
  bridge_reset();
  bridge_load_state(block);
  EXPECT_EQ(g_bridge.apu_pending, saved.apu_pending);
  EXPECT_EQ(g_bridge.write_count, saved.write_count);
  EXPECT_EQ(g_bridge.volatile_reads, saved.volatile_reads);
  EXPECT_EQ(g_bridge.changed_reads, saved.changed_reads);
  EXPECT_EQ(g_bridge.bus_master, saved.bus_master);
  EXPECT_EQ(g_bridge.bus_xfers, saved.bus_xfers);
  EXPECT_EQ(g_bridge.bus_counting, saved.bus_counting);
  EXPECT_EQ(g_bridge.resume_pc, saved.resume_pc);
  EXPECT_EQ(g_bridge.wai_pending, saved.wai_pending);
  EXPECT_EQ(g_bridge.deadline, saved.deadline);
  EXPECT_EQ(memcmp(g_bridge.read_cache, saved.read_cache, sizeof saved.read_cache), 0);
  // Loading moved the resume address: a rollback record.
  const ResumeRecord* rec = bridge_resume_newest(0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->kind, YIELD_ROLLBACK);
  EXPECT_EQ(rec->action, RESUME_RESTORE);
  // From 0 because bridge_reset cleared the resume address before the load.
  EXPECT_EQ(rec->from, 0u);
  EXPECT_EQ(rec->to, 0x00E123u);
  // The same block again changes nothing and logs nothing.
  uint64_t records = g_bridge_logs.resume_total;
  bridge_load_state(block);
  EXPECT_EQ(g_bridge_logs.resume_total, records);
  // A block with another magic is ignored.
  block[0] = 'X';
  g_bridge.write_count = 7;
  bridge_load_state(block);
  EXPECT_EQ(g_bridge.write_count, 7u);
}

// Runs the same nine-instruction stub with the step log off and on: 9 steps execute either way,
// but step_total and the step entries fill only while tracing; entry 8 is the STP, opcode $DB.
TEST(Bridge, StepLogKeptOnlyWhileTracing) {
  BridgeSwitches saved = g_bridge_switches;
  for (bool logs : {false, true}) {
    SCOPED_TRACE(logs ? "tracing" : "not tracing");
    ASSERT_TRUE(load_rom("frame_bridge.sfc"));
    native_m1x1();
    g_bridge_switches.step_logs = logs;
    bridge_logs_clear();
    uint64_t steps = g_interp_stats.steps;
    EXPECT_EQ(bridge_run_main(&g_cpu, kStubNops), 1);
    EXPECT_EQ(steps_since(steps), 9u) << "eight NOPs and the STP either way";
    EXPECT_EQ(g_bridge_logs.step_total, logs ? 9u : 0u);
    if (logs) {
      EXPECT_EQ(g_bridge_logs.steps[0].pc24, kStubNops);
      EXPECT_EQ(g_bridge_logs.steps[8].pc24, kStubNops + 8);
      EXPECT_EQ(g_bridge_logs.steps[8].opcode, 0xDB);
    }
  }
  // Restores the switches, which are global.
  g_bridge_switches = saved;
}

// Logs one resume and three edges by hand, then prints both dumps into a temporary file. Two
// identical consecutive calls fold into one record shown with "x2", so three logged edges make "2
// recorded".
TEST(Bridge, DumpsPrintTheNewestRecords) {
  bridge_logs_clear();
  bridge_log_resume(YIELD_QUIESCENT, RESUME_SET, 0x008000, 0x008010, 0x1FF0);
  bridge_log_edge(EDGE_CALL, 0x008003, 0x009000, 0x1FEE, 0x20);
  bridge_log_edge(EDGE_CALL, 0x008003, 0x009000, 0x1FEE, 0x20);
  bridge_log_edge(EDGE_BRANCH, 0x009004, 0x009000, 0x1FEE, 0xD0);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  interp_edges(0, f);
  interp_resume(0, f);
  // Rewound so the dumps just written can be read back from the start.
  rewind(f);
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  EXPECT_NE(text.find("[interp_edges] last 2 control transfers (of 2 recorded):\n"), std::string::npos) << text;
  EXPECT_NE(text.find("call     $008003 -> $009000 op=20 sp=1FEE x2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[interp_resume] last 1 resume-PC writes (of 1 total):\n"), std::string::npos) << text;
  EXPECT_NE(text.find("quiescent       set            $008000 -> $008010 sp=1FF0"), std::string::npos) << text;
}

}  // namespace

// Resume points are looked up by binary search, with the program-bank
// mirror across bit 23 counting as the same address.
TEST(Bridge, StopListFindsAnAddressAndItsMirror) {
  // The list is sorted ascending, as the binary search needs. $808003 finds $008003 and $FE3000
  // finds $7E3000 across bit 23; $008100 finds the listed $808100 the other way; a count of 0
  // finds nothing.
  const uint32_t pcs[] = {0x008003, 0x0080FA, 0x7E3000, 0x808100};
  struct Case {
    uint32_t pc;
    bool listed;
  } cases[] = {{0x008003, true},  {0x808003, true},  {0x7E3000, true},  {0xFE3000, true}, {0x008100, true},
               {0x808100, true},  {0x008004, false}, {0x7E2FFF, false}, {0x000000, false}};
  for (const Case& c : cases) EXPECT_EQ(bridge_stop_listed(pcs, 4, c.pc), c.listed) << std::hex << c.pc;
  EXPECT_FALSE(bridge_stop_listed(pcs, 0, 0x008003));
}
