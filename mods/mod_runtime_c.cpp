// The flat interface: each function is a guarded call into the runtime.
#include "mods/mod_runtime_c.h"

#include <cstdio>

#include "mods/mod_provider.h"

// Called by mod_guard for a ModError: the exception's text becomes the last error as it is, with a
// null text stored as an empty one.
void mod_fail(const char* text) { mod_runtime().last_error = text ? text : ""; }

void mod_report_exception(const char* name, const char* what) {
  // A null or empty exception text is reported as "unknown exception", so both the stderr line and
  // the last error always have a reason.
  const char* text = what && *what ? what : "unknown exception";
  fprintf(stderr, "mods: %s failed: %s\n", name, text);
  // The stderr line is printed first and the assignment is wrapped, so an allocation failure while
  // building the message cannot escape a flat function.
  try {
    mod_runtime().last_error = std::string("Mods are unavailable: ") + text;
  } catch (...) {
  }
}

extern "C" {

void snes_mod_runtime_set_rom_catalog_c(const ModRomRow* rows, int count) {
  mod_guard("snes_mod_runtime_set_rom_catalog_c", 0, [&] {
    mod_set_rom_rows(rows, count);
    return 0;
  });
}

int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* rom_sha256) {
  return mod_guard("snes_mod_runtime_initialize_c", 0, [&] {
    // A null folder falls back to "mods"; a null game id or ROM hash becomes an empty string.
    mod_initialize(mod_runtime(), mods_folder ? mods_folder : "mods", game_id ? game_id : "",
                   rom_sha256 ? rom_sha256 : "");
    return 1;
  });
}

const char* snes_mod_runtime_last_error_c() {
  // The pointer refers into last_error's buffer, so it stays valid only until a later call changes
  // the last error.
  return mod_guard("snes_mod_runtime_last_error_c", static_cast<const char*>(nullptr),
                   [] { return mod_runtime().last_error.c_str(); });
}

int snes_mod_runtime_commit_c(const char* rom_path) {
  return mod_guard("snes_mod_runtime_commit_c", 0, [&] {
    mod_commit(mod_runtime(), rom_path);
    return 1;
  });
}

void snes_mod_runtime_activate_plugins_c() {
  mod_guard("snes_mod_runtime_activate_plugins_c", 0, [] {
    mod_activate_plugins(mod_runtime());
    return 0;
  });
}

uint32_t snes_mod_runtime_synthetic_sram_size_c() {
  // On any failure the host sees a size of 0.
  return mod_guard("snes_mod_runtime_synthetic_sram_size_c", uint32_t(0), [] { return mod_synthetic_sram_size(); });
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  // A failure inside the filters gives 0 for this write.
  return mod_guard("snes_mod_runtime_filter_apu_write_c", 0, [&] { return mod_run_apu_filters(address, value); });
}

void snes_mod_runtime_frame_tick_c() {
  mod_guard("snes_mod_runtime_frame_tick_c", 0, [] {
    mod_run_frame_ticks();
    return 0;
  });
}

const void* snes_mod_runtime_launcher_provider_c() {
  // While the runtime is not ready the host gets null, so a launcher page cannot reach the
  // provider early.
  return mod_guard("snes_mod_runtime_launcher_provider_c", static_cast<const void*>(nullptr),
                   []() -> const void* { return mod_runtime().ready ? mod_launcher_provider() : nullptr; });
}

const char* snes_mod_runtime_msu1_pack_c() {
  // The pointer refers into the committed plan's string and stays valid only while committed is
  // unchanged.
  return mod_guard("snes_mod_runtime_msu1_pack_c", static_cast<const char*>(nullptr),
                   [] { return mod_runtime().committed.msu1_pack.c_str(); });
}

}  // extern "C"
