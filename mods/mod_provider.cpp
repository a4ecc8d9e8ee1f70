// The provider table's functions over the runtime's working selection.
#include "mods/mod_provider.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mods/archive.h"
#include "mods/mod_runtime_c.h"

namespace fs = std::filesystem;

namespace {

// snprintf truncates to N-1 bytes and always NUL-terminates, so a 40-character name put into a
// 32-byte field keeps its first 31 characters.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  snprintf(field, N, "%s", text.c_str());
}

// Each coverage hook is an optional function pointer; an unset hook counts as false, so with no
// hooks linked the engine package is left out of the package list.
bool coverage_exposed() { return g_mod_coverage.exposed && g_mod_coverage.exposed(); }
bool coverage_capturing() { return g_mod_coverage.capturing && g_mod_coverage.capturing(); }

// Walks the catalog in map order and keeps each package's effective version. package_count and
// package_get both rebuild this list, so an index is a position in it and can shift after a
// rescan.
std::vector<const CatalogVersion*> listed_packages(ModRuntime& rt) {
  std::vector<const CatalogVersion*> out;
  for (auto& [pid, versions] : rt.catalog) {
    if (mod_is_engine_package(pid) && !coverage_exposed() && !coverage_capturing()) continue;
    if (const CatalogVersion* v = mod_effective_version(rt, pid)) out.push_back(v);
  }
  return out;
}

struct ListedFeature {
  const CatalogVersion* package;
  const ManifestFeature* feature;
};

// Unlike listed_packages, this keeps the engine package's features and feature_get marks them
// hidden instead, so feature indices always count them. The pointers point into the catalog and
// hold only until the next scan.
std::vector<ListedFeature> listed_features(ModRuntime& rt) {
  std::vector<ListedFeature> out;
  for (auto& [pid, versions] : rt.catalog) {
    const CatalogVersion* v = mod_effective_version(rt, pid);
    if (!v) continue;
    for (const ManifestFeature& f : v->manifest.features) out.push_back({v, &f});
  }
  return out;
}

// A null feature matches any diagnostic of the package; otherwise the feature id must match too.
bool diagnosed(const ModRuntime& rt, const std::string& package, const std::string* feature) {
  for (const PlanDiagnostic& d : rt.plan.diagnostics)
    if (d.package_id == package && (!feature || d.feature_id == *feature)) return true;
  return false;
}

// Uses mod_feature_enabled, so a feature with no explicit setting counts by its manifest default.
bool any_enabled(ModRuntime& rt, const CatalogVersion& v) {
  for (const ManifestFeature& f : v.manifest.features)
    if (mod_feature_enabled(rt, v.manifest.id, f)) return true;
  return false;
}

// With a feature id, counts options naming that feature. With null, counts options whose feature
// exists in the manifest, once each even if a feature id repeats. Options for features a, a and z
// with only a declared give 2 either way.
int option_count(const PackageManifest& m, const std::string* feature) {
  int n = 0;
  for (const ManifestOption& o : m.options) {
    if (feature ? o.feature == *feature : false) n++;
    if (!feature)
      for (const ManifestFeature& f : m.features)
        if (f.id == o.feature) {
          n++;
          break;
        }
  }
  return n;
}

// Every helper below treats a null version as "nothing found", so a null package id gives empty
// results rather than an error.
const CatalogVersion* package_or_null(ModRuntime& rt, const char* package_id) {
  return package_id ? mod_effective_version(rt, package_id) : nullptr;
}

