// The in-game launcher: the settings pages over a frozen game, then either
// the settings applied live or a restart into a new process for the ones a
// running game cannot take.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/config/keybinds_file.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "host/video/video_window.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// The upper bound for a file read for comparison: 64 MiB.
constexpr size_t kCompareMax = 64u << 20;

// A null or empty path, a failed read and a file over the bound all count as unread.
bool read_all(const char* path, std::vector<uint8_t>* out) {
  out->clear();
  return path && *path && platform_read_file(path, kCompareMax, out) == ReadStatus::ok;
}

// Equal when both files read with equal bytes, or when neither reads; one readable and one not
// counts as different.
bool same_contents(const char* a, const char* b) {
  std::vector<uint8_t> x, y;
  bool ra = read_all(a, &x), rb = read_all(b, &y);
  return ra == rb && x == y;
}

// The first changed setting a running game cannot take, or null.
const char* unappliable_change(const ConfigSettings& before, const char* new_rom, bool* rom_differs,
                               const std::vector<uint8_t>& mods_before, bool mods_known) {
  const ConfigSettings& now = g_config.s;
  *rom_differs = *new_rom && strcmp(new_rom, g_host.rom_path) != 0 && !same_contents(new_rom, g_host.rom_path);
  // The ROM differs only when a new path was chosen that differs as text and in bytes, so the same
  // file under another path does not force a restart.
  if (*rom_differs) return "a different ROM";
  // Checked in a fixed order, and only the first change is named: a new ROM together with a new
  // audio rate reports the ROM alone.
  if (now.enable_audio != before.enable_audio) return "audio output";
  if (now.output_method != before.output_method || strcmp(now.renderer, before.renderer) != 0) return "the renderer";
  if (now.audio_freq != before.audio_freq) return "the audio rate";
  // Mods are compared as the raw bytes of their state file before and after; an unreadable file
  // compares as empty.
  if (mods_known) {
    std::vector<uint8_t> mods_now;
    read_all(g_loop_launcher.mod_state_path(), &mods_now);
    if (mods_now != mods_before) return "the mods";
  }
  return nullptr;
}

// The launcher copies its settings into the record first; only then is the file written and the
// key and gamepad maps reloaded from it.
void write_settings_back() {
  if (g_loop_launcher.write_back) g_loop_launcher.write_back();
  config_write(g_config.path);
  config_reload_key_map(g_config.path);
  config_reload_gamepad_map(g_config.path);
}

// A change to any player's source, gamepad switch or preferred device reopens every gamepad.
bool sources_changed(const ConfigSettings& a, const ConfigSettings& b) {
  for (int i = 0; i < kConfigPlayers; i++)
    if (a.source[i] != b.source[i] || a.enable_gamepad[i] != b.enable_gamepad[i] ||
        a.preferred_device[i] != b.preferred_device[i])
      return true;
  return false;
}

}  // namespace

// Applies what a running game can take, measured against the settings captured before the launcher
// opened. Vsync is reapplied and keybinds are reloaded every time, whether or not they changed.
void loop_apply_settings(const ConfigSettings& before) {
  const ConfigSettings& s = g_config.s;
  // Fullscreen values 1 and 2 both mean fullscreen.
  bool fullscreen = s.fullscreen == 1 || s.fullscreen == 2;
  if (fullscreen != g_video.fullscreen) video_set_fullscreen(fullscreen);
  bool fixed_size = s.window_width != 0 && s.window_height != 0;
  if (!fixed_size && !fullscreen &&
      (s.window_scale != before.window_scale || s.display_aspect != before.display_aspect ||
       s.fullscreen != before.fullscreen)) {
    // A scale of 0 becomes 2 and anything above 10 is capped at 10, so 14 gives 10.
    int scale = s.window_scale == 0 ? 2 : s.window_scale > 10 ? 10 : s.window_scale;
    video_apply_scale(scale);
  }
  g_video.swap_mode = video_swap_mode();
  if (g_video.presenter) g_video.presenter->set_vsync(g_video.swap_mode);
  if (s.frame_blend != before.frame_blend) video_setup_frame_blending();
  if (s.run_ahead != before.run_ahead && g_loop_runahead.set_frames) g_loop_runahead.set_frames(s.run_ahead);
  const TitleDescriptor* d = g_host.descriptor;
  // For titles that expose rewind settings, rewind is reconfigured, reset and set up again, in
  // that order.
  if (d && d->rewind_settings &&
      (s.rewind_enabled != before.rewind_enabled || s.rewind_depth != before.rewind_depth ||
       s.rewind_interval != before.rewind_interval)) {
    if (g_loop_rewind.configure) g_loop_rewind.configure(s.rewind_enabled, s.rewind_depth, s.rewind_interval);
    if (g_loop_rewind.reset) g_loop_rewind.reset();
    if (g_loop_rewind.setup) g_loop_rewind.setup();
  }
  keybinds_load(g_host.program_path);
  if (sources_changed(before, s)) gamepad_reopen_all();
}

