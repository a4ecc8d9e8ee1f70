// Rewriting config.ini in place: every line the user wrote stays where it
// was (comments, order, unknown sections and keys); only the values this
// program owns are replaced, and missing ones are added to their section.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_keys.h"
#include "host/host_log.h"
#include "platform/files.h"

namespace {

constexpr int kWriteRows = 38;

struct WriteRow {
  const char* section;
  int section_id;
  char key[24];
  std::string value;
  bool applies;
};

const char* onoff(bool v) { return v ? "1" : "0"; }
const char* truefalse(bool v) { return v ? "true" : "false"; }

void add(std::vector<WriteRow>& rows, const char* section, const char* key, std::string value, bool applies = true) {
  WriteRow r{section, config_section_of_header(std::string("[") + section + "]"), {}, std::move(value), applies};
  snprintf(r.key, sizeof r.key, "%s", key);
  rows.push_back(std::move(r));
}

std::vector<WriteRow> build_rows(const HostConfig& c) {
  const ConfigSettings& s = c.s;
  std::vector<WriteRow> rows;
  rows.reserve(kWriteRows);
  add(rows, "Graphics", "WindowScale", std::to_string(s.window_scale ? s.window_scale : 3));
  add(rows, "Graphics", "Fullscreen", std::to_string(s.fullscreen));
  add(rows, "Graphics", "DisplayAspect", config_display_aspect_name(s.display_aspect));
  add(rows, "Graphics", "OutputMethod", config_output_method_name(s.output_method));
  add(rows, "Graphics", "LinearFiltering", onoff(s.linear_filtering));
  add(rows, "Graphics", "Shader", s.shader);
  add(rows, "Graphics", "Widescreen", onoff(s.widescreen));
  add(rows, "Sound", "EnableAudio", onoff(s.enable_audio));
  add(rows, "Sound", "AudioFreq", std::to_string(s.audio_freq));
  add(rows, "GamepadMap", "EnableGamepad1", truefalse(s.enable_gamepad[0]));
  add(rows, "GamepadMap", "EnableGamepad2", truefalse(s.enable_gamepad[1]));
  add(rows, "General", "SkipLauncher", onoff(s.skip_launcher));
  add(rows, "GamepadMap", "GamepadDeadzone", std::to_string(s.gamepad_deadzone));
  add(rows, "Netplay", "PlayerName", s.player_name);
  add(rows, "Graphics", "FrameBlend", onoff(s.frame_blend));
  add(rows, "Graphics", "VSync", s.vsync == kVSyncAdaptive ? "adaptive" : s.vsync == kVSyncOff ? "0" : "1");
  add(rows, "Graphics", "Renderer", s.renderer[0] ? s.renderer : "auto");
  add(rows, "General", "RunAhead", std::to_string(s.run_ahead));
  add(rows, "Sound", "Volume", std::to_string(s.volume));
  add(rows, "Controller", "SourceP1", std::to_string(s.source[0]));
  add(rows, "Controller", "SourceP2", std::to_string(s.source[1]));
  for (int p = 3; p <= kConfigPlayers; p++) {
    char key[24];
    snprintf(key, sizeof key, "EnableGamepad%d", p);
    add(rows, "GamepadMap", key, truefalse(s.enable_gamepad[p - 1]), p <= c.ports);
    snprintf(key, sizeof key, "SourceP%d", p);
    add(rows, "Controller", key, std::to_string(s.source[p - 1]), p <= c.ports);
  }
  add(rows, "Rewind", "Enabled", onoff(s.rewind_enabled), c.rewind_is_titles);
  add(rows, "Rewind", "Depth", std::to_string(s.rewind_depth), c.rewind_is_titles);
  add(rows, "Rewind", "Interval", std::to_string(s.rewind_interval), c.rewind_is_titles);
  add(rows, "KeyMap", "VolumeUp", c.volume_up_value, c.volume_keys_migrated);
  add(rows, "KeyMap", "VolumeDown", c.volume_down_value, c.volume_keys_migrated);
  return rows;
}

// Row texts after config.ini alone and with config.local.ini on top.
struct Layers {
  bool have_local = false;
  std::vector<std::string> base, local;
} g_layers;

std::vector<std::string> row_values(const HostConfig& c) {
  std::vector<std::string> v;
  for (const WriteRow& r : build_rows(c)) v.push_back(r.value);
  return v;
}

// A value config.local.ini supplied, and that nobody changed since, is written
// back as config.ini had it: the local file stays an overlay.
void apply_layers(std::vector<WriteRow>& rows) {
  if (!g_layers.have_local || g_layers.base.size() != rows.size()) return;
  for (size_t i = 0; i < rows.size(); i++)
    if (g_layers.local[i] != g_layers.base[i] && rows[i].value == g_layers.local[i]) rows[i].value = g_layers.base[i];
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

bool blank_line(std::string_view s) { return skip_blanks(s).empty(); }

// The key of a "key = value" line, or empty.
std::string_view line_key(std::string_view text) {
  if (text.empty() || text.front() == '#' || text.front() == ';' || text.front() == '!') return {};
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view key = text.substr(0, eq);
  while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
  if (key.find('#') != std::string_view::npos) return {};
  return key;
}

// The "# ..." tail of a line and the blanks before it, kept when its value
// is replaced.
struct Tail {
  std::string gap;
  std::string comment;
};
Tail trailing_comment(std::string_view text) {
  size_t eq = text.find('=');
  size_t hash = text.find('#', eq == std::string_view::npos ? 0 : eq);
  if (hash == std::string_view::npos) return {};
  size_t start = hash;
  while (start > eq + 1 && is_blank(text[start - 1])) start--;
  return {std::string(text.substr(start, hash - start)), std::string(text.substr(hash))};
}

// "key = value" with the old line's comment; the separating blank is not
// doubled when the value is empty, so a second rewrite gives the same line.
std::string with_tail(std::string line, const Tail& tail) {
  if (tail.comment.empty()) return line;
  if (!is_blank(line.back())) line += tail.gap.empty() ? " " : tail.gap;
  return line + tail.comment;
}

struct AliasKey {
  const char* key;
  const char* section;
  const char* row_key;
};
// Keys of [Video] and [Emulation] that the reader takes as these rows.
const AliasKey kAliases[] = {
    {"FrameBlend", "Graphics", "FrameBlend"}, {"Vsync", "Graphics", "VSync"},
    {"Renderer", "Graphics", "Renderer"},     {"LinearFilter", "Graphics", "LinearFiltering"},
    {"RunAhead", "General", "RunAhead"},
};

int find_row(const std::vector<WriteRow>& rows, int section, std::string_view key) {
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].section_id == section && config_equal_nocase(key, rows[i].key)) return static_cast<int>(i);
  return -1;
}

