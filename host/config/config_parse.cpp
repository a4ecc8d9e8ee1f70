// Reading config.ini: lines, sections, includes, and the migrations of old
// values that a later rewrite makes permanent.
#include <cstdio>
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_keys.h"
#include "platform/files.h"
#include "platform/paths.h"

// The one settings record that all reads, the launcher and the writer work on.
HostConfig g_config;

namespace {

// Receives key-map and gamepad-map lines; while it is null, those lines are parsed and then
// dropped.
const ConfigMapSink* g_sink = nullptr;

// A full read applies every key. The two map scopes pass on only the lines of their own section
// and print no warnings.
enum class Scope { all, key_map, gamepad_map };

const char kLocalFile[] = "config.local.ini";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits on every comma without trimming, so "a,,b" gives three entries and an empty value gives
// one empty entry.
std::vector<std::string> split_entries(const std::string& value) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t j = value.find(',', i);
    out.push_back(value.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

std::string join_entries(const std::vector<std::string>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); i++) {
    if (i) out += ',';
    out += entries[i];
  }
  return out;
}

// Replaces whole entries equal (without regard to case) to from; true when
// one was replaced.
bool replace_entry(std::vector<std::string>& entries, size_t index, const char* from, const char* to) {
  if (index >= entries.size()) return false;
  // Blanks around the entry are ignored when comparing, but the replacement is stored without
  // them.
  std::string_view e = trim(entries[index]);
  if (!config_equal_nocase(e, from)) return false;
  entries[index] = to;
  return true;
}

// Old bindings the key map no longer uses, rewritten before the input layer
// sees them.
std::string migrate_key_map_value(HostConfig* cfg, const char* control, const char* value) {
  std::vector<std::string> entries = split_entries(value);
  bool changed = false;
  if (strcasecmp(control, "VolumeUp") == 0 || strcasecmp(control, "VolumeDown") == 0) {
    bool up = strcasecmp(control, "VolumeUp") == 0;
    bool fired = false;
    for (size_t i = 0; i < entries.size(); i++)
      fired |= replace_entry(entries, i, up ? "Shift+=" : "Shift+-", up ? "Keypad +" : "Keypad -");
    if (fired) {
      cfg->volume_keys_migrated = true;
      std::string migrated = join_entries(entries);
      char* dst = up ? cfg->volume_up_value : cfg->volume_down_value;
      // Keeps the whole migrated list in cfg, because the writer rewrites the VolumeUp and
      // VolumeDown rows only after a migration.
      snprintf(dst, kConfigValueMax + 1, "%s", migrated.c_str());
      changed = true;
    }
  }
  // Only the seventh and eighth entries of Load are checked, and each is replaced only when it is
  // exactly the old key.
  if (cfg->alt_state_keys && strcasecmp(control, "Load") == 0) {
    changed |= replace_entry(entries, 6, "F7", "F11");
    changed |= replace_entry(entries, 7, "F8", "F12");
  }
  // An unchanged value is passed on byte for byte rather than split and joined again.
  return changed ? join_entries(entries) : std::string(value);
}

struct Reader {
  HostConfig* cfg;
  Scope scope;
  bool loud() const { return scope == Scope::all; }
};

bool read_file(Reader& r, const std::string& path, int depth);

// A quoted name runs up to the closing quote, or to the end of the line if there is none. An
// unquoted name stops at the first blank. A relative name is taken from the including file's
// directory, so "!include extra.ini" inside "cfg/config.ini" reads "cfg/extra.ini".
void include_file(Reader& r, const std::string& including, std::string_view rest, int depth) {
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  std::string name;
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    size_t q = rest.find('"');
    name = std::string(rest.substr(0, q));
  } else {
    size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end])) end++;
    name = std::string(rest.substr(0, end));
  }
  std::string path = name;
  if (name.empty() || !platform_is_path_separator(name[0])) {
    long sep = platform_last_separator(including.c_str());
    if (sep >= 0) path = including.substr(0, static_cast<size_t>(sep) + 1) + name;
  }
  // Going past kConfigIncludeDepth is reported the same way as a file that cannot be read.
  if (depth + 1 > kConfigIncludeDepth || !read_file(r, path, depth + 1)) {
    if (r.loud()) fprintf(stderr, "Warning: Unable to read %s\n", path.c_str());
  }
}

