// The manifest's line reader: sections, keys and value kinds. The checks
// over the whole manifest live in manifest_check.cpp.

#include "mods/manifest.h"
#include "mods/manifest_internal.h"
#include "mods/toml_subset.h"

namespace {

// The kind of `[[...]]` block now open. `top` covers the keys before any header, which set the
// manifest's own fields.
enum class Section { top, target, feature, option, choice, plugin, resource, variant, patch };

struct SectionName {
  const char* name;
  Section section;
};
// Maps a header's inner text to its section by exact match. Both "resource" and "external_rom"
// open a resource entry, so the two spellings fill the same list.
constexpr SectionName kSections[] = {
    {"target", Section::target},     {"feature", Section::feature},   {"option", Section::option},
    {"option.choice", Section::choice}, {"plugin", Section::plugin},  {"resource", Section::resource},
    {"external_rom", Section::resource}, {"variant", Section::variant}, {"patch", Section::patch},
};

// State carried from line to line. The section decides which list's last element gets each key. A
// plugin block's two keys are held here, not in the manifest, until the block closes and they can
// be joined to a feature.
struct Reader {
  PackageManifest* m;
  Section section = Section::top;
  std::string plugin_feature;
  std::string plugin_id;
  std::string* error;
};

// Stores the message and returns false, so callers can write `return fail(...)` in one step.
bool fail(Reader& r, std::string message) {
  *r.error = std::move(message);
  return false;
}

// The plugin id joins a feature declared earlier in the file.
bool close_plugin(Reader& r) {
  // Called when any header opens and once at the end of the text. Outside a plugin block there is
  // nothing to close.
  if (r.section != Section::plugin) return true;
  r.section = Section::top;
  // A `[[plugin]]` block that sets neither key is dropped without error.
  if (r.plugin_feature.empty() && r.plugin_id.empty()) return true;
  // The feature must already be in the list. A plugin block placed before its `[[feature]]`, or
  // naming an unknown feature, fails. If two features share the id, the first one gets the plugin.
  if (manifest_is_valid_id(r.plugin_id)) {
    for (ManifestFeature& f : r.m->features)
      if (f.id == r.plugin_feature) {
        f.plugins.push_back(r.plugin_id);
        return true;
      }
  }
  // Reached both for an invalid plugin id and for a feature that was not found.
  return fail(r, "plugin has an invalid feature or id");
}

// Each header appends a fresh default element to its list, and later keys fill that element
// through `back()`. A repeated header makes another element rather than reopening the earlier one.
bool open_section(Reader& r, std::string_view name) {
  // The previous plugin block is closed first, so its error is reported before the new section
  // starts.
  if (!close_plugin(r)) return false;
  for (const SectionName& s : kSections) {
    if (name != s.name) continue;
    switch (s.section) {
      case Section::target: r.m->targets.emplace_back(); break;
      case Section::feature: r.m->features.emplace_back(); break;
      case Section::option: r.m->options.emplace_back(); break;
      case Section::choice:
        // A choice is appended to the most recent option, so there must be one.
        if (r.m->options.empty()) return fail(r, "option.choice appears before option");
        r.m->options.back().choices.emplace_back();
        break;
      case Section::plugin:
        r.plugin_feature.clear();
        r.plugin_id.clear();
        break;
      case Section::resource: r.m->resources.emplace_back(); break;
      case Section::variant: r.m->variants.emplace_back(); break;
      case Section::patch: r.m->patches.emplace_back(); break;
      case Section::top: break;
    }
    r.section = s.section;
    return true;
  }
  // An unknown header fails the whole read rather than skipping the block.
  return fail(r, "unsupported manifest section [[" + std::string(name) + "]]");
}

// A string key of a section: the key's name and where its value goes.
struct StringKey {
  const char* key;
  std::string* target;
};

// Returns whether the key is in the table, and `*ok` reports whether the value parsed as a string.
// Keeping the two apart lets `assign` tell an unknown key from a bad value.
bool set_string(const StringKey* keys, size_t count, std::string_view key, std::string_view value, bool* ok) {
  for (size_t i = 0; i < count; i++)
    if (key == keys[i].key) {
      *ok = toml_parse_string(value, keys[i].target);
      return true;
    }
  return false;
}

// Takes the array by reference, so the count comes from its type.
template <size_t N>
bool set_string(const StringKey (&keys)[N], std::string_view key, std::string_view value, bool* ok) {
  return set_string(keys, N, key, value, ok);
}

// The value is a quoted string of comma-separated address/byte pairs, and empty items such as one
// after a trailing comma are skipped. At most `kMaxBootPokes` pairs are accepted. Addresses must
// fit in 24 bits and values in one byte.
bool parse_boot_pokes(std::string_view value, ManifestVariant* v) {
  std::string text;
  if (!toml_parse_string(value, &text)) return false;
  int count = 0;
  std::string_view rest = text;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view item = toml_trim(rest.substr(0, comma));
    if (!item.empty()) {
      uint32_t address, byte;
      // The count check comes first, so an extra item fails the parse instead of writing past the
      // array.
      if (count == kMaxBootPokes || !toml_parse_address_pair(item, &address, &byte) || address > 0xFFFFFF ||
          byte > 0xFF)
        return false;
      v->boot_pokes[count++] = {address, uint8_t(byte)};
    }
    // The last item has no comma after it. `substr(0, npos)` already took the rest, and the loop
    // ends here.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  v->boot_poke_count = count;
  return true;
}

// Accepts one address/byte pair whose offset is below 0x20000. Only a valid value sets
// `selector_wram_present`, so later code can tell an absent key from offset zero.
bool parse_selector_wram(std::string_view value, ManifestVariant* v) {
  std::string text;
  uint32_t address, byte;
  if (!toml_parse_string(value, &text) || !toml_parse_address_pair(text, &address, &byte) ||
      address >= 0x20000 || byte > 0xFF)
    return false;
  v->selector_wram_present = true;
  v->selector_wram_offset = address;
  v->selector_wram_value = uint8_t(byte);
  return true;
}

// Returns false for a key the section does not accept; *ok tells whether the
// value parsed as the key's kind.
bool assign(Reader& r, std::string_view key, std::string_view value, bool* ok) {
  PackageManifest& m = *r.m;
  switch (r.section) {
    case Section::top: {
      // Receives values that are accepted but not kept.
      std::string ignored;
      const StringKey keys[] = {{"id", &m.id},         {"version", &m.version},
                                {"name", &m.name},     {"author", &m.author},
                                {"description", &m.description}, {"license", &m.license},
                                {"save_compatibility", &ignored}};
      if (set_string(keys, key, value, ok)) return true;
      // `resolver` is accepted only with the value "declarative".
      if (key == "resolver") {
        *ok = toml_parse_string(value, &ignored) && ignored == "declarative";
        return true;
      }
      // Only `format_version = 1` passes. Any other integer is treated as a bad value.
      if (key == "format_version") {
        int64_t v = 0;
        *ok = toml_parse_int64(value, &v) && v == 1;
        if (*ok) m.format_version = v;
        return true;
      }
      return false;
    }
    case Section::target: {
      ManifestTarget& t = m.targets.back();
      const StringKey keys[] = {{"game_id", &t.game_id}, {"rom_sha256", &t.rom_sha256}};
      return set_string(keys, key, value, ok);
    }
    case Section::feature: {
      ManifestFeature& f = m.features.back();
      const StringKey keys[] = {
          {"id", &f.id}, {"name", &f.name}, {"description", &f.description}, {"group", &f.group}};
      if (set_string(keys, key, value, ok)) return true;
      // The comma expression stores the parse result in `*ok` and still reports the key as known.
      if (key == "default_enabled") return *ok = toml_parse_bool(value, &f.default_enabled), true;
      if (key == "presentation_only") return *ok = toml_parse_bool(value, &f.presentation_only), true;
      return false;
    }
    case Section::option: {
      ManifestOption& o = m.options.back();
      const StringKey keys[] = {{"feature", &o.feature},
                                {"id", &o.id},
                                {"label", &o.label},
                                {"description", &o.description},
                                {"group", &o.group}};
      if (set_string(keys, key, value, ok)) return true;
      // An unknown type name, or a value that is not a string, leaves `o.type` unchanged and fails
      // the line.
      if (key == "type") {
        std::string name;
        *ok = toml_parse_string(value, &name);
        if (name == "boolean") o.type = OptionType::boolean;
        else if (name == "choice") o.type = OptionType::choice;
        else if (name == "integer") o.type = OptionType::integer;
        else *ok = false;
        return true;
      }
      // Takes a string, a boolean or an integer and keeps it as text: `default = 5` becomes "5"
      // and `default = true` becomes "true". A string is tried first, so a quoted "5" gives the
      // same text as a bare 5.
      if (key == "default") {
        bool b;
        int64_t n;
        *ok = true;
        if (toml_parse_string(value, &o.default_value)) {
        } else if (toml_parse_bool(value, &b)) {
          o.default_value = b ? "true" : "false";
        } else if (toml_parse_int64(value, &n)) {
          o.default_value = std::to_string(n);
        } else {
          *ok = false;
        }
        return true;
      }
      if (key == "min") return *ok = toml_parse_int64(value, &o.min), true;
      if (key == "max") return *ok = toml_parse_int64(value, &o.max), true;
      if (key == "step") return *ok = toml_parse_int64(value, &o.step), true;
      return false;
    }
    case Section::choice: {
      OptionChoice& c = m.options.back().choices.back();
      const StringKey keys[] = {{"value", &c.value}, {"label", &c.label}};
      return set_string(keys, key, value, ok);
    }
    case Section::plugin: {
      // Plugin keys go into the reader, not the manifest. `close_plugin` moves them once the block
      // ends.
      const StringKey keys[] = {{"feature", &r.plugin_feature}, {"id", &r.plugin_id}};
      return set_string(keys, key, value, ok);
    }
    case Section::resource: {
      ManifestResource& s = m.resources.back();
      const StringKey keys[] = {{"feature", &s.feature},
                                {"id", &s.id},
                                {"label", &s.label},
                                {"description", &s.description},
                                {"format", &s.format},
                                {"identity", &s.identity},
                                {"normalized_sha1", &s.normalized_sha1},
                                {"sha256", &s.sha256},
                                {"normalized_sha256", &s.normalized_sha256},
                                {"shared_key", &s.shared_key},
                                {"file_patterns", &s.file_patterns},
                                {"file_description", &s.file_description}};
      if (set_string(keys, key, value, ok)) return true;
      // `size` must be a positive integer; zero or a negative number fails the line. Without the
      // key, the resource keeps its default size.
      if (key == "size") {
        int64_t n = 0;
        *ok = toml_parse_int64(value, &n) && n > 0;
        if (*ok) s.size = n;
        return true;
      }
      if (key == "required") return *ok = toml_parse_bool(value, &s.required), true;
      return false;
    }
    case Section::variant: {
      ManifestVariant& v = m.variants.back();
      const StringKey keys[] = {{"feature", &v.feature},
                                {"id", &v.id},
                                {"display_name", &v.display_name},
                                {"module", &v.module},
                                {"save_namespace", &v.save_namespace},
                                {"selector_group", &v.selector_group},
                                {"source_rom", &v.source_rom},
                                {"patch", &v.patch}};
      if (set_string(keys, key, value, ok)) return true;
      if (key == "selector_wram") return *ok = parse_selector_wram(value, &v), true;
      if (key == "boot_pokes") return *ok = parse_boot_pokes(value, &v), true;
      if (key == "selector_order") return *ok = toml_parse_int64(value, &v.selector_order), true;
      // The entry address must be below 0x1000000, that is, fit in 24 bits.
      if (key == "boot_entry") {
        uint32_t a = 0;
        *ok = toml_parse_address(value, &a) && a < 0x1000000;
        if (*ok) v.boot_entry = a;
        return true;
      }
      return false;
    }
    case Section::patch: {
      ManifestPatch& p = m.patches.back();
      const StringKey keys[] = {
          {"feature", &p.feature}, {"id", &p.id}, {"file", &p.file}, {"target_sha256", &p.target_sha256}};
      return set_string(keys, key, value, ok);
    }
  }
  // Every enumerator returns inside the switch. This line only covers a section value outside the
  // enum.
  return false;
}

bool read_line(Reader& r, std::string_view raw, size_t number) {
  // Comments are stripped before trimming, so a line holding only a comment is skipped like a
  // blank one.
  std::string_view line = toml_trim(toml_strip_comment(raw));
  if (line.empty()) return true;
  // A header needs `[[` and `]]` around its name. A single-bracket `[name]` line is not a header
  // and fails below unless it contains '='.
  if (line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]")
    return open_section(r, toml_trim(line.substr(2, line.size() - 4)));
  // The first '=' splits key from value, so the value itself may contain '='.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return fail(r, "invalid manifest line " + std::to_string(number));
  std::string_view key = toml_trim(line.substr(0, eq));
  std::string_view value = toml_trim(line.substr(eq + 1));
  bool ok = false;
  // An unknown key and a bad value give the same message, naming the key and the 1-based line
  // number.
  if (!assign(r, key, value, &ok) || !ok)
    return fail(r, "invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                       std::to_string(number));
  return true;
}

}  // namespace

// The manifest is reset first, so nothing from an earlier read remains. On failure it keeps what
// was read up to the bad line.
bool read_manifest_text(std::string_view text, PackageManifest* manifest, std::string* error) {
  *manifest = PackageManifest{};
  Reader r{manifest, Section::top, {}, {}, error};
  size_t number = 0;
  // A last line without '\n' is still read. Text that ends in '\n' stops there without reading an
  // extra empty line.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    number++;
    if (!read_line(r, line, number)) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // A plugin block at the end of the file has no following header to close it.
  if (!close_plugin(r)) return false;
  // Whole-manifest rules and defaults run only after every line has been read and accepted.
  return manifest_validate(manifest, error);
}

bool read_manifest(const std::string& path, PackageManifest* manifest, std::string* error) {
  std::string text;
  if (!toml_read_file(path, &text)) {
    *error = "cannot open manifest: " + path;
    return false;
  }
  return read_manifest_text(text, manifest, error);
}
