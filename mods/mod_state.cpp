// state.toml: the lenient reader and the atomic writer.
#include "mods/mod_state.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "mods/toml_subset.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Null outside tests, so put and save_mod_state run without interruption.
ModStateWriteHook g_write_hook = nullptr;

// Which block the current line belongs to; unknown swallows every key until the next known header.
enum class Section { top, shared_resource, package, feature, feature_values, resource, unknown };

// The parser's cursor across lines. The has_ flags record that an id key was seen, because an
// empty string is still a usable id.
struct Current {
  Section section = Section::top;
  bool has_package = false, has_feature = false, has_resource = false, has_shared = false;
  std::string package, feature, resource, shared;
};

// Run at each [[package]], [[feature]] and [[resource]] header so ids never carry over from the
// previous block. The shared-resource id is left alone because its own header resets it.
void clear_entity(Current& c) {
  c.has_package = c.has_feature = c.has_resource = false;
  c.package.clear();
  c.feature.clear();
  c.resource.clear();
}

// The effective manifest's first feature that declares the resource.
bool feature_of_resource(const ModCatalog* catalog, const ModState& state, const std::string& package,
                         const std::string& resource, std::string* feature) {
  if (!catalog) return false;
  auto versions = catalog->find(package);
  if (versions == catalog->end() || versions->second.empty()) return false;
  // Picks the selected version when it is installed, else the last key in the version map.
  // Example: selected "2.0" with only "1.0" and "1.1" installed gives "1.1".
  auto chosen = versions->second.end();
  if (auto p = state.packages.find(package); p != state.packages.end())
    chosen = versions->second.find(p->second.version);
  if (chosen == versions->second.end()) chosen = std::prev(versions->second.end());
  const PackageManifest& m = chosen->second.manifest;
  // Features form the outer loop, so the first matching feature in manifest order wins, not the
  // feature of the first matching resource.
  for (const ManifestFeature& f : m.features)
    for (const ManifestResource& r : m.resources)
      if (r.feature == f.id && r.id == resource) {
        *feature = f.id;
        return true;
      }
  return false;
}

bool switch_section(Current& c, std::string_view line) {
  // Returns false only for lines that are not bracketed; any bracketed line switches the section,
  // known or not.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  if (line == "[[shared_resource]]") {
    c.section = Section::shared_resource;
    c.has_shared = false;
    c.shared.clear();
  } else if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
    c.section = line == "[[package]]" ? Section::package : line == "[[feature]]" ? Section::feature : Section::resource;
    clear_entity(c);
  } else if (line == "[feature.values]") {
    c.section = Section::feature_values;
  } else {
    // A section from a newer writer: its keys must not land in the block
    // before it.
    c.section = Section::unknown;
  }
  return true;
}