// The line as the reader sees it: comment cut, blanks trimmed.
std::string_view logical_line(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view s = skip_blanks(hash == std::string_view::npos ? raw : raw.substr(0, hash));
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Sections are recognised exactly as the reader recognises them, so a value
// is never written under a header the reader would skip.
struct Rewriter {
  std::vector<WriteRow> rows;
  std::vector<bool> done;
  std::vector<std::string> out;
  int section = kSecNone;
  bool in_section = false;
  size_t section_start = 0;  // index in out after the header

  std::string row_line(int i) const { return std::string(rows[i].key) + " = " + rows[i].value; }

  // The rows of the section that closes here go before its trailing blank
  // lines, so the blank line before the next header stays where it was.
  void flush_section() {
    if (!in_section || section == kSecNone) return;
    size_t at = out.size();
    while (at > section_start && blank_line(out[at - 1])) at--;
    std::vector<std::string> pending;
    for (size_t i = 0; i < rows.size(); i++)
      if (!done[i] && rows[i].section_id == section) {
        pending.push_back(row_line(static_cast<int>(i)));
        done[i] = true;
      }
    out.insert(out.begin() + static_cast<long>(at), pending.begin(), pending.end());
  }

  void line(std::string_view raw) {
    std::string_view logical = logical_line(raw);
    bool has_nul = logical.find('\0') != std::string_view::npos;
    if (!logical.empty() && !has_nul && logical.front() == '[') {
      flush_section();
      section = config_section_of_header(logical);
      in_section = true;
      out.emplace_back(raw);
      section_start = out.size();
      return;
    }
    std::string_view text = skip_blanks(raw);
    std::string_view key = line_key(text);
    if (section != kSecNone && !key.empty()) {
      if (section == kSecSound && (config_equal_nocase(key, "Msu1Enabled") || config_equal_nocase(key, "Msu1Dir")))
        return;
      int row = find_row(rows, section, key);
      if (row >= 0 && rows[row].applies) {
        // Later copies of a key would override the new value on the next
        // read; they get it too.
        out.push_back(with_tail(row_line(row), trailing_comment(text)));
        done[row] = true;
        return;
      }
      if (section == kSecVideo || section == kSecEmulation) {
        for (const AliasKey& a : kAliases) {
          if (!config_equal_nocase(key, a.key)) continue;
          int target = find_row(rows, config_section_of_header(std::string("[") + a.section + "]"), a.row_key);
          if (target >= 0) {
            out.push_back(with_tail(std::string(key) + " = " + rows[target].value, trailing_comment(text)));
            return;
          }
        }
      }
    }
    out.emplace_back(raw);
  }

  void finish() {
    flush_section();
    for (size_t i = 0; i < rows.size(); i++) {
      if (done[i]) continue;
      out.emplace_back("");
      out.push_back(std::string("[") + rows[i].section + "]");
      for (size_t j = i; j < rows.size(); j++)
        if (!done[j] && rows[j].section_id == rows[i].section_id) {
          out.push_back(row_line(static_cast<int>(j)));
          done[j] = true;
        }
    }
  }
};

}  // namespace