const ManifestFeature* find_feature(const CatalogVersion* v, const char* feature_id) {
  if (!v || !feature_id) return nullptr;
  for (const ManifestFeature& f : v->manifest.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

std::vector<const ManifestOption*> feature_options(const CatalogVersion* v, const char* feature_id) {
  std::vector<const ManifestOption*> out;
  if (v && feature_id)
    for (const ManifestOption& o : v->manifest.options)
      if (o.feature == feature_id) out.push_back(&o);
  return out;
}

std::vector<const ManifestResource*> feature_resources(const CatalogVersion* v, const char* feature_id) {
  std::vector<const ManifestResource*> out;
  if (v && feature_id)
    for (const ManifestResource& r : v->manifest.resources)
      if (r.feature == feature_id) out.push_back(&r);
  return out;
}

// Compares std::string with the raw ids, which must not be null; the two diagnostic entries check
// both before calling.
std::vector<const PlanDiagnostic*> feature_diagnostics(const ModRuntime& rt, const char* package_id,
                                                       const char* feature_id) {
  std::vector<const PlanDiagnostic*> out;
  for (const PlanDiagnostic& d : rt.plan.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) out.push_back(&d);
  return out;
}

// A change went through: the plan follows it and the error clears.
int changed(ModRuntime& rt) {
  mod_reresolve(rt);
  rt.last_error.clear();
  return 1;
}

// ---- the table's entries --------------------------------------------------

int package_count(void*) {
  // Each entry runs its body through mod_guard with a label and the value to return when the body
  // fails.
  return mod_guard("provider_package_count", 0, [] { return int(listed_packages(mod_runtime()).size()); });
}

int package_get(void*, int index, ModProviderPackage* out) {
  return mod_guard("provider_package_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    auto list = listed_packages(rt);
    // The list is built before the checks, so even a bad index pays for a full catalog walk.
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const PackageManifest& m = list[index]->manifest;
    // Zeroing first leaves reserved words zero and any unset text empty.
    memset(out, 0, sizeof *out);
    put(out->id, m.id);
    put(out->version, m.version);
    put(out->name, m.name);
    put(out->author, m.author);
    put(out->description, m.description);
    put(out->license, m.license);
    bool attention = diagnosed(rt, m.id, nullptr);
    bool enabled = any_enabled(rt, *list[index]);
    // A diagnostic outranks being enabled: an enabled package with one diagnostic reads "Needs
    // attention".
    put(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    out->any_feature_enabled = enabled;
    out->option_count = option_count(m, nullptr);
    // Matches remove_version, which refuses the engine package.
    out->removable = !mod_is_engine_package(m.id);
    out->needs_attention = attention;
    return 1;
  });
}

// One variadic stub fills both package-level option and choice slots and reports nothing for any
// arguments.
int no_package_options(void*, ...) { return 0; }

// Counts every installed version in the catalog, not only the effective one.
int version_count(void*, const char* package_id) {
  return mod_guard("provider_version_count", 0, [&] {
    if (!package_id) return 0;
    auto p = mod_runtime().catalog.find(package_id);
    return p == mod_runtime().catalog.end() ? 0 : int(p->second.size());
  });
}

int version_get(void*, const char* package_id, int index, ModProviderVersion* out) {
  return mod_guard("provider_version_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!package_id || !out || index < 0) return 0;
    auto p = rt.catalog.find(package_id);
    if (p == rt.catalog.end() || size_t(index) >= p->second.size()) return 0;
    // Index is a position in the version map's key order.
    auto v = std::next(p->second.begin(), index);
    const CatalogVersion* effective = mod_effective_version(rt, package_id);
    memset(out, 0, sizeof *out);
    put(out->version, v->first);
    // Address comparison: with no saved version, the last version in the map is the selected one.
    out->selected = effective == &v->second;
    // False exactly where remove_version would refuse: the effective version with an enabled
    // feature, or the engine package.
    out->removable = !(out->selected && any_enabled(rt, v->second)) && !mod_is_engine_package(package_id);
    return 1;
  });
}

int install(void*, const char* archive_path) {
  return mod_guard("provider_install", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!archive_path) return 0;
    std::string id, version, error;
    if (!install_package_archive(rt.mods_folder, archive_path, false, &id, &version, &error)) throw ModError(error);
    mod_scan_catalog(rt);
    // Selecting the installed version explicitly makes it effective even when it is not the last
    // in key order; operator[] creates the entry for a new package.
    rt.selection.packages[id].version = version;
    return changed(rt);
  });
}

int remove_version(void*, const char* package_id, const char* version) {
  return mod_guard("provider_remove", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!package_id || !version) return 0;
    if (mod_is_engine_package(package_id)) return 0;
    auto p = rt.catalog.find(package_id);
    if (p != rt.catalog.end()) {
      auto v = p->second.find(version);
      if (v != p->second.end() && mod_effective_version(rt, package_id) == &v->second && any_enabled(rt, v->second))
        throw ModError("Disable this package's features before removing it.");
    }
    // Ids and versions name folders: nothing that climbs out of packages.
    if (!manifest_is_valid_id(package_id) || !package_version_is_folder_name(version))
      throw ModError("Cannot remove package version.");
    fs::path folder = fs::path(mod_packages_folder(rt)) / package_id / version;
    std::error_code ec;
    // symlink_status means a link named like the version folder is not followed; removing nothing,
    // for example a folder already gone, counts as failure just as an error code does.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || fs::remove_all(folder, ec) == 0 || ec)
      throw ModError("Cannot remove package version.");
    fs::path package_folder = folder.parent_path();
    // The package folder goes only once its last version has; an error here is ignored.
    if (fs::is_empty(package_folder, ec)) fs::remove(package_folder, ec);
    mod_scan_catalog(rt);
    auto state = rt.selection.packages.find(package_id);
    // Clearing a saved version that named the removed folder lets mod_effective_version fall back
    // to the last remaining version.
    if (state != rt.selection.packages.end() && state->second.version == version) state->second.version.clear();
    return changed(rt);
  });
}