void apply_key(Current& c, ModState* state, const ModCatalog* catalog, std::string_view key, std::string_view value) {
  std::string text;
  bool is_string = toml_parse_string(value, &text);
  // Both lambdas use map operator[], so touching a package or feature creates it with default
  // state.
  auto package = [&]() -> PackageState& { return state->packages[c.package]; };
  auto feature = [&]() -> FeatureState& { return package().features[c.feature]; };
  switch (c.section) {
    case Section::top:
    case Section::unknown: return;
    case Section::shared_resource:
      if (!is_string) return;
      // A path that comes before its block's id is dropped, because has_shared is still false.
      if (key == "id") c.shared = text, c.has_shared = true;
      else if (key == "path" && c.has_shared) state->shared_resources[c.shared] = text;
      return;
    case Section::package:
      if (!is_string) return;
      if (key == "id") {
        // The id alone creates the package entry, even when no version line follows.
        c.package = text, c.has_package = true;
        package();
      } else if (key == "version" && c.has_package) {
        package().version = text;
      }
      return;
    case Section::feature:
      // Only enabled is read as a boolean. It takes effect only after both the package and feature
      // ids have been seen, and explicitly_set stops the manifest default from applying.
      if (key == "enabled") {
        bool on;
        if (c.has_package && c.has_feature && toml_parse_bool(value, &on)) {
          feature().enabled = on;
          feature().explicitly_set = true;
        }
        return;
      }
      if (!is_string) return;
      if (key == "package_id") {
        c.package = text, c.has_package = true;
        package();
      } else if (key == "id") {
        c.feature = text, c.has_feature = true;
        // When id comes before package_id, the feature entry is created later by a key that needs
        // both ids.
        if (c.has_package) feature();
      }
      return;
    case Section::feature_values:
      if (is_string && c.has_package && c.has_feature) feature().option_values[std::string(key)] = text;
      return;
    case Section::resource:
      if (!is_string) return;
      if (key == "package_id") {
        c.package = text, c.has_package = true;
        package();
      } else if (key == "feature_id") {
        c.feature = text, c.has_feature = true;
        if (c.has_package) feature();
      } else if (key == "id") {
        c.resource = text, c.has_resource = true;
        // A block with no feature_id yet takes its feature from the catalog. Without a catalog, or
        // with no declaring feature, the block's path is ignored.
        if (c.has_package && !c.has_feature && feature_of_resource(catalog, *state, c.package, text, &c.feature))
          c.has_feature = true;
        // Creates an empty path entry. write_layout skips empty paths, so such an entry is never
        // written back.
        if (c.has_package && c.has_feature) feature().resource_paths[c.resource];
      } else if (key == "path" && c.has_package && c.has_feature && c.has_resource) {
        feature().resource_paths[c.resource] = text;
      }
      return;
  }
}

// Writes to the file, or to text when there is no file.
struct Writer {
  // Null file means the output is appended to text instead.
  FILE* file;
  std::string* text;
  // The byte count so far, passed to the write hook.
  size_t written = 0;
  bool ok = true;
  // Set when the hook, not a write error, ended the output.
  bool stopped = false;
};

void put(Writer& w, const std::string& line) {
  // After the first failure every later line is skipped, so the file stops at the failing point.
  if (!w.ok) return;
  std::string text = line + "\n";
  w.written += text.size();
  if (!w.file) {
    *w.text += text;
    return;
  }
  if (fwrite(text.data(), 1, text.size(), w.file) != text.size()) w.ok = false;
  // The hook sees the running total after each whole line.
  if (g_write_hook && w.ok && !g_write_hook(w.written)) w.ok = false, w.stopped = true;
}

}  // namespace

