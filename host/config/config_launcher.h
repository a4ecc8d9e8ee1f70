#pragma once
// What the launcher hands back, and how it lands in the settings.
#include <cstdint>

#include "host/config/config.h"

struct ConfigLauncherChoices {
  int output_method;
  int window_scale;
  int fullscreen;
  bool ignore_aspect_ratio;
  bool linear_filtering;
  int presentation_mode;  // titles with presentation_modes
  int display_aspect;     // titles with offer_display_aspect only
  const char* shader;     // titles with offer_shaders; nullptr keeps it
  int audio_freq;
  int volume;
  int players_used;
  int source[kConfigPlayers];
  uint32_t preferred_device[kConfigPlayers];
  int deadzone_percent;
  bool skip_launcher;
  bool frame_blend;
  int run_ahead;
  bool rewind_enabled;
  int rewind_depth;
  int rewind_interval;
  int vsync_choice;      // 0 off, 2 adaptive, anything else on
  const char* renderer;  // nullptr keeps it; "" or "auto" automatic
};

// Writes the choices into g_config following the title's offers. The caller
// then rewrites config.ini and reloads the key and gamepad maps.
void config_apply_launcher_choices(const ConfigLauncherChoices& choices, const TitleDescriptor& title);

// The deadzone as the launcher shows it, and back.
int config_deadzone_percent(int deadzone);
int config_deadzone_from_percent(int percent);
