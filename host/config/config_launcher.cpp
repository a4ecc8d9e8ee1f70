/*
 * Copies the launcher's choices into the global settings record, clamping each number into its
 * range and touching the presentation, display aspect, shader and rewind settings only as the
 * title descriptor offers them. The deadzone is converted between the stored scale, where 32767 is
 * 100 percent, and the whole percentage the launcher shows.
 */
#include "host/config/config_launcher.h"

#include <cstdio>
#include <cstring>

namespace {

void copy_text(char* dst, size_t cap, const char* src) {
  // Values that would not fit are refused whole, as the reader does.
  if (strlen(src) + 1 > cap) return;
  snprintf(dst, cap, "%s", src);
}

}  // namespace

// Rounds to the nearest percent by adding about half of 32767 before dividing: 3277 gives 344083 /
// 32767 = 10.
int config_deadzone_percent(int deadzone) { return (deadzone * 100 + 16383) / 32767; }
// Rounds to the nearest unit, so 10 percent gives 327720 / 100 = 3277, and converting back gives
// 10 again.
int config_deadzone_from_percent(int percent) { return (percent * 32767 + 50) / 100; }

void config_apply_launcher_choices(const ConfigLauncherChoices& c, const TitleDescriptor& title) {
  ConfigSettings& s = g_config.s;
  s.output_method = c.output_method;
  s.window_scale = c.window_scale;
  s.fullscreen = c.fullscreen;
  s.ignore_aspect_ratio = c.ignore_aspect_ratio;
  s.linear_filtering = c.linear_filtering;
  if (title.presentation_modes && title.presentation_mode_count > 0) {
    int modes = title.presentation_mode_count < 4 ? title.presentation_mode_count : 4;
    int mode = c.presentation_mode >= 0 && c.presentation_mode < modes ? c.presentation_mode : 0;
    s.display_aspect = mode;
    s.widescreen = mode == 1 || mode == 2;
    s.ignore_aspect_ratio = mode == 3;
  } else if (title.offer_display_aspect) {
    s.display_aspect = c.display_aspect >= 0 && c.display_aspect <= 3 ? c.display_aspect : 0;
  }
  if (title.offer_shaders && c.shader) copy_text(s.shader, sizeof s.shader, c.shader);
  // Audio is switched on whatever was stored before.
  s.enable_audio = true;
  s.audio_freq = c.audio_freq;
  s.volume = c.volume < 0 ? 0 : c.volume > 100 ? 100 : c.volume;
  // The player count is clamped to 1..kConfigPlayers, and players past it keep their current
  // source and gamepad settings.
  int used = c.players_used < 1 ? 1 : c.players_used > kConfigPlayers ? kConfigPlayers : c.players_used;
  for (int p = 0; p < used; p++) {
    int src = c.source[p] < 0 || c.source[p] > 2 ? 0 : c.source[p];
    s.source[p] = src;
    s.source_given[p] = true;
    s.enable_gamepad[p] = src == 2;
    // A preferred device is kept only for source 2, the one that enables the gamepad; any other
    // source clears it to 0.
    s.preferred_device[p] = src == 2 ? c.preferred_device[p] : 0;
  }
  int pct = c.deadzone_percent < 0 ? 0 : c.deadzone_percent > 100 ? 100 : c.deadzone_percent;
  s.gamepad_deadzone = config_deadzone_from_percent(pct);
  s.skip_launcher = c.skip_launcher;
  s.frame_blend = c.frame_blend;
  s.run_ahead = c.run_ahead;
  if (title.rewind_settings) {
    s.rewind_enabled = c.rewind_enabled;
    // A depth or interval of zero or less keeps the current value.
    if (c.rewind_depth > 0) s.rewind_depth = c.rewind_depth;
    if (c.rewind_interval > 0) s.rewind_interval = c.rewind_interval;
  }
  s.vsync = c.vsync_choice == 0 ? kVSyncOff : c.vsync_choice == 2 ? kVSyncAdaptive : kVSyncOn;
  if (c.renderer) {
    // The comparison is case-sensitive; "auto" is stored as an empty name, which the writer turns
    // back into "auto".
    const char* name = strcmp(c.renderer, "auto") == 0 ? "" : c.renderer;
    copy_text(s.renderer, sizeof s.renderer, name);
  }
}
