// Resolving the working selection into a plan: every enabled feature must
// target this game's ROM, have its required files, and own its plugins
// alone. Also the resource checks the plan and the launcher show.
#include <filesystem>
#include <map>
#include <system_error>

#include "mods/archive.h"
#include "mods/mod_runtime.h"
#include "platform/hash.h"
#include "platform/mount_point.h"

namespace fs = std::filesystem;

namespace {

// Files larger than this (64 MiB) are refused before they are read for hashing.
constexpr uint64_t kRomHashMaxBytes = 67108864;

// Set by `mod_runtime_set_rom_namer`. While it is null, a wrong ROM gets no name.
ModRomNamer g_rom_namer = nullptr;

// Hashes are cached by path and reused while both size and modification time match, so a changed
// file is hashed again.
struct HashCacheEntry {
  uint64_t size;
  fs::file_time_type modified;
  std::string sha256;
};
std::map<std::string, HashCacheEntry> g_hash_cache;

// Names are also cached by path, together with the generation from `mod_rom_rows`. A new
// generation invalidates every entry.
struct NameCacheEntry {
  uint64_t generation;
  uint64_t size;
  fs::file_time_type modified;
  std::string text;
};
std::map<std::string, NameCacheEntry> g_name_cache;

// Any diagnostic marks the whole plan as not ok. The `other_` fields name the feature on the other
// side of a conflict.
void add(ModPlan& plan, const std::string& package, const std::string& feature, const std::string& key,
         const std::string& message, const std::string& other_package = {}, const std::string& other_feature = {}) {
  plan.ok = false;
  plan.diagnostics.push_back({package, feature, other_package, other_feature, key, message});
}

// A single target entry must match both the game id and the ROM hash.
bool targets_this_rom(const ModRuntime& rt, const PackageManifest& m) {
  for (const ManifestTarget& t : m.targets)
    if (t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256) return true;
  return false;
}

struct Claim {
  std::string package_id, feature_id;
  ModPluginActivate activate;
  std::string library;
};

}  // namespace

void mod_runtime_set_rom_namer(ModRomNamer namer) {
  g_rom_namer = namer;
  // Names cached for the previous namer are dropped.
  g_name_cache.clear();
}

