#pragma once
// The page's state and everything about it that needs no window: reading the
// current choices, the presets, the initial ROM, and what closing stores.
#include <cstddef>

#include "launcher/launcher.h"

constexpr size_t kLauncherRomPathMax = 259;

struct LauncherPage {
  int fullscreen;  // 0/1
  int scale;       // 1..5
  int aspect;      // 0 4:3, 1 16:9, 2 16:10, 3 stretched
  int widescreen;  // 0/1
  int filter;      // LauncherFilter
  int vsync;       // 0/1
  int volume;      // 0..100
  int preset;      // selected card, 0..3
  char rom[kLauncherRomPathMax + 1];
  int result;
  bool running;
};

// Display aspect names as the configuration file writes and reads them.
int launcher_aspect_from_name(const char* name);
const char* launcher_aspect_name(int aspect);

// The starting page: the settings record's scale, aspect and volume, then
// the lines of the configuration file (fullscreen, widescreen and the smooth
// filter are on when there is no file).
void launcher_page_init(LauncherPage* page, const ConfigSettings& settings, const char* config_path);
void launcher_page_read_config(LauncherPage* page, const char* config_path);

// Cards 0..2 set scale, widescreen, aspect, vsync and filter; card 3 sets nothing.
void launcher_apply_preset(LauncherPage* page, int card);
void launcher_set_aspect(LauncherPage* page, int aspect);  // widescreen follows 16:9 and 16:10

// The given name resolved (or as it is); else rom.cfg resolved; else the
// title's conventional names, then rom.sfc and rom.smc.
void launcher_initial_rom(LauncherPage* page, const char* initial_rom, const LauncherConfig* config);

bool launcher_rom_exists(const LauncherPage& page);

// Play (button or Enter): with an existing ROM the page closes with result 0;
// without one the picker is asked and an existing file it yields is taken and
// played. pick may be null (no picker).
using LauncherPicker = bool (*)(void* context, char* in_out_path, size_t capacity);
void launcher_play(LauncherPage* page, LauncherPicker pick, void* context);

// Closing: config.ini, rom.cfg, the settings record, the caller's buffer.
void launcher_close(const LauncherPage& page, const char* config_path, ConfigSettings* settings, char* rom_out,
                    size_t rom_out_capacity);
