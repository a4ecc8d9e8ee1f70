#pragma once
// The runtime test title: one "main" module whose hand-written bodies stand
// where a code generator's output would, for the routines of
// tests/roms/frame_bridge.s.
#include <cstdint>

namespace test_title {

constexpr uint32_t kIrqEntry = 0x00E000;       // I_IRQ: RTI, all four forms
constexpr uint32_t kYieldTarget = 0x00E010;    // yields back to the interpreter
constexpr uint32_t kYieldResume = 0x00E018;    //   ... at this address
constexpr uint32_t kM1X1Only = 0x00E040;       // only the M1X1 form exists
constexpr uint32_t kInlineArgs = 0x00E060;     // JSL target with two inline bytes
constexpr uint32_t kWramRoutine = 0x7E2000;    // work-RAM routine behind a guard
constexpr uint32_t kUnguarded = 0x7F0000;      // work-RAM entry with no guard row
constexpr uint32_t kLowMirrorRoutine = 0x000300;  // the same bytes run at $00:0300 ($7E:0300)
constexpr uint8_t kWramRoutineBytes[6] = {0xA9, 0x44, 0x8D, 0x04, 0x01, 0x6B};

// Stubs for single-slice tests.
constexpr uint32_t kStubDeadlineCall = 0x00E100;
constexpr uint32_t kStubYieldFlag = 0x00E110;
constexpr uint32_t kStubYieldFlagWatch = 0x00E118;
constexpr uint32_t kStubSpin7E = 0x00E120;
constexpr uint32_t kStubNops = 0x00E130;
constexpr uint32_t kStubNoProgress = 0x00E140;
constexpr uint32_t kStubTightLoop = 0x00E150;
constexpr uint32_t kStubWaitLoop = 0x00E160;  // LDA $D9 / BEQ back, then STP
constexpr uint32_t kStubCallsCaller = 0x00E170;   // JSR kCallsInterpreted / STA $0121 / STP
constexpr uint32_t kCallsInterpreted = 0x00E180;  // body whose callee has none
constexpr uint32_t kCountdown = 0x00E190;         // interpreted: a 256-step loop, then STA $0123
constexpr uint32_t kCountdownLoop = 0x00E192;
constexpr uint32_t kCountdownEnd = 0x00E195;

// How often each body got past its entry checks (index M * 2 + X).
struct Counters {
  int irq[4];
  int yield_target[4];
  int m1x1_only;
  int inline_args;
  int wram_routine;
  int calls_interpreted;
};
extern Counters g_counters;

}  // namespace test_title
