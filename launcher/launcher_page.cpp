/*
 * Keeps the launcher page's settings logic apart from any window. It builds the starting page from
 * the settings record and config.ini, applies preset cards and aspect choices, finds a first ROM
 * and handles Play. On close it writes config.ini, rom.cfg and the settings record.
 * launcher_page_init must run before launcher_initial_rom and the rest, since it zeroes the whole
 * page. launcher_set_aspect, the presets and launcher_close each keep widescreen in step with the
 * aspect code.
 */
#include "launcher/launcher_page.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/rom/rom_cfg.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// clamp(7, 1, 5) is 5; lo must not exceed hi.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Preset {
  int scale, widescreen, aspect, vsync, filter;
};
// Indexed by card number 0..2; card 3 has no entry and stands for the player's own settings.
// Aspect codes follow launcher_aspect_name: 0 is 4:3, 1 is 16:9, 2 is 16:10.
constexpr Preset kPresets[3] = {
    {3, 1, 1, 1, kFilterSmooth},  // modern 16:9 screen
    {2, 1, 2, 1, kFilterSmooth},  // handheld 16:10
    {3, 0, 0, 1, kFilterSharp},   // the original 4:3 picture
};

// Writes out only on success, so a failed attempt never erases a path found earlier.
bool take_resolved(const char* name, char* out, size_t cap) {
  char full[kPlatformPathMax + 1];
  // A path the page cannot hold whole is no use to it.
  if (!resolve_rom_path(name, full, sizeof full) || strlen(full) + 1 > cap) return false;
  memcpy(out, full, strlen(full) + 1);
  return true;
}

}  // namespace

int launcher_aspect_from_name(const char* name) {
  // First match wins: "16:10" must be seen before "16:9" could.
  if (strstr(name, "16:10") || strstr(name, "Deck") || strcmp(name, "2") == 0) return 2;
  if (strstr(name, "1:1") || strstr(name, "Stretch") || strcmp(name, "3") == 0) return 3;
  if (strstr(name, "16:9") || strcmp(name, "1") == 0) return 1;
  return 0;
}

const char* launcher_aspect_name(int aspect) {
  static const char* const kNames[4] = {"4:3", "16:9", "16:10", "1:1"};
  // An out-of-range code reads as 4:3, matching launcher_aspect_from_name's default.
  return aspect >= 0 && aspect <= 3 ? kNames[aspect] : kNames[0];
}

void launcher_page_read_config(LauncherPage* page, const char* config_path) {
  // These defaults hold when the file or a line is missing; scale, vsync, volume and aspect keep
  // whatever the page already had.
  page->fullscreen = 1;
  page->widescreen = 1;
  page->filter = kFilterSmooth;
  FILE* f = fopen(config_path && *config_path ? config_path : "config.ini", "r");
  if (!f) return;
  // A line longer than 256 characters is read in pieces, and each piece is tried as a line of its
  // own.
  char line[257];
  while (fgets(line, sizeof line, f)) {
    int v;
    char name[128];
    // The space in each format also matches no space, so Fullscreen=1 is read too; a later line
    // for the same key overrides an earlier one.
    if (sscanf(line, "Fullscreen = %d", &v) == 1)
      page->fullscreen = v != 0;
    else if (sscanf(line, "WindowScale = %d", &v) == 1)
      page->scale = clamp(v, 1, 5);
    else if (sscanf(line, "Widescreen = %d", &v) == 1)
      page->widescreen = v != 0;
    else if (sscanf(line, "LinearFiltering = %d", &v) == 1)
      page->filter = v ? kFilterSmooth : kFilterSharp;
    else if (sscanf(line, "VSync = %d", &v) == 1)
      page->vsync = v != 0;
    else if (sscanf(line, "Volume = %d", &v) == 1)
      page->volume = clamp(v, 0, 100);
    else if (sscanf(line, "DisplayAspect = %127s", name) == 1)
      page->aspect = launcher_aspect_from_name(name);
    else if (strstr(line, "crt-soft"))
      page->filter = kFilterCrt;
  }
  fclose(f);
}

void launcher_page_init(LauncherPage* page, const ConfigSettings& s, const char* config_path) {
  *page = LauncherPage{};
  // A scale below 1 means unset and gives 3, and a scale above 5 is cut to 5; a negative aspect
  // gives 16:9.
  page->scale = s.window_scale < 1 ? 3 : clamp(s.window_scale, 1, 5);
  page->aspect = s.display_aspect < 0 ? 1 : clamp(s.display_aspect, 0, 3);
  page->volume = clamp(s.volume, 0, 100);
  page->vsync = s.vsync != kVSyncOff;
  // Card 3: no preset picked.
  page->preset = 3;
  page->result = kLauncherPlay;
  page->running = true;
  launcher_page_read_config(page, config_path);
}

