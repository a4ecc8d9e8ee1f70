#pragma once
// A mod package's manifest.toml: the package, its target ROMs, features,
// options, the files a feature needs from the player, program variants and
// legacy ROM patches. Read whole, then checked whole; the first problem is
// the one reported.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ManifestTarget {
  std::string game_id;
  std::string rom_sha256;
};

struct ManifestFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;
};

struct OptionChoice {
  std::string value;
  std::string label;
};

enum class OptionType { boolean, choice, integer };

struct ManifestOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  OptionType type = OptionType::boolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<OptionChoice> choices;
};

// [[resource]] and [[external_rom]] both declare one of these.
struct ManifestResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;  // 0: any size
  bool required = true;
};

struct BootPoke {
  uint32_t address;  // 24-bit
  uint8_t value;
};

constexpr int kMaxBootPokes = 8;

struct ManifestVariant {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  int64_t selector_order = 0;
  bool selector_wram_present = false;
  uint32_t selector_wram_offset = 0;  // 17-bit work-RAM offset
  uint8_t selector_wram_value = 0;
  std::string source_rom;
  std::string patch;
  BootPoke boot_pokes[kMaxBootPokes] = {};
  int boot_poke_count = 0;
  uint32_t boot_entry = 0;  // 24-bit, 0 when absent
};

struct ManifestPatch {
  std::string feature;
  std::string id;
  std::string file;
  std::string target_sha256;
};

struct PackageManifest {
  int64_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::vector<ManifestTarget> targets;
  std::vector<ManifestFeature> features;
  std::vector<ManifestOption> options;
  std::vector<ManifestResource> resources;
  std::vector<ManifestVariant> variants;
  std::vector<ManifestPatch> patches;
};

// On false, error holds the one message; manifest may be partly filled and
// must not be used.
bool read_manifest(const std::string& path, PackageManifest* manifest, std::string* error);
// The same reader over text already in memory (archives, tests, fuzzing).
bool read_manifest_text(std::string_view text, PackageManifest* manifest, std::string* error);

// Package, feature, option, resource, variant and plugin ids and shared keys.
bool manifest_is_valid_id(std::string_view id);
bool manifest_is_sha256(std::string_view text);
bool manifest_is_sha1(std::string_view text);
bool manifest_resource_is_folder(const ManifestResource& resource);

// Whether value fits the option's type; on false error is the option's
// message (label + " must be true or false" and so on). Used for defaults
// and for values the player sets.
bool manifest_check_option_value(const ManifestOption& option, std::string_view value, std::string* error);
