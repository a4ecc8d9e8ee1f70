#pragma once
// The mod runtime's flat interface for the host shell and the console core.
// Every function catches whatever goes wrong inside, prints
// "mods: <function> failed: <why>" and keeps the text as the last error;
// 1 means success, 0 failure.
#include <cstdint>

#include "mods/mod_runtime.h"

extern "C" {
// Known dumps for naming a wrong ROM. Copied; a count below 1 means none.
void snes_mod_runtime_set_rom_catalog_c(const ModRomRow* rows, int count);
// folder null: "mods"; rom_sha256 null: empty (which fails the identity check).
int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* rom_sha256);
const char* snes_mod_runtime_last_error_c();
// rom_path null: no ROM check.
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
uint32_t snes_mod_runtime_synthetic_sram_size_c();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
void snes_mod_runtime_frame_tick_c();
// The launcher provider table (mods/mod_provider.h), or null before a
// successful initialisation.
const void* snes_mod_runtime_launcher_provider_c();
// The MSU-1 pack the committed plan chose: the resource's file or folder, or
// "" when no enabled feature brings one (MSU-1 is then off for the game).
const char* snes_mod_runtime_msu1_pack_c();
}

// Used by the flat functions and the provider: runs body. A ModError is an
// ordinary failure: its text becomes the last error. Anything else is
// unexpected: it is reported under name and the last error says mods are
// unavailable. Either way fallback is returned.
void mod_fail(const char* text);
void mod_report_exception(const char* name, const char* what);

template <typename T, typename F>
T mod_guard(const char* name, T fallback, F&& body) {
  try {
    return body();
  } catch (const ModError& e) {
    mod_fail(e.what());
  } catch (const std::exception& e) {
    mod_report_exception(name, e.what());
  } catch (...) {
    mod_report_exception(name, nullptr);
  }
  return fallback;
}
