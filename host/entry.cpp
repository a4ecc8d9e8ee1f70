// The runtime's program entry: validates the title descriptor, then brings up
// configuration, the ROM, the console and the host in a fixed order.
#include <SDL3/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/cmdline.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/title.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace {

char g_stdout_buffer[4096];
char g_stderr_buffer[4096];

void on_abort(int) {
  fprintf(stderr, "[crash] abort: %s\n", g_host.fatal_message[0] ? g_host.fatal_message : "(no message)");
  fflush(stderr);
  signal(SIGABRT, SIG_DFL);
  abort();
}

void install_crash_handlers() { signal(SIGABRT, on_abort); }

bool read_whole_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

int talvor_desktop_main(const TitleDescriptor* d, int argc, char** argv) {
  if (!d || !d->game_info || !d->display_name) {
    fprintf(stderr, "talvor_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  host_state_from_descriptor(d);
  env_switch_set_prefix(d->env_prefix);
  install_crash_handlers();
  setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
  setvbuf(stderr, g_stderr_buffer, _IOFBF, sizeof g_stderr_buffer);
  host_log("host_report: %s %s", d->display_name, d->version ? d->version : "dev");

  g_host.program_path = argc >= 1 ? argv[0] : nullptr;
  static LaunchOptions opts;
  if (!cmdline_parse(&argc, argv, &opts)) return 2;
  if (opts.help) {
    cmdline_print_usage(g_host.program_path);
    return 0;
  }
  if (!cmdline_check_unknown(argc, argv)) return 2;
  if (!opts.rom_path.given) {
    // ROM selection without a command-line path (candidates, launcher, file
    // picker) is not wired into the entry yet.
    cmdline_print_usage(g_host.program_path);
    return 1;
  }
  snprintf(g_host.rom_path, sizeof g_host.rom_path, "%s", opts.rom_path.text);
  host_log("rom resolved: %s", g_host.rom_path);

  int players = d->players;
  g_host.ports = players < 2 ? 2 : players > 8 ? 8 : players;

  std::vector<uint8_t> image;
  if (!read_whole_file(g_host.rom_path, &image)) host_fatal("unable to load rom");
  host_log("rom loaded: %u bytes", unsigned(image.size()));
  if (d->on_rom_loaded) d->on_rom_loaded(image.data(), uint32_t(image.size()));
  g_title_hooks = d->game_info;
  bool ok = snes_create(image.data(), image.size());
  host_log("SnesInit: %s", ok ? "ok" : "FAILED");
  if (!ok) host_fatal("unable to load rom");
  host_log("board: %s, rom %u KiB, sram %u bytes, reset vector $%04X", cart_type_name(g_cart.type),
           g_cart.rom_size / 1024, g_cart.sram_size, cart_reset_vector(&g_cart));
  return 0;
}
