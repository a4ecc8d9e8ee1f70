// Trusted plugins: the registry of those compiled into the executable, the
// shared libraries a package may carry, and the lists an activation fills
// (APU-port write filters, frame ticks, resets, the synthetic SRAM size).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "mods/mod_runtime.h"
#include "platform/library.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

struct RegisteredPlugin {
  // Room for a 96-character id plus the terminator. A longer id is truncated by `snprintf` at
  // registration.
  char id[97];
  ModPluginActivate activate;
};
RegisteredPlugin g_registry[kModPluginRegistryMax];
int g_registry_count = 0;

ModApuWriteFilter g_filters[kModApuFiltersMax];
int g_filter_count = 0;
ModFrameTick g_ticks[kModFrameTicksMax];
int g_tick_count = 0;
ModPluginReset g_resets[kModPluginResetsMax];
int g_reset_count = 0;
uint32_t g_synthetic_sram = 0;

// Libraries stay loaded for the life of the process: their callbacks may sit
// in the lists, and unloading code that a list still points to would crash.
std::map<std::string, PlatformLibrary*> g_libraries;

// Adds a callback at most once. A null item or a full list returns 0. A pointer already present
// returns 1 without a second entry.
template <typename T, int N>
int push(T (&list)[N], int& count, T item) {
  if (!item) return 0;
  for (int i = 0; i < count; i++)
    if (list[i] == item) return 1;
  if (count >= N) return 0;
  list[count++] = item;
  return 1;
}

int add_filter(ModApuWriteFilter f) { return push(g_filters, g_filter_count, f); }
int add_tick(ModFrameTick t) { return push(g_ticks, g_tick_count, t); }
int add_reset(ModPluginReset r) { return push(g_resets, g_reset_count, r); }
void set_sram(uint32_t bytes) { g_synthetic_sram = bytes; }

// `api` must stay the first member, because `option_value` casts the api pointer it is given back
// to this struct to reach the options.
struct ApiWithPlan {
  ModPluginApi api;
  const std::map<std::string, std::string>* options;
};

// Returns null when the feature has no captured options, when the id is null, or when the option
// is not in the map.
const char* option_value(const ModPluginApi* api, const char* option_id) {
  const ApiWithPlan* self = reinterpret_cast<const ApiWithPlan*>(api);
  if (!self->options || !option_id) return nullptr;
  auto hit = self->options->find(option_id);
  return hit == self->options->end() ? nullptr : hit->second.c_str();
}

// A plain prefix match would accept a sibling such as "/packs2" for "/packs". So the character
// after the prefix must be a separator, and the folder itself does not count as inside.
bool inside(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return platform_is_path_separator(path[folder.size()]);
}

}  // namespace

bool mod_register_trusted_plugin(const char* plugin_id, ModPluginActivate activate) {
  // Ids must pass the same check as manifest ids, so packages can name them.
  if (!plugin_id || !manifest_is_valid_id(plugin_id) || !activate) {
    fprintf(stderr, "mods: trusted plugin '%s' refused: invalid id or entry\n", plugin_id ? plugin_id : "(null)");
    return false;
  }
  if (mod_find_trusted_plugin(plugin_id)) {
    fprintf(stderr, "mods: trusted plugin '%s' is registered twice; the second is ignored\n", plugin_id);
    return false;
  }
  if (g_registry_count >= kModPluginRegistryMax) {
    fprintf(stderr, "mods: trusted plugin registry full (%d); '%s' dropped\n", kModPluginRegistryMax, plugin_id);
    return false;
  }
  RegisteredPlugin& r = g_registry[g_registry_count++];
  snprintf(r.id, sizeof r.id, "%s", plugin_id);
  r.activate = activate;
  return true;
}

ModPluginActivate mod_find_trusted_plugin(const std::string& plugin_id) {
  for (int i = 0; i < g_registry_count; i++)
    if (plugin_id == g_registry[i].id) return g_registry[i].activate;
  return nullptr;
}

