#pragma once
// The player's mod choices in state.toml: selected versions, switched
// features, option values and chosen resource paths. Read leniently (an old
// or hand-edited file never stops the game), written through a ".tmp" file
// that takes the final name, so an interrupted write leaves the old file.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "mods/catalog.h"

struct FeatureState {
  bool enabled = false;
  bool explicitly_set = false;  // otherwise the manifest's default_enabled applies
  std::map<std::string, std::string> option_values;
  std::map<std::string, std::string> resource_paths;
};

struct PackageState {
  std::string version;  // empty: the default version
  std::map<std::string, FeatureState> features;
};

struct ModState {
  std::map<std::string, std::string> shared_resources;
  std::map<std::string, PackageState> packages;
};

// A missing file is an empty state. The catalog, when given, places a
// [[resource]] block that names no feature under the first feature of the
// package's manifest that declares that resource.
bool load_mod_state(const std::string& mods_folder, ModState* state, std::string* error,
                    const ModCatalog* catalog = nullptr);
bool save_mod_state(const std::string& mods_folder, const ModState& state, std::string* error);

// The text forms behind the two (tests and fuzzing use them directly).
void parse_mod_state_text(std::string_view text, ModState* state, const ModCatalog* catalog = nullptr);
std::string format_mod_state_text(const ModState& state);
// Option ids are written unquoted; one that could not be read back that way
// (it could never be a valid option id) is left out of the file.
bool mod_state_key_is_writable(std::string_view key);

// Test seam: called after each piece of state.toml.tmp is written (bytes so
// far) and once more before the rename with written == SIZE_MAX. Returning
// false stops the save there, as a process killed at that point would.
using ModStateWriteHook = bool (*)(size_t written);
void mod_state_set_write_hook(ModStateWriteHook hook);
