#pragma once
// The host's side of the mod runtime: start-up (known dumps, the packages
// folder, initialisation), the commit for the chosen ROM with its plugins,
// and the console sockets the runtime fills once the console exists
// (APU-port write filter, frame tick).
#include <cstddef>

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

// Commits the working selection for the ROM that will run and activates its
// plugins (the console built next takes their battery RAM size). False
// (after "mods: plan rejected: ...") when the plan cannot be played.
bool host_mods_commit(const char* rom_path);

// After the console exists: the console's sockets the plugins fill, and
// what the committed plan decided for the host (the MSU-1 pack).
void host_mods_apply_committed_plan();

// The provider table a launcher page uses, or null without mods.
const void* host_mods_provider(const TitleDescriptor* d);
