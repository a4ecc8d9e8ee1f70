// Checks over a whole manifest once every line is read. The order of the
// checks decides which message a manifest with several faults reports.
#include <cstdio>

#include "mods/manifest.h"
#include "mods/manifest_internal.h"
#include "mods/toml_subset.h"

namespace {

// Requires an exact length and lowercase digits only, so a hash written in uppercase hex is
// refused even when its value is correct.
bool is_hex_lower(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

// check_package refuses empty feature ids before this is used, so an option, resource, patch or
// variant with an empty feature never matches.
bool has_feature(const PackageManifest& m, const std::string& id) {
  for (const ManifestFeature& f : m.features)
    if (f.id == id) return true;
  return false;
}

// Whether an earlier record of the list has the same (feature, id) pair.
template <typename Record>
bool pair_seen_before(const std::vector<Record>& list, size_t index) {
  // Compares against every earlier record, so the cost grows with the square of the list size. The
  // same id under two different features is allowed.
  for (size_t i = 0; i < index; i++)
    if (list[i].feature == list[index].feature && list[i].id == list[index].id) return true;
  return false;
}

// format_version must be exactly 1. Here the version is only required to be non-empty; the
// stricter folder-name rule is applied at archive install time.
bool check_package(const PackageManifest& m, std::string* error) {
  if (m.format_version != 1 || !manifest_is_valid_id(m.id) || m.version.empty() || m.name.empty() ||
      m.targets.empty() || m.features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const ManifestTarget& t : m.targets)
    if (t.game_id.empty() || !manifest_is_sha256(t.rom_sha256)) return fail(error, "manifest has an invalid target");
  for (size_t i = 0; i < m.features.size(); i++) {
    const ManifestFeature& f = m.features[i];
    bool duplicate = false;
    for (size_t j = 0; j < i; j++) duplicate |= m.features[j].id == f.id;
    if (!manifest_is_valid_id(f.id) || f.name.empty() || duplicate)
      return fail(error, "manifest has an invalid or duplicate feature");
  }
  return true;
}

// Identity and label faults are reported before any fault in the choice list or the default, and
// the first bad option stops the scan.
bool check_options(const PackageManifest& m, std::string* error) {
  for (size_t i = 0; i < m.options.size(); i++) {
    const ManifestOption& o = m.options[i];
    if (!has_feature(m, o.feature) || !manifest_is_valid_id(o.id) || o.label.empty() ||
        pair_seen_before(m.options, i))
      return fail(error, "manifest has an invalid option");
    // A choice list that cannot hold any default is the real fault; naming
    // the default as an unknown choice would point the author elsewhere.
    if (o.type == OptionType::choice) {
      bool valid = !o.choices.empty();
      for (const OptionChoice& c : o.choices) valid &= !c.value.empty() && !c.label.empty();
      if (!valid) return fail(error, "choice option has no valid choices");
    }
    // On failure the option's own message, such as "<label> has an unknown choice", is passed
    // through unchanged.
    if (!manifest_check_option_value(o, o.default_value, error)) return false;
  }
  return true;
}

// Besides checking, this fills defaults into the manifest. The shared key and normalised sha256
// are tested first, so a resource with both a bad key and a bad id reports the key message.
bool check_resources(PackageManifest& m, std::string* error) {
  for (size_t i = 0; i < m.resources.size(); i++) {
    ManifestResource& s = m.resources[i];
    if ((!s.shared_key.empty() && !manifest_is_valid_id(s.shared_key)) ||
        (!s.normalized_sha256.empty() && !manifest_is_sha256(s.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!has_feature(m, s.feature) || !manifest_is_valid_id(s.id) || s.label.empty() ||
        pair_seen_before(m.resources, i))
      return fail(error, "manifest has an invalid resource");
    if (!s.normalized_sha1.empty() && !manifest_is_sha1(s.normalized_sha1))
      return fail(error, "manifest has an invalid resource sha1");
    if (!s.sha256.empty() && !manifest_is_sha256(s.sha256))
      return fail(error, "manifest has an invalid resource sha256");
    // Folder resources keep their empty pattern and description; only file resources get "*" and
    // "Owner resource" as defaults.
    if (!manifest_resource_is_folder(s)) {
      if (s.file_patterns.empty()) s.file_patterns.assign(1, '*');
      if (s.file_description.empty()) s.file_description = "Owner resource";
    }
  }
  return true;
}

bool check_patches(const PackageManifest& m, std::string* error) {
  for (size_t i = 0; i < m.patches.size(); i++) {
    const ManifestPatch& p = m.patches[i];
    const std::string& f = p.file;
    // Any "..", even inside a name like "a..b.ips", is refused, as is a leading slash, a backslash
    // or any colon, which also excludes drive letters.
    bool file_ok = !f.empty() && f.find("..") == std::string::npos && f[0] != '/' && f[0] != '\\' &&
                   f.find(':') == std::string::npos;
    if (!has_feature(m, p.feature) || !manifest_is_valid_id(p.id) || !file_ok || pair_seen_before(m.patches, i))
      return fail(error, "manifest has an invalid patch");
    if (!p.target_sha256.empty() && !manifest_is_sha256(p.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }
  return true;
}

// Variant ids must be unique across the whole manifest, unlike options, resources and patches,
// which only need to be unique per feature. This runs after check_resources and check_patches, so
// the records that source_rom and patch point to have already passed.
bool check_variants(PackageManifest& m, std::string* error) {
  for (size_t i = 0; i < m.variants.size(); i++) {
    ManifestVariant& v = m.variants[i];
    bool duplicate = false;
    for (size_t j = 0; j < i; j++) duplicate |= m.variants[j].id == v.id;
    if (!has_feature(m, v.feature) || !manifest_is_valid_id(v.id) || v.module.empty() || duplicate)
      return fail(error, "manifest has an invalid or duplicate variant");
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    if (!v.source_rom.empty()) {
      bool found = false;
      // Any resource of the same feature with that id counts as a match.
      for (const ManifestResource& s : m.resources) found |= s.feature == v.feature && s.id == v.source_rom;
      if (!found)
        return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    }
    if (!v.patch.empty()) {
      bool found = false;
      for (const ManifestPatch& p : m.patches) found |= p.feature == v.feature && p.id == v.patch;
      if (!found) return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }
  return true;
}

}  // namespace

// Allows up to 96 bytes of lowercase letters, digits, '-', '.' and '_', with no dot at either end:
// "my.mod_2" passes, while ".hidden" and "My-Mod" do not.
bool manifest_is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool manifest_is_sha256(std::string_view text) { return is_hex_lower(text, 64); }
bool manifest_is_sha1(std::string_view text) { return is_hex_lower(text, 40); }

bool manifest_resource_is_folder(const ManifestResource& resource) {
  // The format text is compared exactly, so "Folder" does not count as a folder.
  return resource.format == "directory" || resource.format == "folder";
}

bool manifest_check_option_value(const ManifestOption& o, std::string_view value, std::string* error) {
  switch (o.type) {
    case OptionType::boolean:
      if (value == "true" || value == "false") return true;
      return fail(error, o.label + " must be true or false");
    case OptionType::choice:
      for (const OptionChoice& c : o.choices)
        if (c.value == value) return true;
      return fail(error, o.label + " has an unknown choice");
    case OptionType::integer: {
      int64_t v = 0;
      // A step above zero keeps the modulo below from dividing by zero. For example, with min -5,
      // max 5 and step 5, the value 0 gives offset 5, which is accepted, and 3 gives offset 8,
      // which is refused.
      if (toml_parse_int64(value, &v) && o.min <= v && v <= o.max && o.step > 0) {
        // v - min can pass the signed range; as unsigned it cannot.
        uint64_t offset = uint64_t(v) - uint64_t(o.min);
        if (offset % uint64_t(o.step) == 0) return true;
      }
      return fail(error, o.label + " is outside its allowed range");
    }
  }
  // Reached only when type holds a value outside the three enumerators.
  return fail(error, "manifest has an invalid option");
}

// The checks short-circuit in a fixed order, so later checks, and the defaults they fill in, are
// skipped after the first failure. The deprecation notice is printed only for a manifest that
// passes every check.
bool manifest_validate(PackageManifest* manifest, std::string* error) {
  PackageManifest& m = *manifest;
  if (!check_package(m, error) || !check_options(m, error) || !check_resources(m, error) ||
      !check_patches(m, error) || !check_variants(m, error))
    return false;
  if (!m.patches.empty())
    fprintf(stderr,
            "talvor: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
            m.id.c_str());
  return true;
}