// Features are switched in manifest order, and enabling one disables any enabled feature sharing a
// plugin, so if features A then B share a plugin, enabling the package leaves only B on.
int enable_package(void*, const char* package_id, int on) {
  return mod_guard("provider_enable", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const CatalogVersion* v = package_or_null(rt, package_id);
    if (!v) return 0;
    PackageManifest m = v->manifest;  // switching may touch the catalog's maps
    for (const ManifestFeature& f : m.features) mod_set_feature_enabled(rt, m.id, f, on != 0);
    return changed(rt);
  });
}

int select_version(void*, const char* package_id, const char* version) {
  return mod_guard("provider_select", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!package_id || !version) return 0;
    auto p = rt.catalog.find(package_id);
    // Throws rather than returning 0, so the page gets a message for an unknown package or
    // version.
    if (p == rt.catalog.end() || !p->second.count(version)) throw ModError("Unknown package version.");
    rt.selection.packages[package_id].version = version;
    return changed(rt);
  });
}

// The body always throws, so this entry never succeeds.
int refuse_package_option(void*, ...) {
  return mod_guard("provider_set_option", 0,
                   []() -> int { throw ModError("Package-level options are not used; edit the feature."); });
}

int commit(void*, const char* rom_path) {
  return mod_guard("provider_commit", 0, [&] {
    // The ROM path goes to mod_commit unchecked; the entry returns 1 only if that call does not
    // throw.
    mod_commit(mod_runtime(), rom_path);
    return 1;
  });
}

// The pointer is into last_error's buffer and stops being valid once that string changes, for
// example when changed clears it.
const char* error_text(void*) {
  return mod_guard("provider_error", static_cast<const char*>(nullptr),
                   [] { return mod_runtime().last_error.c_str(); });
}

int feature_count(void*) {
  // Includes the engine feature even when feature_get marks it hidden.
  return mod_guard("provider_feature_count", 0, [] { return int(listed_features(mod_runtime()).size()); });
}

int feature_get(void*, int index, ModProviderFeature* out) {
  return mod_guard("provider_feature_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    auto list = listed_features(rt);
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const PackageManifest& m = list[index].package->manifest;
    const ManifestFeature& f = *list[index].feature;
    memset(out, 0, sizeof *out);
    put(out->feature_id, f.id);
    put(out->package_id, m.id);
    put(out->package_version, m.version);
    put(out->package_name, m.name);
    put(out->feature_name, f.name);
    put(out->package_author, m.author);
    put(out->description, f.description);
    put(out->group, f.group);
    bool enabled = mod_feature_enabled(rt, m.id, f);
    bool attention = diagnosed(rt, m.id, &f.id);
    // The engine feature shows coverage state, not the selection: capturing decided by "config"
    // reads "Capturing (config)", and a decided_by hook returning null gives "Disabled ()".
    if (mod_is_engine_package(m.id)) {
      const char* by = g_mod_coverage.decided_by ? g_mod_coverage.decided_by() : "config";
      put(out->status, std::string(coverage_capturing() ? "Capturing" : "Disabled") + " (" + (by ? by : "") + ")");
      out->hidden = !coverage_exposed();
    } else {
      put(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Disabled");
    }
    out->enabled = enabled;
    out->option_count = option_count(m, &f.id);
    out->needs_attention = attention;
    return 1;
  });
}

int feature_option_get(void*, const char* package_id, const char* feature_id, int index, ModProviderOption* out) {
  return mod_guard("provider_feature_option_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    // Reaching any option here means both ids were non-null, which the std::string calls below
    // depend on.
    auto options = feature_options(package_or_null(rt, package_id), feature_id);
    if (!out || index < 0 || size_t(index) >= options.size()) return 0;
    const ManifestOption& o = *options[index];
    memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    // mod_feature_state goes through operator[], so reading an option creates an empty state entry
    // for this package and feature.
    const FeatureState& state = mod_feature_state(rt, package_id, feature_id);
    auto set = state.option_values.find(o.id);
    put(out->value, set != state.option_values.end() ? set->second : o.default_value);
    put(out->default_value, o.default_value);
    // Any type other than choice or integer is reported as boolean.
    out->type = o.type == OptionType::choice ? kModOptionChoice : o.type == OptionType::integer ? kModOptionInteger
                                                                                                : kModOptionBoolean;
    out->minimum = o.min;
    out->maximum = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    return 1;
  });
}

int feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id, int index,
                       ModProviderChoice* out) {
  return mod_guard("provider_feature_choice_get", 0, [&] {
    if (!out || !option_id || index < 0) return 0;
    for (const ManifestOption* o : feature_options(package_or_null(mod_runtime(), package_id), feature_id)) {
      // A known option with an index past its choices is skipped like a non-matching one, so the
      // entry returns 0.
      if (o->id != option_id || size_t(index) >= o->choices.size()) continue;
      memset(out, 0, sizeof *out);
      put(out->value, o->choices[index].value);
      put(out->label, o->choices[index].label);
      return 1;
    }
    return 0;
  });
}

