// The runtime record, initialisation and the catalog scan, with the package
// the engine owns itself (coverage capture).
#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/mount_point.h"

namespace fs = std::filesystem;

// Zero-initialised, so every hook starts null and each caller checks its hook before calling.
ModCoverageLink g_mod_coverage = {};

namespace {

// Fixed-capacity store for ROM rows; generation grows on every set so a reader holding an old
// count can tell the table changed.
struct RomRows {
  ModRomRow rows[kModRomRowsMax];
  std::string text[kModRomRowsMax][5];  // the rows point into these copies
  int count = 0;
  uint64_t generation = 0;
};
RomRows g_rom_rows;

// Exactly 64 lowercase hex digits; an uppercase digest is rejected.
bool is_lower_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Built in code rather than read from disk, and it targets whatever game and ROM digest the
// runtime currently holds.
CatalogVersion engine_package(const ModRuntime& rt) {
  CatalogVersion v;
  PackageManifest& m = v.manifest;
  m.format_version = 1;
  m.id = kEnginePackageId;
  m.version = "1.0.0";
  m.name = "Developer diagnostics";
  m.author = "talvor";
  m.description = "Local diagnostics shared by every SNES game.";
  m.targets.push_back({rt.game_id, rt.rom_sha256});
  ManifestFeature f;
  f.id = kEngineFeatureId;
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  m.features.push_back(f);
  return v;
}

// A regular file itself, not a link to one nor one mounted over the name.
bool plain_file(const fs::path& p) {
  std::error_code ec;
  fs::file_status s = fs::symlink_status(p, ec);
  return !ec && fs::is_regular_file(s) && !platform_is_mount_point(p.string().c_str());
}

}  // namespace

ModRuntime& mod_runtime() {
  // Function-local static: one runtime for the process, built on first use.
  static ModRuntime rt;
  return rt;
}

std::string mod_packages_folder(const ModRuntime& rt) { return (fs::path(rt.mods_folder) / "packages").string(); }

bool mod_is_engine_package(const std::string& package_id) { return package_id == kEnginePackageId; }

// A saved version wins only while it is still in the catalog; otherwise the last entry in the
// version map's order is effective.
const CatalogVersion* mod_effective_version(const ModRuntime& rt, const std::string& package_id) {
  auto p = rt.catalog.find(package_id);
  if (p == rt.catalog.end() || p->second.empty()) return nullptr;
  auto s = rt.selection.packages.find(package_id);
  if (s != rt.selection.packages.end() && !s->second.version.empty()) {
    auto v = p->second.find(s->second.version);
    if (v != p->second.end()) return &v->second;
  }
  return &p->second.rbegin()->second;
}

void mod_initialize(ModRuntime& rt, const std::string& folder, const std::string& game_id,
                    const std::string& rom_sha256) {
  // Identity is stored before the check, so on a throw the runtime keeps it with ready still
  // false.
  rt = ModRuntime{};
  rt.mods_folder = folder;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  if (game_id.empty() || !is_lower_hex64(rom_sha256)) throw ModError("invalid SNES mod target identity");
  mod_scan_catalog(rt);
  std::string error;
  // Saved state is loaded after the scan and is given the catalog.
  if (!load_mod_state(rt.mods_folder, &rt.selection, &error, &rt.catalog)) throw ModError(error);
  rt.plan = mod_resolve_plan(rt);
  mod_apply_selection(rt);
  rt.ready = true;
  rt.last_error.clear();
}

// Any unreadable manifest or mismatched folder aborts the whole scan with the catalog emptied; the
// engine package is added only after a successful scan.
void mod_scan_catalog(ModRuntime& rt) {
  rt.catalog.clear();
  fs::path packages = mod_packages_folder(rt);
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) throw ModError("cannot create mods directory: " + ec.message());
  try {
    for (const fs::directory_entry& p : fs::directory_iterator(packages)) {
      // Symlinked package and version folders are skipped, so only real folders under packages
      // count.
      if (!p.is_directory() || p.is_symlink()) continue;
      for (const fs::directory_entry& v : fs::directory_iterator(p.path())) {
        if (!v.is_directory() || v.is_symlink()) continue;
        fs::path manifest_path = v.path() / "manifest.toml";
        if (!plain_file(manifest_path)) continue;
        CatalogVersion entry;
        std::string error;
        if (!read_manifest(manifest_path.string(), &entry.manifest, &error)) throw ModError(error);
        // Folder names must equal the manifest's id and version exactly, which lets remove_version
        // build the folder path from them.
        if (p.path().filename().string() != entry.manifest.id || v.path().filename().string() != entry.manifest.version)
          throw ModError("package directory does not match manifest: " + manifest_path.string());
        // The built-in package is inserted after the scan, so a disk package with its id is
        // refused rather than overwritten.
        if (mod_is_engine_package(entry.manifest.id))
          throw ModError("Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
        entry.folder = v.path().string();
        rt.catalog[entry.manifest.id][entry.manifest.version] = std::move(entry);
      }
    }
  } catch (const fs::filesystem_error& e) {
    rt.catalog.clear();
    throw ModError(std::string("cannot scan mods directory: ") + e.code().message());
  } catch (const ModError&) {
    rt.catalog.clear();
    throw;
  }
  rt.catalog[kEnginePackageId]["1.0.0"] = engine_package(rt);
}