void config_remember_base_layer() {
  g_layers.base = row_values(g_config);
  g_layers.have_local = false;
}

void config_remember_local_layer() {
  g_layers.local = row_values(g_config);
  g_layers.have_local = true;
}

void config_forget_layers() { g_layers = Layers{}; }

std::vector<std::string> config_row_values() { return row_values(g_config); }

std::string config_rewrite_text(std::string_view existing) {
  Rewriter w;
  w.rows = build_rows(g_config);
  apply_layers(w.rows);
  w.done.resize(w.rows.size());
  for (size_t i = 0; i < w.rows.size(); i++) w.done[i] = !w.rows[i].applies;
  size_t pos = 0;
  while (pos < existing.size()) {
    size_t nl = existing.find('\n', pos);
    std::string_view line = existing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? existing.size() : nl + 1;
    // All of them, so that a second rewrite finds nothing more to drop.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    w.line(line);
  }
  w.finish();
  std::string text;
  for (const std::string& l : w.out) {
    text += l;
    text += '\n';
  }
  return text;
}

bool config_write(const char* path) {
  const char* p = path && *path ? path : "config.ini";
  std::vector<uint8_t> bytes;
  ReadStatus status = platform_read_file(p, kConfigFileMax, &bytes);
  // Only a missing file counts as empty: anything else that cannot be read
  // would be replaced by a file without the user's lines.
  if (status != ReadStatus::ok && status != ReadStatus::missing) {
    fprintf(stderr, "Warning: unable to write config file %s\n", p);
    return false;
  }
  std::string text =
      config_rewrite_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!platform_write_file_atomic(p, text.data(), text.size())) {
    fprintf(stderr, "Warning: unable to write config file %s\n", p);
    return false;
  }
  return true;
}

bool config_run_migrations() {
  bool any = false;
  if (g_config.deadzone_migrated) {
    host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
             kDeadzoneDefault);
    any = true;
  }
  if (g_config.volume_keys_migrated) {
    host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    any = true;
  }
  return any && config_write(g_config.path);
}

void config_mark_changed() { g_config.changed_at_run_time = true; }

bool config_save_if_changed() {
  if (!g_config.changed_at_run_time) return false;
  if (!config_write(g_config.path)) return false;
  g_config.changed_at_run_time = false;
  return true;
}
