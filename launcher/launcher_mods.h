#pragma once
// The launcher's Mods tab: installed packages with their versions, features,
// options, resources and problems, installing a .snesmod archive (file
// dialog or a typed path) and removing a version. Everything goes through
// the mod runtime's provider table; the tab keeps only what the player is
// typing and the last message.
#include <array>
#include <map>
#include <string>

#include "launcher/launcher_view.h"

struct ModLauncherProvider;

struct LauncherModsPage {
  const ModLauncherProvider* provider;
  char archive[1024];
  std::string message;  // the outcome of the last action
  bool message_is_error;
  // Paths being typed for resources, by "package/feature/resource".
  std::map<std::string, std::array<char, 1024>> resource_edits;
  // Dialogs asked for in this frame, shown after it.
  bool want_archive_dialog;
  std::string resource_dialog_key;
};

void launcher_mods_init(LauncherModsPage* mods, const void* provider);
void launcher_draw_mods_tab(LauncherPage* page, LauncherView* view);
// Shows the file dialogs the frame asked for. pick replaces the system
// dialog when not null (tests).
void launcher_mods_after_frame(LauncherView* view, LauncherPicker pick, void* pick_context);
// Play: commits the working selection for the ROM. On refusal the Mods tab
// comes forward with the reason and the diagnostics, and false is returned:
// the game must not start on a plan that cannot be played.
bool launcher_mods_commit(LauncherView* view, const char* rom_path);