std::string mod_normalized_sha256(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_archive_file(path, &bytes, &error)) throw ModError(error);
  // When the size leaves exactly 512 bytes over whole 32768-byte blocks, the first 512 bytes are
  // left out of the hash. For example, 1049088 = 32×32768 + 512 skips 512 bytes, while 1048576
  // skips none.
  size_t skip = bytes.size() >= 512 && bytes.size() % 32768 == 512 ? 512 : 0;
  uint8_t digest[32];
  if (!platform_sha256(bytes.data() + skip, bytes.size() - skip, digest)) throw ModError("cannot hash " + path);
  static const char kHex[] = "0123456789abcdef";
  // Produces lowercase hex, two characters per byte, high nibble first: byte 0xA5 gives "a5".
  std::string hex(64, '0');
  for (int i = 0; i < 32; i++) {
    hex[i * 2] = kHex[digest[i] >> 4];
    hex[i * 2 + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

std::string mod_name_wrong_rom(const std::string& path) {
  if (!g_rom_namer) return {};
  int count = 0;
  uint64_t generation = 0;
  const ModRomRow* rows = mod_rom_rows(&count, &generation);
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  fs::file_time_type modified = fs::last_write_time(path, ec);
  auto hit = g_name_cache.find(path);
  if (hit != g_name_cache.end() && hit->second.generation == generation && hit->second.size == size &&
      hit->second.modified == modified)
    return hit->second.text;
  // An untouched buffer yields an empty name, which callers treat as having no name.
  char text[512] = "";
  g_rom_namer(path.c_str(), rows, count, text, sizeof text);
  g_name_cache[path] = {generation, size, modified, text};
  return text;
}

std::string mod_resource_path(ModRuntime& rt, const std::string& package_id, const std::string& feature_id,
                              const ManifestResource& resource) {
  // A shared resource is one file used across packages. A path stored under its key wins.
  // Otherwise the first selected path under the same key in any package is adopted and stored, so
  // later lookups hit the map. When no package has a path, the result is empty and nothing is
  // stored.
  if (!resource.shared_key.empty()) {
    auto stored = rt.selection.shared_resources.find(resource.shared_key);
    if (stored != rt.selection.shared_resources.end()) return stored->second;
    // Another package may already know where the shared file lies.
    for (auto& [pid, versions] : rt.catalog) {
      const CatalogVersion* v = mod_effective_version(rt, pid);
      if (!v) continue;
      for (const ManifestResource& r : v->manifest.resources) {
        if (r.shared_key != resource.shared_key) continue;
        auto p = rt.selection.packages.find(pid);
        if (p == rt.selection.packages.end()) continue;
        auto f = p->second.features.find(r.feature);
        if (f == p->second.features.end()) continue;
        auto path = f->second.resource_paths.find(r.id);
        if (path == f->second.resource_paths.end() || path->second.empty()) continue;
        rt.selection.shared_resources[resource.shared_key] = path->second;
        return path->second;
      }
    }
    return {};
  }
  // Otherwise the path is the one selected for this package, feature and resource id. A missing
  // level at any point gives an empty path.
  auto p = rt.selection.packages.find(package_id);
  if (p == rt.selection.packages.end()) return {};
  auto f = p->second.features.find(feature_id);
  if (f == p->second.features.end()) return {};
  auto path = f->second.resource_paths.find(resource.id);
  return path == f->second.resource_paths.end() ? std::string() : path->second;
}

ResourceStatus mod_check_resource(ModRuntime&, const ManifestResource& resource, const std::string& path) {
  bool folder = manifest_resource_is_folder(resource);
  // An empty path fails only a required resource.
  if (path.empty()) {
    if (resource.required) return {false, folder ? "Required: select a folder" : "Required: select a file"};
    return {true, "Not selected"};
  }
  std::error_code ec;
  // `symlink_status` does not follow links, so a link is neither a regular file nor a directory
  // here and fails.
  fs::file_status s = fs::symlink_status(path, ec);
  if (folder) {
    // A folder mounted from elsewhere is not the player's folder: it could
    // be swapped for another volume under the same name.
    if (ec || !fs::is_directory(s) || platform_is_mount_point(path.c_str())) return {false, "Folder not found"};
  } else if (ec || !fs::is_regular_file(s)) {
    return {false, "File not found"};
  }
  // A declared size is always positive, so 0 means no size was declared.
  if (!folder && resource.size > 0) {
    uint64_t size = fs::file_size(path, ec);
    if (ec || size != uint64_t(resource.size)) return {false, "File size does not match"};
  }
  if (!folder && !resource.normalized_sha256.empty()) {
    uint64_t size = fs::file_size(path, ec);
    if (ec || size > kRomHashMaxBytes) return {false, "ROM size is invalid"};
    fs::file_time_type modified = fs::last_write_time(path, ec);
    std::string sha;
    auto hit = g_hash_cache.find(path);
    if (hit != g_hash_cache.end() && hit->second.size == size && hit->second.modified == modified) {
      sha = hit->second.sha256;
    } else {
      try {
        sha = mod_normalized_sha256(path);
      } catch (const ModError&) {
        return {false, "Cannot read ROM"};
      }
      g_hash_cache[path] = {size, modified, sha};
    }
    // A verified hash and the cache both let repeated checks of an unchanged file skip rereading
    // it.
    if (sha == resource.normalized_sha256) return {true, "ROM verified"};
    // A mismatch asks the namer to identify the file. Its text replaces the generic message when
    // it is not empty.
    std::string named = mod_name_wrong_rom(path);
    return {false, named.empty() ? "Wrong ROM: select the original supported version" : named};
  }
  // Without a normalized SHA-256, a file passes on existence and size alone. A SHA-1 identity only
  // changes the text shown.
  return {true, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch"};
}

ModPlan mod_resolve_plan(ModRuntime& rt) {
  ModPlan plan;
  std::map<std::string, Claim> claims;
  for (auto& [pid, versions] : rt.catalog) {
    const CatalogVersion* v = mod_effective_version(rt, pid);
    if (!v) continue;
    const PackageManifest& m = v->manifest;
    // `operator[]` creates selection entries for packages and features not yet present, so
    // resolving fills the working selection with defaults.
    PackageState& ps = rt.selection.packages[pid];
    if (ps.version.empty()) ps.version = m.version;
    for (const ManifestFeature& f : m.features) {
      FeatureState& fs_ = ps.features[f.id];
      // A feature the player never set follows its manifest default on every resolve.
      if (!fs_.explicitly_set) fs_.enabled = f.default_enabled;
      // For an engine package, the stored choice goes to the coverage hook, and the hook's answer
      // replaces it. With no capturing hook the feature is off.
      if (mod_is_engine_package(pid)) {
        if (g_mod_coverage.set_capture) g_mod_coverage.set_capture(fs_.enabled);
        fs_.enabled = g_mod_coverage.capturing ? g_mod_coverage.capturing() : false;
      }
      if (!fs_.enabled) continue;
      // Missing-resource and plugin checks are skipped for a feature whose package does not target
      // this ROM.
      if (!targets_this_rom(rt, m)) {
        add(plan, pid, f.id, "target:" + rt.game_id, "This feature does not support the selected stock ROM.");
        continue;
      }
      for (const ManifestResource& r : m.resources) {
        if (r.feature != f.id || !r.required) continue;
        ResourceStatus st = mod_check_resource(rt, r, mod_resource_path(rt, pid, f.id, r));
        if (!st.ok) add(plan, pid, f.id, "resource:" + r.id, st.text);
      }
      // A plugin compiled into the executable is preferred. The package's library is looked for
      // only when no compiled-in plugin is registered under the id.
      for (const std::string& plugin : f.plugins) {
        ModPluginActivate activate = mod_find_trusted_plugin(plugin);
        std::string library, reason;
        if (!activate) library = mod_plugin_library(rt, v->folder, plugin, &reason);
        if (!activate && library.empty()) {
          add(plan, pid, f.id, "plugin:" + plugin,
              reason.empty() ? "The executable does not provide this trusted plugin." : reason);
          continue;
        }
        // The first feature to claim a plugin keeps it. Each later claimant adds a diagnostic on
        // both sides, and the plan fails.
        auto claimed = claims.find(plugin);
        if (claimed != claims.end()) {
          const Claim& c = claimed->second;
          add(plan, pid, f.id, "plugin:" + plugin, "Two enabled features claim the same trusted plugin.",
              c.package_id, c.feature_id);
          add(plan, c.package_id, c.feature_id, "plugin:" + plugin,
              "Two enabled features claim the same trusted plugin.", pid, f.id);
          continue;
        }
        claims[plugin] = {pid, f.id, activate, library};
      }
    }
  }
  // Activations follow plugin-id order (the map's order), not manifest order.
  for (auto& [plugin, c] : claims) plan.activations.push_back({plugin, c.package_id, c.feature_id, c.activate, c.library});
  return plan;
}
