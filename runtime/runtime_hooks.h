#pragma once
// Calls the bridge and the frame step make into subsystems that are
// installed later (coverage capture, diagnostics,
// coprocessor interrupt lines). Every member may be null; a null member is
// skipped, so the runtime works with empty sockets.
#include <cstdint>

struct CpuState;

// Coverage capture, as the bridge and the frame step use it.
struct CoverageHooks {
  bool on;  // capture enabled; read per instruction
  void (*instruction)(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles);
  void (*timing_step)();  // every 16384 interpreted instructions
  uint32_t (*record_site)(uint32_t site, uint32_t target, uint8_t width, uint8_t kind);
  void (*ram_routine)(uint32_t target, uint32_t site, uint8_t width);
  void (*frame_end)();  // coverage_tick, once per frame step
};
extern CoverageHooks g_coverage_hooks;

constexpr uint8_t kCoverageSiteCallGap = 3;
constexpr uint8_t kCoverageSiteGotoGap = 4;

// Everything else the frame step and console reset reach.
struct FrameStepHooks {
  // Per-frame work-RAM observer (diagnostics).
  void (*wram_observer)(uint32_t frame, const uint8_t* wram);
  // Optional trace dumps after each frame (diagnostics).
  void (*trace_dumps)(uint32_t frame);
  // The save-state side's load counter (raised by a console reset).
  void (*raise_state_load_counter)();
  // The title's audio player reset with -1 (console reset).
  void (*audio_player_reset)(int arg);
  // A coprocessor (Super FX, Cx4, SA-1) holds the CPU's IRQ line.
  bool (*coproc_irq_line)();
};
extern FrameStepHooks g_frame_hooks;
