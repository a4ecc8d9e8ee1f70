// The runtime's program entry: validates the title descriptor, then brings up
// configuration, the ROM, the console and the host in a fixed order.
#include <SDL3/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/cmdline.h"
#include "host/config/config.h"
#include "host/audio/audio_output.h"
#include "host/host_log.h"
#include "host/launcher_link.h"
#include "host/mod_links.h"
#include "regen/codegen.h"
#include "host/loop/loop_hooks.h"
#include "host/loop/loop_startup.h"
#include "host/diag_links.h"
#include "host/service_links.h"
#include "host/rewind_links.h"
#include "host/state_links.h"
#include "host/report/run_report.h"
#include "host/host_state.h"
#include "host/rom/rom_cfg.h"
#include "host/rom/rom_identify.h"
#include "host/rom/rom_select.h"
#include "host/title.h"
#include "launcher/launcher.h"
#include "persist/battery.h"
#include "persist/saves_folder.h"
#include "host/rom/digest.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/x11_errors.h"
#include "runtime/coverage.h"
#include "runtime/frame_driver.h"
#include "snes/cart/cart.h"
#include "snes/msu1/msu1.h"
#include "snes/snes.h"
#include "platform/switches.h"

namespace {

// stdout and stderr are made fully buffered with these arrays, so output goes out in blocks;
// host_log flushes both after every line.
char g_stdout_buffer[4096];
char g_stderr_buffer[4096];
// Filled by cmdline_process and read through the whole start-up, including the launcher decision
// and host_restart.
LaunchOptions g_options;

// Any one of these keeps the launcher closed: an input script, a frame-dump folder, a paused
// start, the "dummy" SDL video driver, or the no-launcher option or switch.
bool launcher_never_shown() {
  const char* video = process_switches().sdl_videodriver;
  return g_options.script_path.given || g_options.framedump_dir.given || g_options.paused ||
         (video && strcmp(video, "dummy") == 0) || g_options.no_launcher || process_switches().no_launcher;
}

// A title built for one dump keeps one set of saves; a title that takes any
// ROM (no expected digest) gives every ROM a folder of its own, or one game's
// battery RAM and slots would be loaded into, and overwritten by, another.
void choose_saves_folder(const TitleDescriptor* d, const std::vector<uint8_t>& image) {
  // A non-empty expected digest keeps the default saves folder; only titles without one hash the
  // image.
  if (d->rom_sha256 && *d->rom_sha256) return;
  uint8_t sha[32];
  char hex[65];
  digest_sha256(image.data(), image.size(), sha);
  digest_hex(sha, sizeof sha, hex);
  // The folder is named by the image's 64-character hex SHA-256; on failure the log shows
  // whichever folder saves_folder reports.
  if (saves_use_rom_folder(kSavesRoot, g_host.rom_path, hex))
    host_log("saves folder: %s", saves_folder());
  else
    host_log("saves folder: %s (no folder for this ROM could be made)", saves_folder());
}

// Keeps the SDL driver log line readable when SDL reports a null or empty driver name.
const char* driver_or_none(const char* name) { return name && *name ? name : "(none)"; }

// Orderly exit for the parts that exist so far.
int orderly_exit(const TitleDescriptor* d, bool sdl_up) {
  // Saves come first (state slots with autosave, rewind, changed settings, battery RAM), then
  // video, the title's shutdown, audio and coverage are torn down, and SDL is quit last and only
  // when it was started. The result is 3 when the input script timed out, otherwise 0.
  host_exit_states(g_config.s.autosave != 0);
  host_exit_rewind();
  config_save_if_changed();
  save_battery_ram();
  video_exit_free_blender();
  if (d->on_shutdown) d->on_shutdown();
  audio_shutdown();
  video_exit_teardown();
  coverage_shutdown();
  if (sdl_up) SDL_Quit();
  return g_startup.script_timed_out ? 3 : 0;
}

}  // namespace

