#pragma once
// config.ini and config.local.ini: the process-wide settings record, reading
// (with includes and migrations), and the rewrite that keeps the user's file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/title.h"

constexpr int kConfigPlayers = 8;
constexpr size_t kConfigValueMax = 599;    // longest value a rewrite writes
constexpr size_t kConfigNameMax = 63;      // PlayerName and the pad gestures
constexpr size_t kRendererNameMax = 31;
constexpr size_t kConfigPathMax = 1023;
constexpr int kConfigIncludeDepth = 10;
constexpr size_t kConfigFileMax = 16u << 20;  // larger files are not read
constexpr int kFormerDeadzoneDefault = 10000;
constexpr int kDeadzoneDefault = 3277;

enum ConfigOutputMethod { kOutputSdl = 0, kOutputSdlSoftware = 1, kOutputOpenGL = 2 };
enum ConfigVSync { kVSyncOff = 0, kVSyncOn = 1, kVSyncAdaptive = 2 };

struct ConfigSettings {
  // [General]
  int autosave;
  bool disable_frame_delay;
  bool display_perf_in_title;
  bool skip_launcher;
  int run_ahead;
  bool enable_snes9x_oracle;
  // [Graphics]
  int window_width;  // WindowSize; 0 x 0 is "Auto"
  int window_height;
  int fullscreen;
  int window_scale;  // 0 means 2 at start
  bool new_renderer;
  bool ignore_aspect_ratio;
  bool no_sprite_limits;
  bool hires_output;  // HiResOutput: the 512-column, 448-row picture
  int display_aspect;  // 0..3
  int output_method;   // ConfigOutputMethod
  bool linear_filtering;
  bool widescreen;
  char shader[kConfigValueMax + 1];
  bool frame_blend;
  int vsync;  // ConfigVSync
  char renderer[kRendererNameMax + 1];  // empty: automatic
  // [Sound]
  bool enable_audio;
  int volume;  // 0..100
  int audio_freq;
  int audio_channels;
  int audio_samples;
  // [GamepadMap]
  bool enable_gamepad[kConfigPlayers];
  int gamepad_deadzone;
  // [Netplay]
  char player_name[kConfigNameMax + 1];
  // [Controller]
  char rewind_gesture[kConfigNameMax + 1];    // empty: "Select+R3"
  char launcher_gesture[kConfigNameMax + 1];  // empty: "Select+L3"
  int source[kConfigPlayers];  // 0 none, 1 keyboard, 2 gamepad
  bool source_given[kConfigPlayers];
  uint32_t preferred_device[kConfigPlayers];  // from the launcher; 0 none
  // [Rewind]
  bool rewind_enabled;
  int rewind_depth;
  int rewind_interval;
  // [Diagnostics]
  bool expose_coverage_mod;
  int coverage_capture;  // -1 not set, 0 off, 1 on
};

struct HostConfig {
  ConfigSettings s;
  // What the title contributes to reading and writing.
  int ports;             // players clamped to 2..8
  bool rewind_is_titles;  // the [Rewind] rows are written back
  bool alt_state_keys;
  const char* default_config;
  // Migrations that fired in the last read.
  bool volume_keys_migrated;
  bool deadzone_migrated;
  // The migrated [KeyMap] values, written back when the volume keys moved.
  char volume_up_value[kConfigValueMax + 1];
  char volume_down_value[kConfigValueMax + 1];
  // A setting changed at run time (volume, fullscreen, vsync, blending, run-ahead).
  bool changed_at_run_time;
  char path[kConfigPathMax + 1];  // --config path or "config.ini"
};

extern HostConfig g_config;

// Receivers of the [KeyMap] and [GamepadMap] control lines (the input layer
// installs them). begin empties a map; end applies the defaults for every
// control the files did not name. Without a sink, control lines are checked
// and dropped.
struct ConfigMapSink {
  void (*key_map_begin)();
  void (*key_map_entry)(const char* control, const char* value);
  void (*key_map_end)();
  void (*gamepad_map_begin)();
  void (*gamepad_map_entry)(const char* control, const char* value);
  void (*gamepad_map_end)();
};
void config_set_map_sink(const ConfigMapSink* sink);

// Built-in defaults of every setting.
void config_defaults(ConfigSettings* s);
// Takes over ports, the [Rewind] ownership, alt_state_keys and default_config.
void config_apply_title(const TitleDescriptor* d);

// Start-up read: defaults, then path (or "config.ini"), then
// "config.local.ini" from the current directory on top when it exists, then
// the map defaults. config.local.ini only overrides what it names, and values
// it set are not copied into config.ini by a later rewrite unless they were
// changed at run time.
void config_load_startup(const char* path);
// One complete read of one file: defaults, the file, the map defaults.
// False (and the defaults kept) when the file cannot be read.
bool config_read(const char* path);
// Layers one more file on top of the current settings and maps.
bool config_read_layer(const char* path);
// Parses text as if read from a file called name, on top of the current
// settings (includes are taken relative to name's folder).
void config_parse_text(const char* name, std::string_view text);

// Empty the map, read only its lines from path (or "config.ini") and then
// "config.local.ini", then apply its defaults.
void config_reload_key_map(const char* path);
void config_reload_gamepad_map(const char* path);

// Rewrites the file in place, keeping everything the user wrote. False (file
// untouched) on failure, after "Warning: unable to write config file %s\n".
bool config_write(const char* path);
// The text a rewrite produces from the existing file's text.
std::string config_rewrite_text(std::string_view existing);

// Logs and rewrites for each migration that fired; true when it rewrote.
bool config_run_migrations();
// Exit step: rewrite when a setting changed at run time.
bool config_save_if_changed();
void config_mark_changed();

// The text of a new config.ini: the title's default_config, or the template.
const char* config_default_text();

// Text forms shared by the parser and the writer.
const char* config_display_aspect_name(int index);  // "4:3", "16:9", "16:10", "1:1"
const char* config_output_method_name(int method);