// Splits on '\n' only; a trailing '\r' is removed by toml_trim. Lines with no '=' and that are not
// headers are ignored.
void parse_mod_state_text(std::string_view text, ModState* state, const ModCatalog* catalog) {
  Current c;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = toml_trim(toml_strip_comment(text.substr(0, end)));
    if (!line.empty() && !switch_section(c, line)) {
      size_t eq = line.find('=');
      if (eq != std::string_view::npos)
        apply_key(c, state, catalog, toml_trim(line.substr(0, eq)), toml_trim(line.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool load_mod_state(const std::string& mods_folder, ModState* state, std::string* error, const ModCatalog* catalog) {
  *state = ModState{};
  fs::path path = fs::path(mods_folder) / "state.toml";
  // A failing status query propagates as a file-system failure of the
  // caller's operation.
  if (!fs::exists(path)) return true;
  std::string text;
  // A state.toml that exists but cannot be read is an error, unlike a missing one.
  if (!toml_read_file(path.string(), &text)) {
    *error = "cannot read mod state";
    return false;
  }
  parse_mod_state_text(text, state, catalog);
  return true;
}

bool mod_state_key_is_writable(std::string_view key) {
  // Only ASCII letters, digits, '-', '.' and '_'. Example: "speed.max" passes; "a b" and "" are
  // rejected.
  if (key.empty()) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_'))
      return false;
  return true;
}

namespace {

// Every [[package]] block is written before any [[feature]] block. Features then follow in map
// order, each with its values and resource blocks right after it, matching how the parser attaches
// keys to the current block.
void write_layout(Writer& w, const ModState& state) {
  put(w, "format_version = 1");
  for (const auto& [key, path] : state.shared_resources) {
    put(w, "");
    put(w, "[[shared_resource]]");
    put(w, "id = " + toml_quote(key));
    put(w, "path = " + toml_quote(path));
  }
  for (const auto& [id, package] : state.packages) {
    put(w, "");
    put(w, "[[package]]");
    put(w, "id = " + toml_quote(id));
    // An unselected version is written as an empty string, which reads back as the default
    // version.
    put(w, "version = " + toml_quote(package.version));
  }
  for (const auto& [package_id, package] : state.packages) {
    for (const auto& [feature_id, feature] : package.features) {
      put(w, "");
      put(w, "[[feature]]");
      put(w, "package_id = " + toml_quote(package_id));
      put(w, "id = " + toml_quote(feature_id));
      put(w, std::string("enabled = ") + (feature.enabled ? "true" : "false"));
      bool any_value = false;
      for (const auto& [option, value] : feature.option_values) {
        if (!mod_state_key_is_writable(option)) continue;
        // The header appears only once a writable option exists. It directly follows its
        // [[feature]] lines, because the parser gives its keys to the most recent feature ids.
        if (!any_value) {
          put(w, "");
          put(w, "[feature.values]");
          any_value = true;
        }
        put(w, option + " = " + toml_quote(value));
      }
      for (const auto& [resource, path] : feature.resource_paths) {
        if (path.empty()) continue;
        put(w, "");
        // Each resource block repeats both ids, because the parser's [[resource]] header clears
        // the ids of the block before it.
        put(w, "[[resource]]");
        put(w, "package_id = " + toml_quote(package_id));
        put(w, "feature_id = " + toml_quote(feature_id));
        put(w, "id = " + toml_quote(resource));
        put(w, "path = " + toml_quote(path));
      }
    }
  }
}

}  // namespace

std::string format_mod_state_text(const ModState& state) {
  std::string text;
  // No file, so put never calls the write hook on this path.
  Writer w{nullptr, &text};
  write_layout(w, state);
  return text;
}

void mod_state_set_write_hook(ModStateWriteHook hook) { g_write_hook = hook; }

bool save_mod_state(const std::string& mods_folder, const ModState& state, std::string* error) {
  std::error_code ec;
  // A failure here is ignored; the fopen below reports a folder that could not be made.
  fs::create_directories(mods_folder, ec);
  fs::path final_path = fs::path(mods_folder) / "state.toml";
  fs::path tmp_path = fs::path(mods_folder) / "state.toml.tmp";
  // The temporary file sits in the same folder, so the rename below stays within one file system.
  FILE* file = fopen(tmp_path.string().c_str(), "wb");
  if (!file) {
    *error = "cannot write mod state";
    return false;
  }
  Writer w{file, nullptr};
  write_layout(w, state);
  // The data reaches the disk before the rename makes it the state file.
  if (w.ok && !platform_flush_to_disk(file)) w.ok = false;
  if (fclose(file) != 0) w.ok = false;
  // The last hook call, with SIZE_MAX, stands for a stop after the data is flushed but before the
  // rename.
  if (w.ok && g_write_hook && !g_write_hook(SIZE_MAX)) w.ok = false;
  if (!w.ok) {
    *error = "cannot finish writing mod state";
    return false;
  }
  // Replaces an existing state.toml in one step. If that fails, the old file is removed and the
  // rename is tried once more.
  fs::rename(tmp_path, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(final_path, ignored);
    fs::rename(tmp_path, final_path, ec);
    if (ec) {
      *error = "cannot publish mod state: " + ec.message();
      return false;
    }
  }
  return true;
}
