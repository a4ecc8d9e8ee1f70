/*
 * Builds the launcher configuration from the title descriptor and the settings, then runs the
 * launcher either at start-up or in-game. host_link_launcher installs open_ingame into the loop's
 * launcher hooks. host_restart rebuilds a command line from the launch options and starts a new
 * process of the same executable with the chosen ROM.
 */
#include "host/launcher_link.h"

#include <cstdio>
#include <cstring>

#include "host/config/cmdline.h"
#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/loop/loop_hooks.h"
#include "host/mod_links.h"
#include "launcher/launcher.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "regen/codegen.h"

namespace {

// The pad layout every title shares; a title with its own actions replaces
// the rows in customize_launcher.
const LauncherKeyRow kDefaultRows[] = {
    {"Arriba / Abajo / Izquierda / Derecha", "Flechas", "D-Pad / Stick izquierdo"},
    {"Start", "Enter", "Start / Options / +"},
    {"Select", "Shift derecho", "Back / Share / -"},
    {"A", "X", "B / Círculo / A"},
    {"B", "Z", "A / Cruz / B"},
    {"X", "S", "Y / Triángulo / X"},
    {"Y", "A", "X / Cuadrado / Y"},
    {"L / R", "C / V", "LB / RB"},
    {"Menú de estados", "F11", "Select + R"},
    {"Rebobinar", "F12", "Select + R3"},
};

// Adapts host_open_launcher to the loop's hook with ingame fixed to true.
int open_ingame(const char* running_rom, char* rom_out, size_t cap) {
  return host_open_launcher(running_rom, true, rom_out, cap);
}

}  // namespace

int host_open_launcher(const char* initial_rom, bool ingame, char* rom_out, size_t cap) {
  const TitleDescriptor* d = g_host.descriptor;
  LauncherConfig config{};
  // A missing or empty display name leaves caption null.
  config.caption = d && d->display_name && *d->display_name ? d->display_name : nullptr;
  // "config.ini" is used when no config path was recorded.
  config.config_path = g_config.path[0] ? g_config.path : "config.ini";
  // The title's ROM file name is offered only when it is set and not empty.
  if (d && d->rom_file_name && *d->rom_file_name) config.rom_names[config.rom_name_count++] = d->rom_file_name;
  // The default rows are copied before customize_launcher runs, so a title can replace them.
  for (const LauncherKeyRow& row : kDefaultRows) config.key_rows[config.key_row_count++] = row;
  config.ingame = ingame;
  config.mod_provider = host_mods_provider(d);
  // Source regeneration is offered on the start-up page when the title's
  // project tree is found; a title's customize_launcher may still change it.
  static CodegenHooks codegen;
  static CodegenSettings codegen_settings;
  static char codegen_name[256];
  char exe[kPlatformPathMax + 1];
  // Codegen is never offered in-game, and is offered only when the executable path is known and
  // codegen_host_settings succeeds. config.codegen stays null otherwise, even if an earlier call
  // filled the statics.
  if (!ingame && platform_executable_path(exe, sizeof exe) &&
      codegen_host_settings(config.caption, exe, &codegen_settings, codegen_name, sizeof codegen_name)) {
    codegen_setup(&codegen_settings, &codegen);
    if (codegen.codegen_offered) config.codegen = &codegen;
  }
  if (d && d->customize_launcher) d->customize_launcher(&config);
  // With a nonzero cap, rom_out starts empty, so it reads as no ROM if nothing is written into it.
  if (cap) rom_out[0] = 0;
  // Returns the launcher's own result unchanged.
  return launcher_run(g_host.launcher_title, &g_config.s, &config, ".", initial_rom, rom_out, cap);
}

void host_link_launcher() { g_loop_launcher.open_ingame = open_ingame; }

bool host_restart(const LaunchOptions& options, bool with_launcher, const char* resume_state, const char* rom) {
  char exe[kPlatformPathMax + 1];
  if (!platform_executable_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    host_log("in-game launcher: restart FAILED; start the game again");
    return false;
  }
  // At most 8 arguments plus the terminating null: the executable, the mode flag, and the config,
  // resume-state and ROM pairs.
  const char* args[10];
  int n = 0;
  args[n++] = exe;
  // The mode flag is always passed, so the new process never falls back to its default launcher
  // choice.
  args[n++] = with_launcher ? "--launcher" : "--no-launcher";
  if (options.config_path.given) {
    args[n++] = "--config";
    args[n++] = options.config_path.text;
  }
  if (resume_state && *resume_state) {
    args[n++] = "--resume-state";
    args[n++] = resume_state;
  }
  args[n++] = "--rom";
  args[n++] = rom;
  args[n] = nullptr;
  char error[256];
  // On failure, the full command is formatted only for the error message.
  if (!platform_start_process(exe, args, error, sizeof error)) {
    char command[kProcessCommandMax + 1];
    platform_format_command(args, command, sizeof command);
    fprintf(stderr, "[relaunch] start failed (%s): %s\n", error, command);
    host_log("in-game launcher: restart FAILED; start the game again");
    return false;
  }
  host_log("in-game launcher: restarted");
  return true;
}
