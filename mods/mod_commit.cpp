// Committing a plan for play, registering the package variants it brings,
// and choosing the MSU-1 pack.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "mods/mod_runtime.h"
#include "runtime/variant.h"

namespace fs = std::filesystem;

namespace {

// Truncates to `cap-1` characters and always terminates the array. Passing the text through "%s"
// keeps any '%' in it from being read as a format.
void copy_text(char* out, size_t cap, const std::string& text) { snprintf(out, cap, "%s", text.c_str()); }

// Returns the first resource matching both feature and id. Ids are only unique within a feature,
// so both must match.
const ManifestResource* feature_resource(const PackageManifest& m, const std::string& feature, const std::string& id) {
  for (const ManifestResource& r : m.resources)
    if (r.feature == feature && r.id == id) return &r;
  return nullptr;
}

const ManifestPatch* feature_patch(const PackageManifest& m, const std::string& feature, const std::string& id) {
  for (const ManifestPatch& p : m.patches)
    if (p.feature == feature && p.id == id) return &p;
  return nullptr;
}

// The first enabled MSU-1 pack resource; each one found must check out.
std::string choose_msu1_pack(ModRuntime& rt) {
  std::string chosen;
  bool found = false;
  // Every enabled MSU-1 resource in every package is checked, not only the first. A failing later
  // pack therefore still stops the commit with its status text. The catalog's iteration order
  // decides which pack counts as first.
  for (auto& [pid, versions] : rt.catalog) {
    const CatalogVersion* v = mod_effective_version(rt, pid);
    if (!v) continue;
    for (const ManifestFeature& f : v->manifest.features) {
      if (!mod_feature_enabled(rt, pid, f)) continue;
      for (const ManifestResource& r : v->manifest.resources) {
        if (r.feature != f.id || r.identity != kMsu1PackIdentity) continue;
        std::string path = mod_resource_path(rt, pid, f.id, r);
        ResourceStatus st = mod_check_resource(rt, r, path);
        if (!st.ok) throw ModError(st.text);
        // An optional pack that is not selected passes with an empty path, and that empty path can
        // be the one chosen.
        if (!found) chosen = path;
        found = true;
      }
    }
  }
  return chosen;
}

// What the plugins of the plan will read as their feature's options.
void capture_options(ModRuntime& rt, ModPlan& plan) {
  // Values are stored under "package/feature", the key `mod_run_plugin_activation` looks up. A
  // value the player set wins over the option's default.
  for (const PluginActivation& a : plan.activations) {
    const CatalogVersion* v = mod_effective_version(rt, a.package_id);
    if (!v) continue;
    auto& values = plan.options[a.package_id + "/" + a.feature_id];
    const FeatureState& state = mod_feature_state(rt, a.package_id, a.feature_id);
    for (const ManifestOption& o : v->manifest.options) {
      if (o.feature != a.feature_id) continue;
      auto set = state.option_values.find(o.id);
      values[o.id] = set != state.option_values.end() ? set->second : o.default_value;
    }
  }
}

}  // namespace

void mod_apply_selection(ModRuntime& rt) {
  variant_prune_packages();
  for (auto& [pid, versions] : rt.catalog) {
    const CatalogVersion* v = mod_effective_version(rt, pid);
    if (!v) continue;
    const PackageManifest& m = v->manifest;
    // Every variant of each package with an effective version is registered, whether or not its
    // feature is enabled.
    for (const ManifestVariant& mv : m.variants) {
      TitleVariant row{};
      copy_text(row.id, sizeof row.id, mv.id);
      copy_text(row.label, sizeof row.label, mv.display_name);
      copy_text(row.module_id, sizeof row.module_id, mv.module);
      copy_text(row.title, sizeof row.title, mv.save_namespace);
      copy_text(row.group, sizeof row.group, mv.selector_group);
      row.selector_order = int32_t(mv.selector_order);
      // Without a `selector_wram` key the row gets offset 0.
      row.wram_selector = mv.selector_wram_present ? mv.selector_wram_offset : 0;
      row.wram_selector_value = mv.selector_wram_value;
      copy_text(row.package_id, sizeof row.package_id, pid);
      copy_text(row.feature_id, sizeof row.feature_id, mv.feature);
      copy_text(row.source_rom, sizeof row.source_rom, mv.source_rom);
      // The source ROM hash is copied only when the resource is found in the same feature and its
      // `sha256` passes `manifest_is_sha256`.
      if (const ManifestResource* r = feature_resource(m, mv.feature, mv.source_rom))
        if (manifest_is_sha256(r->sha256)) copy_text(row.source_sha256, sizeof row.source_sha256, r->sha256);
      if (const ManifestPatch* p = feature_patch(m, mv.feature, mv.patch)) {
        // The patch path is made absolute from the package folder, so later use does not depend on
        // the working directory.
        copy_text(row.patch_path, sizeof row.patch_path, fs::absolute(fs::path(v->folder) / p->file).string());
        if (manifest_is_sha256(p->target_sha256))
          copy_text(row.target_sha256, sizeof row.target_sha256, p->target_sha256);
      }
      // Pokes beyond the row's capacity are dropped. For example, if a variant had 10 pokes and
      // `kVariantPokes` were 8, the first 8 would be kept.
      int pokes = mv.boot_poke_count < kVariantPokes ? mv.boot_poke_count : kVariantPokes;
      for (int i = 0; i < pokes; i++) row.pokes[i] = {mv.boot_pokes[i].address, mv.boot_pokes[i].value};
      row.item_count = uint32_t(pokes);
      row.boot_entry = mv.boot_entry;
      variant_register_package(&row);
    }
  }
}

void mod_commit(ModRuntime& rt, const char* rom_path) {
  // A runtime that is not ready makes this a no-op that throws nothing.
  if (!rt.ready) return;
  if (rom_path) {
    // A given ROM must hash to the catalog's target. A null path skips this check.
    std::string sha = mod_normalized_sha256(rom_path);
    if (sha != rt.rom_sha256) throw ModError("The selected ROM does not match this mod catalog target.");
  }
  ModPlan plan = mod_resolve_plan(rt);
  // The plan is stored before its ok test, so a failing plan's diagnostics remain in `rt.plan`.
  rt.plan = plan;
  if (!plan.ok) throw ModError("Resolve the highlighted mod conflicts before Play.");
  // The pack is checked before anything is written: a plan that cannot be
  // played leaves state.toml and the running plan as they were.
  plan.msu1_pack = choose_msu1_pack(rt);
  capture_options(rt, plan);
  std::string error;
  // State is saved before the plan is committed. If saving fails, `rt.committed` and the
  // registered variants stay unchanged.
  if (!save_mod_state(rt.mods_folder, rt.selection, &error)) throw ModError(error);
  rt.committed = std::move(plan);
  mod_apply_selection(rt);
  rt.last_error.clear();
}