std::string mod_plugin_library(const ModRuntime& rt, const std::string& package_folder,
                               const std::string& plugin_id, std::string* reason) {
  // The expected file is `<package>/plugins/<plugin id><suffix>`. A missing file gives an empty
  // path and no reason, and `mod_resolve_plan` then supplies its own message.
  fs::path file = fs::path(package_folder) / kModPluginFolder / (plugin_id + platform_library_suffix());
  std::error_code ec;
  // Using `symlink_status` means a dangling link still counts as present and goes on to the
  // real-path checks.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  // A link or a ".." may point anywhere; only a file that really lies in
  // the packages folder is ever loaded.
  char real_file[kPlatformPathMax + 1], real_root[kPlatformPathMax + 1];
  // Both paths are resolved to real paths before comparing, so links and ".." in either one cannot
  // move the file out of the root.
  if (!platform_real_path(file.string().c_str(), real_file, sizeof real_file) ||
      !platform_real_path(mod_packages_folder(rt).c_str(), real_root, sizeof real_root) ||
      !inside(real_file, real_root) || !fs::is_regular_file(real_file, ec)) {
    *reason = "The plugin library lies outside the packages folder.";
    return {};
  }
  return real_file;
}

void mod_plugin_lists_reset() {
  g_filter_count = 0;
  g_tick_count = 0;
  g_synthetic_sram = 0;
}

// A library is opened once per path and kept in `g_libraries`. A failed open is erased, so a later
// activation tries again instead of finding a null entry.
void mod_run_plugin_activation(ModRuntime& rt, const PluginActivation& a) {
  ModPluginActivate activate = a.activate;
  if (!activate) {
    PlatformLibrary*& lib = g_libraries[a.library_path];
    if (!lib) {
      char error[512] = "";
      lib = platform_library_open(a.library_path.c_str(), error, sizeof error);
      if (!lib) {
        g_libraries.erase(a.library_path);
        throw ModError("cannot load plugin '" + a.plugin_id + "': " + error);
      }
    }
    activate = reinterpret_cast<ModPluginActivate>(platform_library_symbol(lib, kModPluginEntryName));
    if (!activate) throw ModError("plugin '" + a.plugin_id + "' has no entry " + kModPluginEntryName);
  }
  const CatalogVersion* v = mod_effective_version(rt, a.package_id);
  // Options are found under the same "package/feature" key that `capture_options` filled in the
  // committed plan.
  auto values = rt.committed.options.find(a.package_id + "/" + a.feature_id);
  ApiWithPlan api{};
  api.api.size = sizeof(ModPluginApi);
  api.api.plugin_id = a.plugin_id.c_str();
  api.api.package_id = a.package_id.c_str();
  api.api.feature_id = a.feature_id.c_str();
  // Without an effective version the folder is passed as an empty string, never null.
  api.api.package_folder = v ? v->folder.c_str() : "";
  api.api.option_value = option_value;
  api.api.add_apu_write_filter = add_filter;
  api.api.add_frame_tick = add_tick;
  api.api.add_reset = add_reset;
  api.api.set_synthetic_sram_size = set_sram;
  api.options = values == rt.committed.options.end() ? nullptr : &values->second;
  // The api struct lives on this stack frame, so it is valid only for the duration of the call.
  activate(&api.api);
}

void mod_activate_plugins(ModRuntime& rt) {
  if (!rt.ready) return;
  // Filters, ticks and the SRAM size are cleared, so only the plugins activated below fill them.
  mod_plugin_lists_reset();
  // Resets registered so far undo the previous activation; the list is then
  // rebuilt by the plugins activated now.
  ModPluginReset resets[kModPluginResetsMax];
  // The old resets are copied and the list is emptied before any of them runs. The activations
  // below then register into the emptied list.
  int reset_count = g_reset_count;
  memcpy(resets, g_resets, sizeof resets);
  g_reset_count = 0;
  // Resets run in registration order, all before the first plugin is activated again.
  for (int i = 0; i < reset_count; i++) resets[i]();
  for (const PluginActivation& a : rt.committed.activations) mod_run_plugin_activation(rt, a);
}

uint32_t mod_synthetic_sram_size() { return g_synthetic_sram; }

void mod_run_frame_ticks() {
  for (int i = 0; i < g_tick_count; i++) g_ticks[i]();
}

// The first filter that returns non-zero consumes the write, and later filters do not see it.
int mod_run_apu_filters(uint16_t address, uint8_t value) {
  for (int i = 0; i < g_filter_count; i++)
    if (g_filters[i](address, value)) return 1;
  return 0;
}
