#pragma once
// The launcher: one page shown before play and from a running game. It picks
// the ROM and the picture, sound and window choices, writes them to
// config.ini and rom.cfg when it closes and hands them back in the host's
// settings record.
#include <cstddef>

#include "host/config/config.h"

struct SDL_Window;
struct CodegenHooks;

// One row of the controls table: an action of the game and its default key
// and pad button.
struct LauncherKeyRow {
  const char* action;
  const char* key;
  const char* pad;
};

constexpr int kLauncherRomNamesMax = 10;
constexpr int kLauncherKeyRowsMax = 24;

// Filled by the host before the launcher opens (and adjustable by the title's
// customize_launcher). The page reads the caption, the configuration path,
// the artwork path, the title's conventional ROM names and the controls rows.
struct LauncherConfig {
  const char* caption;       // may be null
  const char* config_path;   // null or empty: "config.ini"
  const char* artwork_path;  // may be null or empty
  const char* rom_names[kLauncherRomNamesMax];
  int rom_name_count;
  LauncherKeyRow key_rows[kLauncherKeyRowsMax];
  int key_row_count;
  bool ingame;  // opened over a running game: closing the window resumes it
  // The mod runtime's launcher provider (mods/mod_provider.h); null: no
  // Mods tab.
  const void* mod_provider;
  // Source regeneration, when the host found the title's project tree (null
  // or not offered: no such step on the page).
  const CodegenHooks* codegen;
};

enum LauncherResult {
  kLauncherPlay = 0,
  kLauncherQuit = 1,
  kLauncherNoWindow = 2,  // nothing was shown or written (in game: resume unchanged)
  kLauncherRegenerate = 3,  // sources regenerated: hand over to the rebuild helper (or restart)
};

// Blocks until the page closes. rom_out (capacity rom_out_capacity) receives
// the chosen ROM's full path when one is set. start_directory is accepted
// for the host's call shape and not used.
int launcher_run(const char* caption, ConfigSettings* settings, const LauncherConfig* launcher_config,
                 const char* start_directory, const char* initial_rom, char* rom_out, size_t rom_out_capacity);

// A ROM name to an existing file's full path: the name itself, else under the
// usual relative folders, also with the other .sfc/.smc spellings.
bool resolve_rom_path(const char* name, char* out, size_t capacity);

// The system's open-file dialog for a ROM, over the launcher window (which
// leaves fullscreen while it is open). in_out_path is the starting file and
// receives the choice; false when cancelled or unavailable.
bool pick_rom_file(SDL_Window* window, char* in_out_path, size_t capacity);

// Filter kinds of the page.
enum LauncherFilter { kFilterSharp = 0, kFilterSmooth = 1, kFilterCrt = 2 };

// Writes the page's choices into the configuration file at path. The keys
// the page owns are replaced where they stand (or added to their section);
// every other line of the file is kept. A missing file is created whole with
// the launcher's default set. False when it cannot be written.
bool write_launcher_config(const char* path, int fullscreen, int scale, int aspect, int filter, int vsync,
                           int volume);

// The shader preset the CRT filter selects.
constexpr const char* kLauncherCrtShader = "assets/shaders/crt-soft.glslp";
