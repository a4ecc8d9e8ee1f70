#include "host/mod_links.h"

#include <cstdio>
#include <cstring>

#include "host/config/cmdline.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/loop/loop_hooks.h"
#include "host/rom/rom_identify.h"
#include "host/title.h"
#include "mods/mod_runtime_c.h"
#include "platform/paths.h"
#include "runtime/coverage.h"
#include "runtime/frame_driver.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_sram.h"
#include "snes/cpu_bus.h"
#include "snes/msu1/msu1.h"
#include "snes/snes.h"

namespace {

bool g_active = false;
char g_folder[kPlatformPathMax + 32] = "";
char g_state_path[kPlatformPathMax + 48] = "";

const char* mod_state_path() { return g_active ? g_state_path : nullptr; }

// A ROM the player chose for a resource that is not the supported dump:
// what it is instead, in the launcher's short words.
void name_wrong_rom(const char* path, const ModRomRow* rows, int count, char* out, size_t cap) {
  static RomVariant variants[kModRomRowsMax];
  int n = count < kModRomRowsMax ? count : kModRomRowsMax;
  for (int i = 0; i < n; i++) variants[i] = {rows[i].label, rows[i].sha256, rows[i].sha1, rows[i].crc32, rows[i].note};
  const TitleDescriptor* d = g_host.descriptor;
  RomIdContext ctx{d && d->rom_sha256 && *d->rom_sha256 ? d->rom_sha256 : nullptr, variants, n,
                   d ? d->display_name : nullptr, nullptr};
  static RomIdResult result;
  rom_identify_file(path, ctx, false, &result);
  snprintf(out, cap, "%s", result.code == kRomAccepted ? "" : result.message);
}

void mod_frame_tick() { snes_mod_runtime_frame_tick_c(); }

// The plan names the pack by its data file ("<base>.msu"); the MSU-1 unit
// takes the base.
void publish_msu1_pack() {
  const char* pack = snes_mod_runtime_msu1_pack_c();
  static char base[kMsu1BaseMax + 1];
  snprintf(base, sizeof base, "%s", pack ? pack : "");
  size_t n = strlen(base);
  if (n > 4 && strcmp(base + n - 4, ".msu") == 0) base[n - 4] = 0;
  msu1_set_pack(base);
}

}  // namespace

bool host_mods_startup(const TitleDescriptor* d, const LaunchOptions& options) {
  static ModRomRow rows[kModRomRowsMax];
  int n = g_host.variant_count < kModRomRowsMax ? g_host.variant_count : kModRomRowsMax;
  for (int i = 0; i < n; i++) {
    const RomVariant& v = g_host.variants[i];
    rows[i] = {v.label, v.sha256, v.sha1, v.crc32, v.note};
  }
  snes_mod_runtime_set_rom_catalog_c(rows, n);
  g_mod_coverage = {coverage_set_mod, coverage_enabled, coverage_source_label, coverage_mod_exposed};
  mod_runtime_set_rom_namer(name_wrong_rom);
  if (!d->mod_game_id || !*d->mod_game_id) return false;

  if (options.config_path.given) {
    snprintf(g_folder, sizeof g_folder, "%s", kModsFolderName);
  } else {
    char exe_dir[kPlatformPathMax + 1];
    platform_executable_folder(exe_dir, sizeof exe_dir);
    // Only known as a relative path: no folder can be named for it.
    if (strcmp(exe_dir, "./") == 0) return false;
    snprintf(g_folder, sizeof g_folder, "%s%s", exe_dir, kModsFolderName);
  }
  if (!snes_mod_runtime_initialize_c(g_folder, d->mod_game_id, d->rom_sha256 ? d->rom_sha256 : "")) {
    const char* why = snes_mod_runtime_last_error_c();
    printf("mods: unavailable: %s\n", why ? why : "");
    return false;
  }
  snprintf(g_state_path, sizeof g_state_path, "%s/state.toml", g_folder);
  g_active = true;
  g_loop_launcher.mod_state_path = mod_state_path;
  host_log("mods: ready in %s", g_folder);
  return true;
}

bool host_mods_active() { return g_active; }
const char* host_mods_folder() { return g_folder; }

bool host_mods_commit(const char* rom_path) {
  if (!g_active) return true;
  if (snes_mod_runtime_commit_c(rom_path)) {
    // With mods active the committed plan decides the pack: its enabled pack
    // resource, or none, which turns MSU-1 off for this game.
    publish_msu1_pack();
    return true;
  }
  const char* why = snes_mod_runtime_last_error_c();
  printf("mods: plan rejected: %s\n", why ? why : "");
  return false;
}

bool host_mods_apply_committed_plan(const uint8_t* image, size_t size) {
  if (!g_active) return true;
  g_apu_write_filter = snes_mod_runtime_filter_apu_write_c;
  apu_sync_set_frame_tick(mod_frame_tick);
  snes_mod_runtime_activate_plugins_c();
  // Plugins work on the loaded cartridge, so they activate once the console
  // exists; one that asks for more battery RAM than the cartridge got has
  // the console built again, and the loader gives that one its size.
  const uint32_t wanted = snes_mod_runtime_synthetic_sram_size_c();
  if (image && wanted > g_cart.sram_size) {
    host_log("mods: a plugin asks for %u bytes of cartridge RAM; building the console again", wanted);
    // Asked only here: before this plan's activation the size is stale.
    g_cart_sram_size_query = snes_mod_runtime_synthetic_sram_size_c;
    const bool built = snes_create(image, size);
    g_cart_sram_size_query = nullptr;
    if (!built) return false;
    runtime_install_console_hooks();
    snes_mod_runtime_activate_plugins_c();
  }
  // The MSU-1 unit takes its pack from here: the committed plan's pack, or
  // none, which turns MSU-1 off for this game.
  const char* pack = snes_mod_runtime_msu1_pack_c();
  if (pack && *pack) host_log("mods: MSU-1 pack %s", pack);
  return true;
}

const void* host_mods_provider(const TitleDescriptor* d) {
  if (d && d->launcher_provider)
    if (const void* own = d->launcher_provider()) return own;
  return g_active ? snes_mod_runtime_launcher_provider_c() : nullptr;
}
