#pragma once
// The start-up and orderly-exit steps the entry calls for the main loop,
// presentation and input, in the order it calls them.
#include "host/config/cmdline.h"
#include "host/loop/loop.h"
#include "host/title.h"

// Step 8: the title's key defaults, and the receiver of the [KeyMap] and
// [GamepadMap] lines (before the configuration is read).
void input_startup_key_defaults(const TitleDescriptor* d);
// Step 10: the KEYMAP_DUMP report, when that switch is set.
void input_startup_keymap_dump();
// Step 13: the pad gestures (RewindGesture; LauncherGesture with ingame_launcher).
void input_startup_gestures(const TitleDescriptor* d);
// Step 23: every gamepad slot empty.
void input_startup_slots();
// Step 25: keybinds.ini next to the executable.
void input_startup_keybinds();
// Step 27: the renderer choice and the presenter it selects.
void video_startup_choose_presenter();
// Step 29: frame blending.
void video_startup_frame_blending();
// Step 30: the window. False (exit code 1) after the failure messages.
bool video_startup_window();
// Step 31: the presenter. False (exit code 1) after the failure log line.
bool video_startup_presenter();
// Step 34: the presentation geometry.
void video_startup_geometry();
// Step 35: the gamepads.
void input_startup_gamepads();
// Step 38: the input script of --script.
void loop_startup_script(const LaunchOptions& options);
// Step 39: the loop's part (frame-period accounting, switches, start time,
// pacer, rewind set-up, the frame-rate display).
void loop_startup_prepare();
// Step 40: "entering main loop", the loop and its closing reports.
const LoopResult* loop_startup_run();

// Orderly exit, step 3: the frame blender.
void video_exit_free_blender();
// Orderly exit, step 5 (the video part): presenter and window.
void video_exit_teardown();
