#pragma once
// Finding the ROM when none was named, and the select-and-verify loop that
// ends with an accepted path (or the player giving up in the file picker).
#include <cstddef>

#include "host/rom/rom_identify.h"
#include "platform/dialogs.h"

// What the loop shows the player; tests replace it.
struct RomSelectUi {
  DialogOutcome (*pick)(char* out, size_t cap);               // the open-file dialog
  void (*warn)(const char* caption, const char* text);        // a warning box
};
// The system's "Select SNES ROM" dialog and warning boxes.
const RomSelectUi* rom_select_default_ui();

// Looks for the title's conventional file name (and its .smc/.sfc/.SMC
// spellings) beside the executable and under the usual relative folders, then
// for rom.sfc / rom.smc. The first regular file that opens, made absolute.
bool rom_find_candidate(const char* rom_file_name, char* out, size_t cap);

// With a given path (not empty, not an option): identifies it, reports a
// failure, and uses it anyway. Without one: starts from rom.cfg and asks with
// the picker until a file is accepted or the picker is cancelled (false).
// The accepted path goes to out and, when it could be read, to rom.cfg.
bool rom_select_and_verify(const char* given_path, const RomIdContext& ctx, char* out, size_t cap,
                           const RomSelectUi* ui = nullptr);

// The ROM that is finally run: the path as given when it exists, else the
// first of the usual relative folders that has it; made absolute. A path
// found nowhere is returned as given (made absolute) for the loader to refuse.
void rom_resolve_path(const char* path, char* out, size_t cap);

// When no ROM could be chosen: the usage, then "\nYou must legally own a copy
// of %s.\n"; returns the exit code 1.
int rom_no_rom_exit(const char* program_path, const char* display_name);

// "[Launcher] %s: '%s'\n[Launcher] %s\n" to standard error.
void rom_report(const RomIdResult& result, const char* path);
