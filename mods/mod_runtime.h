#pragma once
// The process-wide mod runtime: the catalog of installed package versions,
// the player's working selection, the plan resolved from it (can it be
// played, and what is wrong), the plan committed for the running game, and
// the trusted plugins that plan activates. The host reaches it through the
// flat functions of mods/mod_runtime_c.h, a launcher page through the
// provider table; both end up here. Failures inside are exceptions
// (ModError); the two interfaces turn them into a false result and the
// last-error text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/catalog.h"
#include "mods/mod_plugin.h"
#include "mods/mod_state.h"

struct ModError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kEnginePackageId = "talvor.diagnostics.coverage";
constexpr const char* kEngineFeatureId = "capture";
constexpr const char* kMsu1PackIdentity = "snes.msu1.pack";

struct PlanDiagnostic {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string key;  // "target:<game>", "resource:<id>" or "plugin:<id>"
  std::string message;
};

struct PluginActivation {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModPluginActivate activate;  // null: a library in the package folder
  std::string library_path;    // its real path, inside the packages folder
};

struct ModPlan {
  bool ok = true;
  std::vector<PlanDiagnostic> diagnostics;
  std::vector<PluginActivation> activations;  // by plugin id
  // Filled at commit: the enabled MSU-1 pack (file or folder), or empty.
  std::string msu1_pack;
  // The committed option values of each activated feature, for the plugins.
  std::map<std::string, std::map<std::string, std::string>> options;  // "pkg/feature" -> id -> value
};

// One known dump of the game, for naming a wrong ROM the player chose.
struct ModRomRow {
  const char* label;
  const char* sha256;
  const char* sha1;
  const char* crc32;
  const char* note;
};
constexpr int kModRomRowsMax = 33;

// Coverage capture lives in the runtime layer above the console; the host
// links it here. Null members: capture stays off, decided by "config".
struct ModCoverageLink {
  void (*set_capture)(bool on);
  bool (*capturing)();
  const char* (*decided_by)();  // the setting that decided the capture state
  bool (*exposed)();            // coverage-mod exposure
};
extern ModCoverageLink g_mod_coverage;

// The short text ROM identification gives for a file that is not the
// supported dump (with the runtime's ROM rows as known dumps); empty when it
// has none. Installed by the host, which owns identification.
using ModRomNamer = void (*)(const char* path, const ModRomRow* rows, int count, char* out, size_t cap);
void mod_runtime_set_rom_namer(ModRomNamer namer);

struct ModRuntime {
  std::string mods_folder;
  std::string game_id;
  std::string rom_sha256;
  ModCatalog catalog;
  ModState selection;
  ModPlan plan;
  ModPlan committed;
  std::string last_error;
  bool ready = false;
};

ModRuntime& mod_runtime();

// The folder holding the installed versions: <mods folder>/packages.
std::string mod_packages_folder(const ModRuntime& rt);
bool mod_is_engine_package(const std::string& package_id);

// The manifest that counts for a package: its selected version when that is
// installed, else the version whose text sorts last. Null for an unknown id.
const CatalogVersion* mod_effective_version(const ModRuntime& rt, const std::string& package_id);

// Throwing operations behind both interfaces.
void mod_initialize(ModRuntime& rt, const std::string& folder, const std::string& game_id,
                    const std::string& rom_sha256);
void mod_scan_catalog(ModRuntime& rt);
ModPlan mod_resolve_plan(ModRuntime& rt);
void mod_reresolve(ModRuntime& rt);  // rt.plan = resolve
std::string mod_resource_path(ModRuntime& rt, const std::string& package_id, const std::string& feature_id,
                              const ManifestResource& resource);
struct ResourceStatus {
  bool ok;
  std::string text;
};
ResourceStatus mod_check_resource(ModRuntime& rt, const ManifestResource& resource, const std::string& path);
void mod_apply_selection(ModRuntime& rt);
void mod_commit(ModRuntime& rt, const char* rom_path);
void mod_activate_plugins(ModRuntime& rt);

// The feature's state in the working selection, created on demand, and
// whether it is on (explicitly, else by the manifest's default).
FeatureState& mod_feature_state(ModRuntime& rt, const std::string& package_id, const std::string& feature_id);
bool mod_feature_enabled(ModRuntime& rt, const std::string& package_id, const ManifestFeature& feature);
// Switches a feature explicitly; switching on turns off every other enabled
// feature that claims one of its plugins.
void mod_set_feature_enabled(ModRuntime& rt, const std::string& package_id, const ManifestFeature& feature,
                             bool on);

// SHA-256 of a ROM file without a copier header (size % 32768 == 512), as
// 64 lower-case hex digits. Throws ModError with the read message.
std::string mod_normalized_sha256(const std::string& path);

// Trusted plugin registry and the lists activations fill.
ModPluginActivate mod_find_trusted_plugin(const std::string& plugin_id);
// The shared library that provides a plugin for a package folder, if one
// exists there and really lies inside the packages folder; else empty, with
// why in reason (when there is a reason to tell).
std::string mod_plugin_library(const ModRuntime& rt, const std::string& package_folder,
                               const std::string& plugin_id, std::string* reason);
void mod_plugin_lists_reset();
void mod_run_plugin_activation(ModRuntime& rt, const PluginActivation& activation);
uint32_t mod_synthetic_sram_size();
void mod_run_frame_ticks();
int mod_run_apu_filters(uint16_t address, uint8_t value);

// The ROM rows set by the host and their generation.
const ModRomRow* mod_rom_rows(int* count, uint64_t* generation);
void mod_set_rom_rows(const ModRomRow* rows, int count);
std::string mod_name_wrong_rom(const std::string& path);
