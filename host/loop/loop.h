#pragma once
// The main loop: events, pacing, one frame, presentation, hotkeys, the
// overlay freezes, and the run's closing reports.
#include <cstdint>

#include "host/input/input_gesture.h"
#include "host/loop/loop_profile.h"
#include "host/loop/pacer.h"
#include "host/input/script.h"

// Handed to the title's on_frame_stats after every simulated frame.
struct FrameStats {
  uint32_t frame;
  double seconds_since_start;
  double frame_seconds;  // spent on this frame
  int audio_rate;        // output rate, 0 with audio off
};

constexpr int kLoopPathMax = 1023;

struct LoopResult {
  const char* exit_reason;
  uint32_t frames;
  uint64_t presentations;
  bool script_timed_out;
  // The in-game launcher asked for a restart (carried out at orderly exit).
  bool restart;
  bool restart_with_launcher;
  char restart_rom[kLoopPathMax + 1];
  char resume_state[kLoopPathMax + 1];  // empty: restart without a resume state
};

// Switches the loop reads once before its first pass.
struct LoopSwitches {
  uint32_t run_frames;  // 0: no limit
  char state_trace[kLoopPathMax + 1];
  uint32_t state_trace_start;
  char frame_timing[kLoopPathMax + 1];
  bool profile;
  uint32_t profile_start;
  bool osd_fps;
};

// The clock the loop reads and sleeps on; tests replace it.
struct LoopClock {
  double (*now)();
  void (*sleep_ms)(uint32_t ms);
  uint32_t (*ticks_ms)();
};

struct LoopState {
  uint32_t frame_counter;
  uint64_t presentation_counter;
  const char* exit_reason;
  bool running;
  bool paused;
  bool audio_paused;  // what the stream was last told
  bool turbo;
  bool frozen;
  bool request_browser;
  bool request_rewind;
  bool request_launcher;
  bool resync;
  double presentation_rate;  // in force
  double rate_check_time;
  uint16_t latch_p1;  // buttons held when an overlay closed, until released
  uint32_t generation;
  bool decoupled;
  Pacer pacer;
  double start_time;
  double start_cpu;
  Script script;
  PadGesture rewind_gesture;
  PadGesture launcher_gesture;
  LoopSwitches sw;
  LoopProfile profile;
  LoopClock clock;
  LoopResult result;
};
extern LoopState g_loop;

// Reads the loop's switches through the host's switch lookup.
void loop_read_switches(LoopSwitches* sw);
// Before the first pass (start-up step 39).
void loop_prepare();
// Runs passes until the loop ends, then writes the closing reports.
const LoopResult* loop_run();
// One pass; false when the loop is to end.
bool loop_pass();

// A hotkey command from the keyboard, a gamepad button or a script.
void loop_hotkey(int command, bool pressed);
// After a state load or a console reset: on_reset, blender reset, resync.
void loop_post_load();
// Sets the exit reason and stops the loop.
void loop_stop(const char* reason);

// The after-frame hooks: geometry, on_frame_end, draw_frame, the pixel observers.
void loop_after_frame_hooks();
// Run-ahead's frame output: 0 finishes the picture, 1 also presents it.
void loop_runahead_output(int present);

// The overlay freezes (save-state browser, rewind filmstrip, in-game launcher):
// the guest stops, audio pauses; on leaving, held buttons stay latched and
// pacing resyncs.
void loop_freeze_begin();
void loop_freeze_end();
void loop_browser_freeze();
void loop_rewind_freeze();
// True when the launcher ended the loop.
bool loop_ingame_launcher();
// Applies settings that changed while the launcher was open.
struct ConfigSettings;
void loop_apply_settings(const ConfigSettings& before);

// Closing reports after the loop.
void loop_closing_reports();
// Writes the state-trace line of the frame just run.
void loop_state_trace();