FeatureState& mod_feature_state(ModRuntime& rt, const std::string& package_id, const std::string& feature_id) {
  // The operator[] chain creates missing package and feature entries even when the caller only
  // reads.
  return rt.selection.packages[package_id].features[feature_id];
}

bool mod_feature_enabled(ModRuntime& rt, const std::string& package_id, const ManifestFeature& feature) {
  auto p = rt.selection.packages.find(package_id);
  if (p != rt.selection.packages.end()) {
    auto f = p->second.features.find(feature.id);
    // Lookup never creates entries; without an explicit setting the manifest default applies.
    if (f != p->second.features.end() && f->second.explicitly_set) return f->second.enabled;
  }
  return feature.default_enabled;
}

void mod_set_feature_enabled(ModRuntime& rt, const std::string& package_id, const ManifestFeature& feature,
                             bool on) {
  FeatureState& state = mod_feature_state(rt, package_id, feature.id);
  state.enabled = on;
  state.explicitly_set = true;
  // Switching the engine feature also drives the capture hook when one is linked.
  if (mod_is_engine_package(package_id) && g_mod_coverage.set_capture) g_mod_coverage.set_capture(on);
  if (!on || feature.plugins.empty()) return;
  // Two features cannot drive the same plugin: the newest choice wins.
  for (auto& [pid, versions] : rt.catalog) {
    const CatalogVersion* v = mod_effective_version(rt, pid);
    if (!v) continue;
    for (const ManifestFeature& other : v->manifest.features) {
      if (pid == package_id && other.id == feature.id) continue;
      if (!mod_feature_enabled(rt, pid, other)) continue;
      bool shares = std::any_of(other.plugins.begin(), other.plugins.end(), [&](const std::string& id) {
        return std::find(feature.plugins.begin(), feature.plugins.end(), id) != feature.plugins.end();
      });
      if (!shares) continue;
      FeatureState& o = mod_feature_state(rt, pid, other.id);
      o.enabled = false;
      o.explicitly_set = true;
      if (mod_is_engine_package(pid) && g_mod_coverage.set_capture) g_mod_coverage.set_capture(false);
    }
  }
}

void mod_reresolve(ModRuntime& rt) { rt.plan = mod_resolve_plan(rt); }

const ModRomRow* mod_rom_rows(int* count, uint64_t* generation) {
  *count = g_rom_rows.count;
  *generation = g_rom_rows.generation;
  return g_rom_rows.rows;
}

void mod_set_rom_rows(const ModRomRow* rows, int count) {
  // Null rows or a count below 1 empty the table, and a count above kModRomRowsMax is cut to it; a
  // null field is stored as an empty string.
  if (!rows || count < 1) count = 0;
  if (count > kModRomRowsMax) count = kModRomRowsMax;
  for (int i = 0; i < count; i++) {
    const char* fields[5] = {rows[i].label, rows[i].sha256, rows[i].sha1, rows[i].crc32, rows[i].note};
    for (int k = 0; k < 5; k++) g_rom_rows.text[i][k] = fields[k] ? fields[k] : "";
    g_rom_rows.rows[i] = {g_rom_rows.text[i][0].c_str(), g_rom_rows.text[i][1].c_str(),
                          g_rom_rows.text[i][2].c_str(), g_rom_rows.text[i][3].c_str(),
                          g_rom_rows.text[i][4].c_str()};
  }
  g_rom_rows.count = count;
  // Bumped even when the table is cleared, so readers also see that change.
  g_rom_rows.generation++;
}