void launcher_set_aspect(LauncherPage* page, int aspect) {
  page->aspect = clamp(aspect, 0, 3);
  page->widescreen = page->aspect == 1 || page->aspect == 2;
}

void launcher_apply_preset(LauncherPage* page, int card) {
  // The stored card is clamped to 0..3, but only cards 0..2 change settings.
  page->preset = clamp(card, 0, 3);
  if (card < 0 || card > 2) return;
  const Preset& p = kPresets[card];
  page->scale = p.scale;
  page->widescreen = p.widescreen;
  page->aspect = p.aspect;
  page->vsync = p.vsync;
  page->filter = p.filter;
}

bool launcher_rom_exists(const LauncherPage& page) { return page.rom[0] && platform_is_readable_file(page.rom); }

void launcher_initial_rom(LauncherPage* page, const char* initial_rom, const LauncherConfig* config) {
  page->rom[0] = 0;
  if (initial_rom && *initial_rom) {
    // A name that cannot be resolved is kept as typed; if that file does not exist, the search
    // below still runs.
    if (!take_resolved(initial_rom, page->rom, sizeof page->rom))
      snprintf(page->rom, sizeof page->rom, "%s", initial_rom);
  } else {
    char cached[kPlatformPathMax + 1];
    // A cached rom.cfg entry is used only when it still resolves.
    if (rom_cfg_read(cached, sizeof cached)) take_resolved(cached, page->rom, sizeof page->rom);
  }
  if (launcher_rom_exists(*page)) return;
  // The title's names are tried in order, at most kLauncherRomNamesMax of them, and null entries
  // are skipped.
  int names = config ? clamp(config->rom_name_count, 0, kLauncherRomNamesMax) : 0;
  for (int i = 0; i < names; i++)
    if (config->rom_names[i] && take_resolved(config->rom_names[i], page->rom, sizeof page->rom)) return;
  if (take_resolved("rom.sfc", page->rom, sizeof page->rom)) return;
  take_resolved("rom.smc", page->rom, sizeof page->rom);
}

void launcher_play(LauncherPage* page, LauncherPicker pick, void* context) {
  if (!launcher_rom_exists(*page)) {
    char chosen[kLauncherRomPathMax + 1];
    snprintf(chosen, sizeof chosen, "%s", page->rom);
    // The picker starts from the current path; a cancel, a failed pick or an unreadable file
    // leaves the page open and the ROM unchanged.
    if (!pick || !pick(context, chosen, sizeof chosen) || !platform_is_readable_file(chosen)) return;
    snprintf(page->rom, sizeof page->rom, "%s", chosen);
  }
  page->result = kLauncherPlay;
  page->running = false;
}

void launcher_close(const LauncherPage& page, const char* config_path, ConfigSettings* s, char* rom_out,
                    size_t rom_out_capacity) {
  write_launcher_config(config_path && *config_path ? config_path : "config.ini", page.fullscreen, page.scale,
                        page.aspect, page.filter, page.vsync, page.volume);
  // The ROM is stored as an absolute path when possible, else as typed; an empty ROM leaves
  // rom.cfg and rom_out alone.
  char full[kPlatformPathMax + 1] = "";
  if (page.rom[0] && !platform_absolute_path(page.rom, full, sizeof full)) snprintf(full, sizeof full, "%s", page.rom);
  if (full[0]) rom_cfg_write(full);
  if (s) {
    s->fullscreen = page.fullscreen;
    s->window_scale = page.scale;
    s->display_aspect = page.aspect;
    // Widescreen follows the aspect, as config.ini gets it.
    s->widescreen = page.aspect == 1 || page.aspect == 2;
    s->ignore_aspect_ratio = page.aspect == 3;
    s->linear_filtering = page.filter == kFilterSmooth;
    s->volume = page.volume;
    s->vsync = page.vsync ? kVSyncOn : kVSyncOff;
    s->enable_audio = true;
    // The CRT filter needs a shader, so it also forces the OpenGL output and renderer; other
    // filters clear any shader.
    if (page.filter == kFilterCrt) {
      snprintf(s->shader, sizeof s->shader, "%s", kLauncherCrtShader);
      s->output_method = kOutputOpenGL;
      snprintf(s->renderer, sizeof s->renderer, "%s", "opengl");
    } else {
      s->shader[0] = 0;
    }
  }
  if (rom_out && rom_out_capacity && full[0]) snprintf(rom_out, rom_out_capacity, "%s", full);
}