void parse_text(Reader& r, const std::string& path, std::string_view text, int depth) {
  const char* file = path.c_str();
  int section = kSecNone;
  bool skipping = false;  // after an unknown header
  int line_no = 0;
  size_t pos = 0;
  // The loop uses <= so a last line without a newline is still read. Setting pos past the end
  // stops the loop after that line.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    line_no++;
    // A '#' anywhere on the line starts a comment, so no value can contain one.
    size_t hash = raw.find('#');
    std::string_view line = trim(hash == std::string_view::npos ? raw : raw.substr(0, hash));
    if (line.empty()) continue;
    if (line.find('\0') != std::string_view::npos) {
      // Text after a NUL would be invisible to every C-string consumer.
      if (r.loud()) fprintf(stderr, "%s:%d: Ignoring a line with a NUL byte\n", file, line_no);
      continue;
    }
    std::string owned(line);
    // Headers are checked before the skipping test, so a known header ends a skipped section.
    if (line.front() == '[') {
      section = config_section_of_header(line);
      skipping = section == kSecNone;
      if (skipping && r.loud()) fprintf(stderr, "%s:%d: Invalid .ini section %s\n", file, line_no, owned.c_str());
      continue;
    }
    // The test is case-sensitive and needs exactly one space after "!include". Includes are
    // followed even inside skipped sections and before any header.
    if (line.substr(0, 9) == "!include ") {
      include_file(r, path, line.substr(9), depth);
      continue;
    }
    if (skipping) continue;
    if (section == kSecNone) {
      if (r.loud()) fprintf(stderr, "%s:%d: Expecting [section]\n", file, line_no);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (r.loud()) fprintf(stderr, "%s:%d: Expecting 'key=value'\n", file, line_no);
      continue;
    }
    std::string key(trim(line.substr(0, eq)));
    std::string_view vv = line.substr(eq + 1);
    while (!vv.empty() && is_blank(vv.front())) vv.remove_prefix(1);
    // The line is already trimmed at the end, so this strip leaves the value trimmed on both
    // sides.
    std::string value(vv);

    if (r.scope == Scope::key_map && section != kSecKeyMap) continue;
    if (r.scope == Scope::gamepad_map && (section != kSecGamepadMap || !config_is_control_name(key.c_str())))
      continue;

    KeyOutcome outcome;
    if (r.scope == Scope::all) {
      outcome = config_apply_key(r.cfg, section, key.c_str(), value.c_str());
    } else {
      // KeyMap lines whose key is not a control name are rejected here without a call to
      // config_apply_key.
      outcome = r.scope == Scope::key_map
                    ? (config_is_control_name(key.c_str()) ? KeyOutcome::key_map : KeyOutcome::rejected)
                    : KeyOutcome::gamepad_map;
    }
    switch (outcome) {
      case KeyOutcome::rejected:
        fprintf(stderr, "%s:%d: Can't parse '%s'\n", file, line_no, key.c_str());
        break;
      case KeyOutcome::key_map: {
        // The migration runs in the map-reload scopes too, so it sets the migration flags there as
        // well.
        std::string migrated = migrate_key_map_value(r.cfg, key.c_str(), value.c_str());
        if (g_sink && g_sink->key_map_entry) g_sink->key_map_entry(key.c_str(), migrated.c_str());
        break;
      }
      case KeyOutcome::gamepad_map:
        if (g_sink && g_sink->gamepad_map_entry) g_sink->gamepad_map_entry(key.c_str(), value.c_str());
        break;
      case KeyOutcome::applied:
      case KeyOutcome::ignored:
        break;
    }
  }
}

bool read_file(Reader& r, const std::string& path, int depth) {
  std::vector<uint8_t> bytes;
  // False only when the platform read does not succeed, for example because the file is larger
  // than kConfigFileMax. The bytes are then parsed as text with no check of their encoding.
  if (platform_read_file(path.c_str(), kConfigFileMax, &bytes) != ReadStatus::ok) return false;
  parse_text(r, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), depth);
  return true;
}

// A null or empty path means "config.ini".
const char* main_path(const char* path) { return path && *path ? path : "config.ini"; }