// Returns true only on quit or restart. Action 2, a cancel or no hook, writes nothing back and
// applies nothing.
bool loop_ingame_launcher() {
  host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  loop_freeze_begin();
  // The settings and mod bytes from before the launcher opened are the baseline for deciding what
  // changed.
  ConfigSettings before = g_config.s;
  std::vector<uint8_t> mods_before;
  bool mods_known = g_loop_launcher.mod_state_path && g_loop_launcher.mod_state_path();
  if (mods_known) read_all(g_loop_launcher.mod_state_path(), &mods_before);
  char rom[kLoopPathMax + 1] = "";
  int action = g_loop_launcher.open_ingame ? g_loop_launcher.open_ingame(g_host.rom_path, rom, sizeof rom) : 2;
  host_log("in-game launcher: action=%d rom=%s", action, *rom ? rom : "(unchanged)");
  if (action != 2) write_settings_back();
  // The window, cursor and vsync are restored whatever the action.
  video_show_and_raise();
  if (g_video.fullscreen) SDL_HideCursor();
  if (g_video.presenter) g_video.presenter->set_vsync(g_video.swap_mode);
  bool ended = false;
  if (action == 1) {
    loop_stop("player quit from the in-game launcher");
    ended = true;
  } else if (action == 0) {
    bool rom_differs = false;
    const char* what = unappliable_change(before, rom, &rom_differs, mods_before, mods_known);
    if (!what) {
      loop_apply_settings(before);
      host_log("in-game launcher CLOSED - settings applied, guest resuming");
    } else {
      LoopResult& r = g_loop.result;
      // A restart targets the chosen ROM, or the running one when none was chosen.
      snprintf(r.restart_rom, sizeof r.restart_rom, "%s", *rom ? rom : g_host.rom_path);
      r.resume_state[0] = 0;
      bool saved = false;
      // A resume state is saved only when the ROM stays the same; a different ROM restarts without
      // one.
      if (!rom_differs) {
        char path[kLoopPathMax + 1];
        saved = platform_absolute_path("saves/resume.sav", path, sizeof path) && g_loop_states.save_to_path &&
                g_loop_states.save_to_path(path);
        if (saved) snprintf(r.resume_state, sizeof r.resume_state, "%s", path);
      }
      // For the same ROM, a restart happens only if the state was saved. Otherwise the settings a
      // running game can take are applied now, and the rest wait for the next start.
      if (rom_differs || saved) {
        r.restart = true;
        r.restart_with_launcher = false;
        host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", what,
                 saved ? " from this moment" : "");
        loop_stop("in-game launcher: restarting to apply a setting");
        ended = true;
      } else {
        host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies next time "
                 "the game starts",
                 what);
        loop_apply_settings(before);
      }
    }
  }
  // The freeze is lifted whether or not the loop ended, which restores audio, the button latch and
  // the pacing resync.
  loop_freeze_end();
  return ended;
}