int feature_enable(void*, const char* package_id, const char* feature_id, int on) {
  return mod_guard("provider_feature_enable", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ManifestFeature* f = find_feature(package_or_null(rt, package_id), feature_id);
    if (!f) return 0;
    // Copied for the same reason as in enable_package; an unknown feature returns 0 with no error
    // text.
    ManifestFeature copy = *f;
    mod_set_feature_enabled(rt, package_id, copy, on != 0);
    return changed(rt);
  });
}

int feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                       const char* value) {
  return mod_guard("provider_feature_set_option", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!option_id || !value) return 0;
    for (const ManifestOption* o : feature_options(package_or_null(rt, package_id), feature_id)) {
      if (o->id != option_id) continue;
      std::string error;
      // A rejected value throws its check message and leaves the stored value unchanged; an
      // unknown option id falls through to 0.
      if (!manifest_check_option_value(*o, value, &error)) throw ModError(error);
      mod_feature_state(rt, package_id, feature_id).option_values[o->id] = value;
      return changed(rt);
    }
    return 0;
  });
}

int diagnostic_count(void*, const char* package_id, const char* feature_id) {
  return mod_guard("provider_diagnostic_count", 0, [&] {
    // Only diagnostics matching both ids exactly are counted, unlike diagnosed, which accepts any
    // feature for a null id.
    if (!package_id || !feature_id) return 0;
    return int(feature_diagnostics(mod_runtime(), package_id, feature_id).size());
  });
}

int diagnostic_get(void*, const char* package_id, const char* feature_id, int index, ModProviderDiagnostic* out) {
  return mod_guard("provider_diagnostic_get", 0, [&] {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    auto list = feature_diagnostics(mod_runtime(), package_id, feature_id);
    if (size_t(index) >= list.size()) return 0;
    memset(out, 0, sizeof *out);
    // Every record gets the same severity; diagnostics carry none of their own here.
    out->severity = 2;
    put(out->key, list[index]->key);
    put(out->message, list[index]->message);
    put(out->other_package_id, list[index]->other_package_id);
    put(out->other_feature_id, list[index]->other_feature_id);
    return 1;
  });
}

// Return constants and do not touch the runtime, so they run without mod_guard.
const char* archive_extension(void*) { return kPackageArchiveExtension; }
const char* archive_type_label(void*) { return kPackageArchiveTypeLabel; }

int resource_count(void*, const char* package_id, const char* feature_id) {
  return mod_guard("provider_feature_resource_count", 0, [&] {
    // Null ids or an unknown package give 0 through the helpers' null checks.
    return int(feature_resources(package_or_null(mod_runtime(), package_id), feature_id).size());
  });
}

int resource_get(void*, const char* package_id, const char* feature_id, int index, ModProviderResource* out) {
  return mod_guard("provider_feature_resource_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    auto list = feature_resources(package_or_null(rt, package_id), feature_id);
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const ManifestResource& r = *list[index];
    // The path is resolved and checked on each call, never cached in the record between calls.
    std::string path = mod_resource_path(rt, package_id, feature_id, r);
    ResourceStatus st = mod_check_resource(rt, r, path);
    memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path);
    put(out->status, st.text);
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required;
    out->ok = st.ok;
    put(out->format, r.format);
    return 1;
  });
}

int resource_set_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                      const char* path) {
  return mod_guard("provider_feature_resource_set_path", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!resource_id || !path) return 0;
    for (const ManifestResource* r : feature_resources(package_or_null(rt, package_id), feature_id)) {
      if (r->id != resource_id) continue;
      // A resource with a shared key stores its path in the selection's shared map under that key
      // instead of in this feature's own state.
      if (!r->shared_key.empty())
        rt.selection.shared_resources[r->shared_key] = path;
      else
        mod_feature_state(rt, package_id, feature_id).resource_paths[r->id] = path;
      return changed(rt);
    }
    return 0;
  });
}

// Entries are positional and must follow ModLauncherProvider's field order; context and the
// reserved slot are null.
const ModLauncherProvider kProvider = {
    nullptr,          package_count,   package_get,         no_package_options, no_package_options,
    version_count,    version_get,     install,             remove_version,     enable_package,
    select_version,   refuse_package_option, commit,        error_text,         feature_count,
    feature_get,      feature_option_get, feature_choice_get, feature_enable,   feature_set_option,
    diagnostic_count, diagnostic_get,  archive_extension,   archive_type_label, nullptr,
    resource_count,   resource_get,    resource_set_path,
};

}  // namespace

// Returns the same static table on every call.
const ModLauncherProvider* mod_launcher_provider() { return &kProvider; }
