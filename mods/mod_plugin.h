#pragma once
// What a trusted plugin sees when the committed plan activates it. Plugins
// are native code: compiled into the executable and registered by id before
// the mod runtime starts, or a shared library in the package's "plugins"
// folder named after the plugin id that exports kModPluginEntryName. Either
// way the entry is called once per activation, after the console exists.
// Plain C types only, so a plugin library needs nothing else of ours.
#include <cstddef>
#include <cstdint>

// Returns non-zero when it consumed the CPU's write to an APU port; the write
// then does not reach the audio unit.
typedef int (*ModApuWriteFilter)(uint16_t address, uint8_t value);
typedef void (*ModFrameTick)(void);
typedef void (*ModPluginReset)(void);

struct ModPluginApi {
  uint32_t size;  // sizeof(ModPluginApi) of the runtime that filled it
  const char* plugin_id;
  const char* package_id;
  const char* feature_id;
  const char* package_folder;
  // The feature option's committed value, else its default; null for an
  // option the feature does not declare.
  const char* (*option_value)(const struct ModPluginApi* api, const char* option_id);
  // Each returns 0 when its list is full.
  int (*add_apu_write_filter)(ModApuWriteFilter filter);
  int (*add_frame_tick)(ModFrameTick tick);
  // Called at every later activation, before any plugin is activated again,
  // so a plugin can undo what its last activation did.
  int (*add_reset)(ModPluginReset reset);
  // Battery RAM for cartridges that declare too little or none.
  void (*set_synthetic_sram_size)(uint32_t bytes);
};

typedef void (*ModPluginActivate)(const ModPluginApi* api);

#define TALVOR_MOD_PLUGIN_ENTRY talvor_mod_plugin_activate
constexpr const char* kModPluginEntryName = "talvor_mod_plugin_activate";
constexpr const char* kModPluginFolder = "plugins";

// Capacities of the runtime's lists.
constexpr int kModPluginRegistryMax = 32;
constexpr int kModApuFiltersMax = 16;
constexpr int kModFrameTicksMax = 16;
constexpr int kModPluginResetsMax = 32;

// Registers a plugin compiled into the executable (before the runtime is
// initialised, e.g. from a static initialiser). False, with a line on the
// error stream, when the id is taken or the registry is full.
bool mod_register_trusted_plugin(const char* plugin_id, ModPluginActivate activate);