// Returns 2 for an incomplete descriptor, the command-line code when processing ends the run, 1
// for start-up failures, otherwise orderly_exit's code; later steps read state that earlier steps
// set, so their order matters.
int talvor_desktop_main(const TitleDescriptor* d, int argc, char** argv) {
  // 1-2: the descriptor and what follows from it.
  if (!d || !d->game_info || !d->display_name) {
    fprintf(stderr, "talvor_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  // The host state is filled first, so the window title used by host_fatal exists; the switch
  // prefix is then set so every later switch lookup reads the title's variables.
  host_state_from_descriptor(d);
  env_switch_set_prefix(d->env_prefix);
  // 3-5: crash handlers, buffered output, the report identity.
  report_install_handlers();
  platform_suppress_fault_dialogs();
  // setvbuf must precede any output on a stream, so the buffers are set before the first host_log
  // line.
  setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
  setvbuf(stderr, g_stderr_buffer, _IOFBF, sizeof g_stderr_buffer);
  host_log("host_report: %s %s", d->display_name, d->version ? d->version : "dev");

  // 6: the command line.
  g_host.program_path = argc >= 1 ? argv[0] : nullptr;
  // A non-negative result ends the program with that code; a negative one means start-up continues
  // with the options filled in.
  int cmdline_exit = cmdline_process(&argc, argv, &g_options);
  if (cmdline_exit >= 0) return cmdline_exit;

  // 7-8: the title's settings and key defaults, anchoring, a config.ini to read.
  config_apply_title(d);
  input_startup_key_defaults(d);
  // The working directory is anchored only without an explicit config path, so the relative
  // "config.ini" below is looked up wherever anchoring left the working directory.
  if (!g_options.config_path.given) {
    bool anchored = anchor_working_directory(g_host.program_path, config_default_text());
    char cwd[1024];
    host_log("config dir anchored: %s (exe-dir anchor: %s)",
             platform_current_dir(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
  }
  // 8: controller ports.
  g_host.ports = d->players < 2 ? 2 : d->players > 8 ? 8 : d->players;
  // 9: the configuration, then the title's look at it.
  config_load_startup(g_options.config_path.given ? g_options.config_path.text : "config.ini");
  // The title's hook sees the loaded configuration before the volume is applied and migrations
  // run.
  if (d->on_config_loaded) d->on_config_loaded();
  audio_apply_volume_setting();
  // 10: the key map report.
  input_startup_keymap_dump();
  // 11-12: migrations and the summary.
  config_run_migrations();
  const ConfigSettings& s = g_config.s;
  coverage_configure(g_options.expose_coverage_mod || s.expose_coverage_mod, s.coverage_capture,
                     g_options.coverage_capture);
  host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
           s.output_method, s.new_renderer, s.window_scale, s.fullscreen, s.enable_audio, s.audio_freq,
           s.audio_samples);
  // 65001 is the UTF-8 code page; any other value only produces a warning.
  if (platform_code_page() != 65001)
    host_log("windows: process code page is %u, not UTF-8; paths with non-ASCII characters may fail",
             platform_code_page());
  // 13: pad gestures.
  input_startup_gestures(d);

  // 15-17: known dumps, mods, the descriptor identity.
  host_build_variant_table(d);
  host_mods_startup(d, g_options);
  host_decode_identity(d);

  // 18: a conventional ROM when none was named.
  char candidate[kRomPathMax + 1] = "";
  // A conventional file name is searched only when no ROM was named; candidate stays empty
  // otherwise.
  if (!g_options.rom_path.given && d->rom_file_name && *d->rom_file_name)
    rom_find_candidate(d->rom_file_name, candidate, sizeof candidate);

  // 19: the launcher decision and identification.
  bool identify = true;
  char chosen[kRomPathMax + 1] = "";
  // With SkipLauncher set and nothing forcing the launcher or naming a ROM, the cached ROM path is
  // used if it still names a readable file; otherwise the launcher opens as usual.
  if (!launcher_never_shown() && !g_options.launcher && !g_options.rom_path.given && s.skip_launcher) {
    char cached[kRomPathMax + 1];
    if (rom_cfg_read(cached, sizeof cached) && platform_is_readable_file(cached)) {
      snprintf(chosen, sizeof chosen, "%s", cached);
      host_log("launcher skipped (SkipLauncher=1, cached rom)");
      identify = false;
    }
  }
  // identify is still true here only when the cached path was not taken.
  if (identify && !launcher_never_shown() && (g_options.launcher || !g_options.rom_path.given)) {
    host_log("launcher: opening GUI");
    char initial[kRomPathMax + 1] = "";
    // The launcher starts from the named ROM, else the found candidate, else the cached path.
    if (g_options.rom_path.given)
      snprintf(initial, sizeof initial, "%s", g_options.rom_path.text);
    else if (*candidate)
      snprintf(initial, sizeof initial, "%s", candidate);
    else
      rom_cfg_read(initial, sizeof initial);
    char picked[kRomPathMax + 1] = "";
    int action = host_open_launcher(initial, false, picked, sizeof picked);
    host_log("launcher: action=%d rom=%s", action, *picked ? picked : "(none)");
    // Unless no window was shown, the launcher's edits are written to the config file and the key
    // map, gamepad map and volume are reloaded from it before the chosen action is handled.
    if (action != kLauncherNoWindow) {
      config_write(g_config.path);
      config_reload_key_map(g_config.path);
      config_reload_gamepad_map(g_config.path);
      audio_apply_volume_setting();
    }
    if (action == kLauncherQuit) {
      host_log("exit: player quit from the launcher");
      return 0;
    }
    // If codegen_hand_over returns, identify is still true, so the ROM is identified below as when
    // no launcher had run.
    if (action == kLauncherRegenerate) {
      host_log("launcher: sources regenerated; handing over to the rebuild");
      if (*picked) rom_cfg_write(picked);
      codegen_hand_over(picked);
    }
    if (action == kLauncherPlay) {
      // Play without a path ends with 1 instead of falling through to the interactive selection
      // below.
      if (!*picked) {
        printf("launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n", "");
        return 1;
      }
      rom_cfg_write(picked);
      snprintf(chosen, sizeof chosen, "%s", picked);
      identify = false;
    }
  }
  // Runs when neither the cache nor a Play choice settled the ROM. The expected digest is passed
  // only when the identity decoded, and the given path is the command-line ROM, else the found
  // candidate, else none.
  if (identify) {
    char hex[65];
    if (g_host.identity_available) snprintf(hex, sizeof hex, "%s", d->rom_sha256);
    RomIdContext ctx{g_host.identity_available ? hex : nullptr, g_host.variants, g_host.variant_count,
                     d->display_name, d->rom_hint && *d->rom_hint ? d->rom_hint : kRomDefaultHint};
    const char* given = g_options.rom_path.given ? g_options.rom_path.text : (*candidate ? candidate : nullptr);
    // A failed selection ends with rom_no_rom_exit's own code.
    if (!rom_select_and_verify(given, ctx, chosen, sizeof chosen)) {
      return rom_no_rom_exit(g_host.program_path, d->display_name);
    }
  }

  // 20: the running ROM's absolute path.
  rom_resolve_path(chosen, g_host.rom_path, sizeof g_host.rom_path);
  host_log("rom resolved: %s", g_host.rom_path);
  // 21: the mod plan for this ROM; a plan that cannot be played never starts.
  if (!host_mods_commit(g_host.rom_path)) return 1;

  // 22-23: environment checks and derived settings.
  const char* port = process_switches().debug_port;
  // An invalid debug port is reported and ignored; start-up continues.
  if (port && !host_debug_port_valid(port)) printf("[main] Ignoring invalid TALVOR_DEBUG_PORT='%s'\n", port);
  input_startup_slots();
  host_derive_startup_settings(d);

  // 24: SDL.
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  // SDL3's SDL_Init returns true on success; the hint set just before lets gamepads report while
  // the window is in the background.
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD)) {
    host_log("SDL_Init FAILED: %s", SDL_GetError());
    printf("Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  platform_tolerate_vanished_windows();
  host_log("SDL init ok: video=%s audio=%s", driver_or_none(SDL_GetCurrentVideoDriver()),
           driver_or_none(SDL_GetCurrentAudioDriver()));

  // 25-27: controller bindings, window size, the renderer choice.
  input_startup_keybinds();
  host_compute_window_size(d);
  video_startup_choose_presenter();

  // 28: the ROM and the console.
  std::vector<uint8_t> image;
  // The image is read up to kRomFileMax bytes; any other read status is fatal.
  if (platform_read_file(g_host.rom_path, kRomFileMax, &image) != ReadStatus::ok) host_fatal("unable to load rom");
  host_log("rom loaded: %u bytes", unsigned(image.size()));
  // The title sees the raw image, and its hooks are installed, before the console is built from
  // it.
  if (d->on_rom_loaded) d->on_rom_loaded(image.data(), uint32_t(image.size()));
  g_title_hooks = d->game_info;
  bool ok = snes_create(image.data(), image.size());
  host_log("SnesInit: %s", ok ? "ok" : "FAILED");
  if (!ok) host_fatal("unable to load rom");
  host_log("board: %s, rom %u KiB, sram %u bytes, reset vector $%04X", cart_type_name(g_cart.type),
           g_cart.rom_size / 1024, g_cart.sram_size, cart_reset_vector(&g_cart));

  // Console hooks and coverage start only once the console exists; coverage is keyed by the hex
  // SHA-256 of the same image.
  runtime_install_console_hooks();
  {
    uint8_t sha[32];
    char hex[65];
    digest_sha256(image.data(), image.size(), sha);
    digest_hex(sha, sizeof sha, hex);
    coverage_set_title_default(d->game_info->coverage_default != 0);
    coverage_console_start(hex);
  }
  msu1_configure();
  msu1_set_rom_path(g_host.rom_path);
  // A committed mod plan that cannot be applied to the image is fatal.
  if (!host_mods_apply_committed_plan(image.data(), image.size())) host_fatal("unable to load rom");

  // 29-31: frame blending, the window, the presenter.
  video_startup_frame_blending();
  // Window and presenter failures return 1 without orderly_exit, unlike later failures.
  if (!video_startup_window()) return 1;
  if (!video_startup_presenter()) return 1;
  // 32-33: the audio lock, the title's audio player, the audio output.
  if (!audio_lock_init()) host_fatal("No mutex");
  if (d->create_audio_player) {
    if (AudioPlayer* player = d->create_audio_player()) {
      if (player->reset) player->reset(player, 0);
      host_log("SPC player initialized");
    }
  }
  if (!audio_startup()) return 1;
  // 34-35: presentation geometry, saves folder, gamepads.
  video_startup_geometry();
  // Battery RAM is loaded only after the saves folder is chosen, so a per-ROM folder, when one was
  // made, is the one read.
  platform_make_dir("saves");
  choose_saves_folder(d, image);
  load_battery_ram();
  input_startup_gamepads();
  // 38-40: the input script, the loop's preparation, the loop.
  host_link_services();
  host_link_states();
  host_link_diagnostics(g_options);
  host_link_launcher();
  g_loop_diag.poll_crash_test = report_poll_crash_test;
  host_link_rewind();
  host_startup_states(g_config.s.autosave != 0,
                      g_options.resume_state_path.given ? g_options.resume_state_path.text : nullptr);
  loop_startup_script(g_options);
  loop_startup_prepare();
  const LoopResult* result = loop_startup_run();
  // The timeout is recorded so orderly_exit returns 3.
  if (result && result->script_timed_out) g_startup.script_timed_out = true;
  // Saves and teardown run before any restart, so host_restart is reached with SDL already quit; a
  // failed restart returns 1.
  int code = orderly_exit(d, true);
  if (result && result->restart &&
      !host_restart(g_options, result->restart_with_launcher, result->resume_state, result->restart_rom))
    return 1;
  return code;
}
