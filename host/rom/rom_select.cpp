/*
 * Locates and verifies the ROM the launcher runs. rom_find_candidate tries the title's file name
 * and its other extensions beside the executable, then under fixed relative prefixes, then a few
 * fallback names. rom_select_and_verify either uses a path given on the command line whatever its
 * identification says, or loops through rom.cfg, the picker in a RomSelectUi and rom_identify_file
 * until a file is accepted or the player gives up. Every accepted path goes through accept, which
 * copies it out, optionally writes rom.cfg and logs it; rom_resolve_path turns the final choice
 * into an absolute path.
 */
#include "host/rom/rom_select.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/cmdline.h"
#include "host/rom/rom_cfg.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Sized for the identification message plus the request to choose again; longer text is cut short
// by snprintf.
constexpr size_t kWarningTextMax = 1699;

// Tried in this order, so the working directory wins over its parents; the empty prefix is the
// name as given.
const char* const kSearchPrefixes[] = {
    "", "../", "../../", "roms para recompilar/", "../roms para recompilar/", "../../roms para recompilar/",
};
// Checked only after every spelling of the title's own name has failed everywhere.
const char* const kFallbackNames[] = {"rom.sfc", "rom.smc", "../rom.sfc", "../rom.smc"};

// When the picker is unavailable, the select loop prints whatever was written to out as the
// reason.
DialogOutcome pick_with_system_dialog(char* out, size_t cap) {
  static const FileDialogFilter kFilters[] = {
      {"SNES ROMs (*.sfc;*.smc)", "sfc;smc"},
      {"All Files (*.*)", "*"},
  };
  OpenFileDialog dialog{"Select SNES ROM", kFilters, 2, nullptr};
  return platform_open_file_dialog(dialog, out, cap);
}

void warn_with_message_box(const char* caption, const char* text) {
  platform_message_box(MessageBoxKind::warning, caption, text);
}

const RomSelectUi kSystemUi = {pick_with_system_dialog, warn_with_message_box};

// True when out holds a complete path: the absolute form when the platform gives one, else the
// path unchanged; false only when even that does not fit in cap.
bool take_absolute(const char* path, char* out, size_t cap) {
  if (platform_absolute_path(path, out, cap)) return true;
  int n = snprintf(out, cap, "%s", path);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

// A path that does not fit in out is neither remembered in rom.cfg nor logged, so a truncated path
// is never stored.
bool accept(const char* path, bool remember, char* out, size_t cap) {
  int n = snprintf(out, cap, "%s", path);
  if (n < 0 || static_cast<size_t>(n) >= cap) return false;
  if (remember) rom_cfg_write(path);
  fprintf(stderr, "[Launcher] ROM: %s\n", path);
  return true;
}

}  // namespace

const RomSelectUi* rom_select_default_ui() { return &kSystemUi; }

void rom_report(const RomIdResult& result, const char* path) {
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", rom_result_label(result.code), path, result.message);
}

// Example: "Game.sfc" gives the names Game.sfc, Game.smc, Game.sfc again and Game.SMC; each name
// is tried beside the executable and under every prefix before the next name is tried.
bool rom_find_candidate(const char* rom_file_name, char* out, size_t cap) {
  // Cleared first, so every false return leaves an empty string.
  if (cap) out[0] = 0;
  if (!rom_file_name || !*rom_file_name) return false;
  std::string names[4];
  int name_count = 0;
  {
    names[name_count++] = rom_file_name;
    std::string base = rom_file_name;
    size_t dot = base.find_last_of('.');
    long sep = platform_last_separator(rom_file_name);
    // Only a dot after the last separator counts as an extension, so a dot in a folder name never
    // cuts the name.
    if (dot != std::string::npos && static_cast<long>(dot) > sep) {
      base.resize(dot);
      for (const char* ext : {".smc", ".sfc", ".SMC"}) names[name_count++] = base + ext;
    }
  }
  for (int n = 0; n < name_count; n++) {
    char beside_exe[kLaunchPathMax + 1];
    if (exe_dir_path(names[n].c_str(), beside_exe, sizeof beside_exe) && platform_is_readable_file(beside_exe))
      return take_absolute(beside_exe, out, cap);
    for (const char* prefix : kSearchPrefixes) {
      std::string path = std::string(prefix) + names[n];
      if (platform_is_readable_file(path.c_str())) return take_absolute(path.c_str(), out, cap);
    }
  }
  for (const char* name : kFallbackNames)
    if (platform_is_readable_file(name)) return take_absolute(name, out, cap);
  return false;
}

bool rom_select_and_verify(const char* given_path, const RomIdContext& ctx, char* out, size_t cap,
                           const RomSelectUi* ui) {
  if (!ui) ui = &kSystemUi;
  if (cap) out[0] = 0;
  RomIdResult result;
  char path[kLaunchPathMax + 1];

  // A path starting with '-' is taken as an option and falls through to the rom.cfg and picker
  // loop.
  if (given_path && given_path[0] && given_path[0] != '-') {
    take_absolute(given_path, path, sizeof path);
    rom_identify_file(path, ctx, true, &result);
    if (result.code != kRomAccepted) {
      rom_report(result, path);
      fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    }
    // A path that cannot be read (a typo, a moved file) must not replace the
    // good path rom.cfg may hold.
    return accept(path, result.code != kRomUnreadable, out, cap);
  }

  // Without a readable rom.cfg the path starts empty, which opens the picker on the first pass.
  if (!rom_cfg_read(path, sizeof path)) path[0] = 0;
  // Each pass either returns or clears path, so every later pass opens the picker; only a
  // cancelled or unavailable picker, or an accepted file, ends the loop.
  for (;;) {
    if (!path[0]) {
      char reason[kLaunchPathMax + 1];
      DialogOutcome outcome = ui->pick(reason, sizeof reason);
      if (outcome == DialogOutcome::unavailable) fprintf(stderr, "[Launcher] File picker unavailable: %s\n", reason);
      // An empty choice counts as giving up, the same as a cancel.
      if (outcome != DialogOutcome::chosen || !reason[0]) {
        fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
        return false;
      }
      memcpy(path, reason, sizeof path);
    }
    rom_identify_file(path, ctx, true, &result);
    if (result.code == kRomAccepted) return accept(path, true, out, cap);
    // A stale rom.cfg (or a file gone since it was picked) just opens the picker.
    if (!(result.code == kRomUnreadable && !platform_path_exists(path))) {
      rom_report(result, path);
      char text[kWarningTextMax + 1];
      snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", result.message);
      ui->warn(rom_result_label(result.code), text);
    }
    path[0] = 0;
  }
}

// Prefixes are searched only for a relative path that does not exist as given; example: "game.sfc"
// absent here but present in "../" resolves to the absolute form of "../game.sfc".
void rom_resolve_path(const char* path, char* out, size_t cap) {
  if (cap) out[0] = 0;
  if (!path || !*path) return;
  if (!platform_path_exists(path) && !platform_is_path_separator(path[0])) {
    for (const char* prefix : kSearchPrefixes) {
      std::string candidate = std::string(prefix) + path;
      if (platform_path_exists(candidate.c_str())) {
        take_absolute(candidate.c_str(), out, cap);
        return;
      }
    }
  }
  take_absolute(path, out, cap);
}

int rom_no_rom_exit(const char* program_path, const char* display_name) {
  cmdline_print_usage(program_path);
  // A null display name prints as an empty string.
  fprintf(stderr, "\nYou must legally own a copy of %s.\n", display_name ? display_name : "");
  return 1;
}
