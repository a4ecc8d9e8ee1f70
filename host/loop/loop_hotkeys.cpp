// Hotkey commands: what each key-map or gamepad-map command does while the
// game runs.
#include <cstdio>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/input/input_controls.h"
#include "host/input/input_players.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "host/video/video_window.h"

namespace {

// Prefers the audio hook, which also handles gain and the on-screen bar. Without it, only the
// configured volume moves, in steps of 5 clamped to 0..100: for example, 98 + 5 gives 100 and 3 -
// 5 gives 0.
void volume_step(int step) {
  if (g_loop_audio.volume_step) {
    g_loop_audio.volume_step(step);
    return;
  }
  int v = g_config.s.volume + 5 * step;
  g_config.s.volume = v < 0 ? 0 : v > 100 ? 100 : v;
  config_mark_changed();
}

// Dimming happens only when pausing, and only with the SDL presenter rather than OpenGL.
void toggle_pause(bool dimmed) {
  g_loop.paused = !g_loop.paused;
  if (dimmed && g_loop.paused && !g_video.opengl && g_video.presenter) presenter_sdl_dim();
}

}  // namespace

// Shared by state loads, console resets and both frozen overlays. Besides the title's on_reset and
// the blender reset, it flags a pacing resync for the loop's next pass.
void loop_post_load() {
  const TitleDescriptor* d = g_host.descriptor;
  if (d && d->on_reset) d->on_reset();
  video_reset_frame_blender();
  g_loop.resync = true;
}

// Player controls are handled first and act on both press and release. Turbo follows the key's
// held state, and every other command acts only on a press.
void loop_hotkey(int command, bool pressed) {
  uint16_t bit;
  if (control_player(command, &bit) >= 0) {
    input_key_control(command, pressed);
    return;
  }
  if (command == kCmdTurbo) {
    g_loop.turbo = pressed;
    if (g_loop_menu.set_turbo_display) g_loop_menu.set_turbo_display(pressed);
    return;
  }
  if (!pressed) return;
  // Slot commands are ranges, so kCmdLoad + 3 loads slot 3; a failed load skips the post-load
  // work.
  if (command >= kCmdLoad && command < kCmdLoad + kStateSlotKeys) {
    if (g_loop_states.load_slot && g_loop_states.load_slot(command - kCmdLoad)) loop_post_load();
    return;
  }
  if (command >= kCmdSave && command < kCmdSave + kStateSlotKeys) {
    if (g_loop_states.save_slot) g_loop_states.save_slot(command - kCmdSave);
    return;
  }
  switch (command) {
    case kCmdFullscreen:
      video_toggle_fullscreen();
      break;
    case kCmdReset:
      host_log("console reset");
      if (g_loop_console.console_reset) g_loop_console.console_reset(true);
      loop_post_load();
      break;
    case kCmdPause:
      toggle_pause(false);
      break;
    case kCmdPauseDimmed:
      toggle_pause(true);
      break;
    case kCmdWindowBigger:
      video_scale_step(1);
      break;
    case kCmdWindowSmaller:
      video_scale_step(-1);
      break;
    case kCmdDisplayPerf:
      if (g_loop_menu.toggle_fps_display) g_loop_menu.toggle_fps_display();
      break;
    case kCmdToggleRenderer:
      g_config.s.new_renderer = !g_config.s.new_renderer;
      printf("New renderer = %x\n", unsigned(g_config.s.new_renderer));
      break;
    case kCmdToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmdVolumeUp:
      volume_step(1);
      break;
    case kCmdVolumeDown:
      volume_step(-1);
      break;
    case kCmdSaveStateMenu:
      g_loop.request_browser = true;
      break;
    case kCmdRewind:
      g_loop.request_rewind = true;
      break;
    case kCmdScreenshot:
      video_screenshot(g_loop.clock.now ? g_loop.clock.now() : 0);
      break;
    case kCmdOpenLauncher:
      // Only raises a request. loop_frame_work opens the launcher on its next pass, and only when
      // no other overlay is open.
      if (g_host.descriptor && g_host.descriptor->ingame_launcher) g_loop.request_launcher = true;
      break;
    case kCmdToggleVSync:
      // Any vsync mode other than off toggles to off.
      g_config.s.vsync = g_config.s.vsync == kVSyncOff ? kVSyncOn : kVSyncOff;
      config_mark_changed();
      g_video.swap_mode = video_swap_mode();
      if (g_video.presenter) g_video.presenter->set_vsync(g_video.swap_mode);
      break;
    case kCmdToggleFrameBlend:
      g_config.s.frame_blend = !g_config.s.frame_blend;
      config_mark_changed();
      video_setup_frame_blending();
      break;
    case kCmdToggleRunAhead:
      // Each press raises the run-ahead depth by one.
      g_config.s.run_ahead++;
      config_mark_changed();
      if (g_loop_runahead.set_frames) g_loop_runahead.set_frames(g_config.s.run_ahead);
      break;
    default:
      break;
  }
}
