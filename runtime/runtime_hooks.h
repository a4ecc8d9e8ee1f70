#pragma once
// Calls the bridge and the frame step make into subsystems that are
// installed later (audio synchronisation, coverage capture, diagnostics,
// coprocessor interrupt lines). Every member may be null; a null member is
// skipped, so the runtime works with empty sockets.
#include <cstdint>

struct CpuState;

// CPU-APU clock synchronisation. The audio side installs these; each one
// takes the audio lock itself where it needs it.
struct ApuSyncHooks {
  // The bridge hands over the master cycles it ran since the last flush.
  void (*flush_pending)(CpuState* cpu, uint64_t pending_master);
  // After a CPU write to $2140-$217F made through the bridge.
  void (*port_sync)();
  // Guest-clock synchronisation is on (set at every frame start).
  bool (*guest_sync_on)();
  // Start of a frame step: the in-frame mode, with the frame's base clock
  // and the target the previous frame reached.
  void (*frame_begin)(uint64_t master_clock, uint64_t previous_target);
  // A run-ahead frame is being computed: no frame-boundary catch-up.
  bool (*held)();
  // Bring the unit to target at the end of a frame (logs its own time-out).
  void (*frame_boundary)(uint64_t target);
  // Console reset: clear the bookkeeping, reset the output resampler.
  void (*console_reset)(uint64_t master_clock);
};
extern ApuSyncHooks g_apu_sync;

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
