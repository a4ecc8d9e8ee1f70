#pragma once
// What the main loop calls outside the host shell. Each table is filled by
// whoever wires the program together; a null member means the service is
// not part of this build and the loop goes on without it.
#include <cstddef>
#include <cstdint>

// The console, through the runtime's frame driver.
struct LoopConsole {
  void (*frame_step)(uint32_t input);  // one emulated frame
  double (*frame_periods)();           // frame periods the last frame took
  uint32_t (*frame_counter)();         // the console's frame number
  void (*console_reset)(bool keep_sram);
  void (*set_frame_periods_on)(bool on);
};
extern LoopConsole g_loop_console;

// Save states and their slots.
struct LoopStateHooks {
  bool (*save_slot)(int slot);
  bool (*load_slot)(int slot);
  bool (*save_to_path)(const char* path);
  uint32_t (*generation)();  // changes at every state load and console reset
  void (*offer_thumbnail)(const uint32_t* pixels, int width, int height);
  int (*script_dump)(const char* name);  // the input script's "dump": 0 complete, -1 partial
};
extern LoopStateHooks g_loop_states;

// The save-state browser and the on-screen messages.
struct LoopMenuHooks {
  bool (*offer_pad)(uint16_t word);  // opens on Select+R; true when it opened
  void (*open_by_key)();
  bool (*is_open)();
  void (*key)(int key, bool repeat);
  void (*pad)(uint16_t word, uint32_t ms);
  void (*close)();
  bool (*image)(const uint32_t** pixels, int* width, int* height);
  uint16_t (*mask_after_menu)(uint16_t word);
  void (*set_fps_display)(bool on);
  void (*toggle_fps_display)();
  void (*set_turbo_display)(bool on);
  void (*fps_tick)();
};
extern LoopMenuHooks g_loop_menu;

// Rewind and its filmstrip.
struct LoopRewindHooks {
  void (*configure)(bool enabled, int depth, int interval);
  void (*setup)();
  void (*reset)();
  int (*snapshot_count)();
  void (*offer_frame)(const uint32_t* pixels, int width, int height);
  void (*capture)();
  bool (*open_browser)();
  void (*step)(int direction);
  void (*commit)();
  void (*cancel)();
  bool (*browsing)();
  bool (*overlay)(const uint32_t** pixels, int* width, int* height);
  void (*shutdown)();
};
extern LoopRewindHooks g_loop_rewind;

// Run-ahead.
struct LoopRunAheadHooks {
  void (*set_frames)(int depth);
  bool (*frame)(uint32_t input);  // true when it produced the displayed frame
  void (*shutdown)();
};
extern LoopRunAheadHooks g_loop_runahead;

// Audio output.
struct LoopAudioHooks {
  bool (*is_open)();
  void (*pause)(bool paused);
  void (*resync)();
  void (*set_frame_in_progress)(bool on);
  void (*volume_step)(int step);  // +1 / -1: volume, gain, the bar, settings changed
  int (*output_rate)();
  void (*discard)();  // no device: drops what the console made this frame
};
extern LoopAudioHooks g_loop_audio;

// The in-game launcher.
struct LoopLauncherHooks {
  // Opens the launcher in its in-game mode with the running ROM; returns the
  // action (0 launch, 1 quit, 2 cancel) and the ROM path it chose ("" for none).
  int (*open_ingame)(const char* running_rom, char* rom_out, size_t cap);
  // Copies the launcher's settings into the configuration record.
  void (*write_back)();
  // The mod state file, when mods are active.
  const char* (*mod_state_path)();
};
extern LoopLauncherHooks g_loop_launcher;

// Diagnostics the loop polls.
struct LoopDiagHooks {
  void (*poll_crash_test)();
  void (*set_profile_frame)(uint32_t frame);  // frame index for the crash report
};
extern LoopDiagHooks g_loop_diag;