void sink_begin(Scope scope) {
  if (!g_sink) return;
  if (scope != Scope::gamepad_map && g_sink->key_map_begin) g_sink->key_map_begin();
  if (scope != Scope::key_map && g_sink->gamepad_map_begin) g_sink->gamepad_map_begin();
}

void sink_end(Scope scope) {
  if (!g_sink) return;
  if (scope != Scope::gamepad_map && g_sink->key_map_end) g_sink->key_map_end();
  if (scope != Scope::key_map && g_sink->gamepad_map_end) g_sink->gamepad_map_end();
}

// Resets the volume texts to the new bindings so that a read without a migration leaves the writer
// the current defaults. Also drops the remembered layers.
void reset_for_read() {
  config_defaults(&g_config.s);
  g_config.volume_keys_migrated = false;
  g_config.deadzone_migrated = false;
  snprintf(g_config.volume_up_value, sizeof g_config.volume_up_value, "Keypad +");
  snprintf(g_config.volume_down_value, sizeof g_config.volume_down_value, "Keypad -");
  config_forget_layers();
}

bool read_main(const char* path) {
  Reader r{&g_config, Scope::all};
  if (read_file(r, path, 0)) return true;
  fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  return false;
}

// Rereads config.ini and then config.local.ini without resetting the settings, wrapping both files
// in a single begin/end pair on the sink.
void reload_map(const char* path, Scope scope) {
  Reader r{&g_config, scope};
  sink_begin(scope);
  read_file(r, main_path(path), 0);
  if (platform_path_exists(kLocalFile)) read_file(r, kLocalFile, 0);
  sink_end(scope);
}

}  // namespace

void config_set_map_sink(const ConfigMapSink* sink) { g_sink = sink; }

void config_defaults(ConfigSettings* s) {
  *s = ConfigSettings{};
  s->enable_snes9x_oracle = true;
  s->vsync = kVSyncOn;
  s->enable_audio = true;
  s->volume = 100;
  s->audio_freq = 32040;
  s->audio_channels = 2;
  s->audio_samples = 2048;
  s->enable_gamepad[0] = s->enable_gamepad[1] = true;
  s->gamepad_deadzone = kDeadzoneDefault;
  s->source[0] = 1;
  s->rewind_enabled = true;
  s->rewind_depth = 60;
  s->rewind_interval = 6;
  s->coverage_capture = -1;
}

void config_apply_title(const TitleDescriptor* d) {
  int players = d ? d->players : 2;
  // A null descriptor counts as two players, and the port count is clamped to 2..kConfigPlayers: a
  // one-player title still gets 2.
  g_config.ports = players < 2 ? 2 : players > kConfigPlayers ? kConfigPlayers : players;
  g_config.rewind_is_titles = d && d->rewind_settings;
  g_config.alt_state_keys = d && d->alt_state_keys;
  g_config.default_config = d ? d->default_config : nullptr;
}

void config_load_startup(const char* path) {
  snprintf(g_config.path, sizeof g_config.path, "%s", main_path(path));
  reset_for_read();
  sink_begin(Scope::all);
  read_main(g_config.path);
  // The base layer is recorded after config.ini alone and before config.local.ini. That is how the
  // writer can tell which values came only from the local file.
  config_remember_base_layer();
  if (platform_path_exists(kLocalFile)) {
    read_main(kLocalFile);
    config_remember_local_layer();
  }
  sink_end(Scope::all);
}

// Reads one file from defaults, with no local layer; any layers remembered earlier are forgotten.
bool config_read(const char* path) {
  reset_for_read();
  sink_begin(Scope::all);
  bool ok = read_main(main_path(path));
  sink_end(Scope::all);
  return ok;
}

// Reads over the current settings without resetting them or calling the sink's begin functions,
// then calls both end functions.
bool config_read_layer(const char* path) {
  bool ok = read_main(main_path(path));
  sink_end(Scope::all);
  return ok;
}

// Applies text over the current settings without resetting them or calling the sink's begin or end
// functions. The name is used only in messages and as the base for relative includes.
void config_parse_text(const char* name, std::string_view text) {
  Reader r{&g_config, Scope::all};
  parse_text(r, name ? name : "", text, 0);
}

void config_reload_key_map(const char* path) { reload_map(path, Scope::key_map); }
void config_reload_gamepad_map(const char* path) { reload_map(path, Scope::gamepad_map); }
