#pragma once
// The host's side of the mod runtime: start-up (known dumps, the packages
// folder, initialisation), the commit for the chosen ROM, the plugins once
// the console exists, and the console sockets the runtime fills (APU-port
// write filter, frame tick).
#include <cstddef>
#include <cstdint>

struct LaunchOptions;
struct TitleDescriptor;
struct LauncherConfig;

constexpr const char* kModsFolderName = "mods/preloaded";

// Start-up steps 15-16: hands the known dumps over, then initialises the
// runtime in the packages folder when the title names a mod game id.
// True when mods are active.
bool host_mods_startup(const TitleDescriptor* d, const LaunchOptions& options);
bool host_mods_active();
// The folder the runtime was started in, e.g. ".../mods/preloaded".
const char* host_mods_folder();

// Commits the working selection for the ROM that will run. False (after
// "mods: plan rejected: ...") when the plan cannot be played.
bool host_mods_commit(const char* rom_path);

// After the console exists: plugins, the console's sockets, and what the
// committed plan decided for the host (the MSU-1 pack). A plugin that asks
// for more battery RAM than the cartridge got has the console built again
// from image; false when that fails.
bool host_mods_apply_committed_plan(const uint8_t* image, size_t size);

// The provider table a launcher page uses, or null without mods.
const void* host_mods_provider(const TitleDescriptor* d);
