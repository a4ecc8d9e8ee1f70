#pragma once
// The cartridge's battery RAM on disk: read once at start-up, written once at
// an orderly exit, published through a temporary file so that a crash never
// leaves a torn save, with the previous generation kept as "<path>.bak".
#include <cstddef>
#include <cstdint>

constexpr size_t kBatteryPathMax = 1023;
constexpr size_t kLegacyBatteryPathMax = 63;
constexpr size_t kBatteryCopyBlock = 4096;

// Reads save.srm of the run's saves folder (saves_folder.h) into the
// console's SRAM (after a one-time migration from saves/<short_name>.srm). Call after the console is built, before the
// first frame. Nothing happens for a cartridge without SRAM.
void load_battery_ram();
// Publishes the console's SRAM to save.srm of the run's saves folder. True when written, or when
// the cartridge has no SRAM.
bool save_battery_ram();

// The platform's atomic write keeping a ".bak": path.tmp is written and
// committed to the disk, the old file is kept as path.bak and the new one takes
// its place. False (with a line on stderr) when any step fails; the previous
// file is then still at path.
bool write_file_atomically(const char* path, const void* bytes, size_t length);

// The same two operations for any folder and buffer (the console's live in
// "saves"; the legacy migration only runs for exactly that folder).
void battery_load_from(const char* folder, uint8_t* sram, uint32_t size, const char* short_name);
bool battery_save_to(const char* folder, const uint8_t* sram, uint32_t size);

// Test seams. The publish hook runs when the temporary file is complete and
// before any rename; returning false abandons the publish as a killed
// process would (the temporary file stays, nothing else changes). The rename
// function replaces the platform's rename (0 on success). nullptr restores.
// Both are the platform's atomic-write seams.
using BatteryPublishHook = bool (*)(const char* tmp_path, const char* final_path);
void battery_set_publish_hook(BatteryPublishHook hook);
using BatteryRenameFn = int (*)(const char* from, const char* to);
void battery_set_rename(BatteryRenameFn fn);
