// The two files the launcher touches besides rom.cfg: ROM names resolved to
// existing files, and the choices written into config.ini.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/launcher_page.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Fails when the absolute path plus its terminator does not fit cap, leaving out unchanged.
bool make_full(const char* path, char* out, size_t cap) {
  char full[kPlatformPathMax + 1];
  if (!platform_absolute_path(path, full, sizeof full) || strlen(full) + 1 > cap) return false;
  memcpy(out, full, strlen(full) + 1);
  return true;
}

// Case-insensitive check for .sfc or .smc; stem_len gets the length without the extension, e.g. 4
// for "game.SFC". Names shorter than four characters never match.
bool has_rom_extension(const char* name, size_t* stem_len) {
  size_t n = strlen(name);
  if (n < 4) return false;
  const char* ext = name + n - 4;
  if (strcasecmp(ext, ".sfc") != 0 && strcasecmp(ext, ".smc") != 0) return false;
  *stem_len = n - 4;
  return true;
}

// One key the page owns; done is set once it has been written, so each key is written at most
// once.
struct Row {
  const char* section;
  const char* key;
  std::string value;
  bool done = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A trailing '\r' is also dropped, so CRLF files compare like LF files.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Case-insensitive, so "[graphics]" and "vsync" match the rows' "Graphics" and "VSync".
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Section name of a header line ("[Graphics]" -> "Graphics"), or empty.
std::string_view header_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return {};
  return line.substr(1, line.size() - 2);
}

// Appends the still-unwritten rows of section; called just before the next header, so added keys
// land at the end of their own section.
void flush_section(std::string& out, std::vector<Row>& rows, std::string_view section) {
  for (Row& r : rows)
    if (!r.done && same_text(section, r.section)) {
      out += std::string(r.key) + " = " + r.value + "\n";
      r.done = true;
    }
}

// Replaces the rows' keys where they stand, adds the missing ones at the end
// of their section (or in a new section at the end), keeps every other line.
std::string set_keys_in_place(std::string_view text, std::vector<Row>& rows) {
  // Example: "[Graphics]\nVSync = 0\n" with rows VSync=1 and Fullscreen=0 gives "[Graphics]\nVSync
  // = 1\nFullscreen = 0\n".
  std::string out;
  // Empty until the first header, and no row has an empty section, so keys above any header are
  // never replaced.
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack a newline; it is still written with one.
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view name = header_name(line);
    if (!name.empty()) {
      flush_section(out, rows, section);
      section.assign(name);
      out.append(line);
      out += "\n";
      continue;
    }
    std::string_view t = trim(line);
    size_t eq = t.find('=');
    bool replaced = false;
    // Only key = value lines that are not '#' comments are candidates; a found '=' means t is not
    // empty.
    if (eq != std::string_view::npos && t.front() != '#') {
      std::string_view key = trim(t.substr(0, eq));
      // Only the first occurrence of a key in its section is replaced; later duplicates stay as
      // they are because the row is already done.
      for (Row& r : rows)
        if (!r.done && same_text(section, r.section) && same_text(key, r.key)) {
          out += std::string(r.key) + " = " + r.value + "\n";
          r.done = replaced = true;
          break;
        }
    }
    if (!replaced) {
      out.append(line);
      out += "\n";
    }
  }
  flush_section(out, rows, section);
  // Rows whose section never appeared get a new header at the end; flush_section then writes all
  // of that section's rows at once, so the header is not repeated.
  for (Row& r : rows)
    if (!r.done) {
      out += std::string("\n[") + r.section + "]\n";
      flush_section(out, rows, r.section);
    }
  return out;
}

// A new file is these three parts with the page's Graphics keys and the Volume line placed between
// them.
const char kFreshHead[] =
    "[General]\nAutosave = 0\nDisableFrameDelay = 0\nSkipLauncher = 0\nRunAhead = 0\n\n[Graphics]\n";
const char kFreshGraphicsTail[] =
    "NewRenderer = 0\nNoSpriteLimits = 1\nOutputMethod = OpenGL\nFrameBlend = 0\nRenderer = opengl\n\n"
    "[Sound]\nEnableAudio = 1\n";
const char kFreshTail[] =
    "AudioFreq = 48000\nAudioChannels = 2\nAudioSamples = 2048\n\n"
    "[KeyMap]\nFullscreen = Alt+Return\nTurbo = Tab\nReset = Ctrl+r\nPause = Shift+p\nToggleWidescreen = Alt+w\n"
    "SaveStateMenu = F11\nRewind = F12\n\n"
    "[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = false\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

}  // namespace

bool resolve_rom_path(const char* name, char* out, size_t capacity) {
  if (!name || !*name || !capacity) return false;
  if (platform_is_readable_file(name)) return make_full(name, out, capacity);
  size_t stem_len = 0;
  bool with_ext = has_rom_extension(name, &stem_len);
  std::string stem(name, stem_len);
  // Searched in this order; the first readable candidate wins.
  static const char* const kPrefixes[] = {"",
                                          "./",
                                          "../",
                                          "../../",
                                          "roms para recompilar/",
                                          "../roms para recompilar/",
                                          "../../roms para recompilar/",
                                          "../../../roms para recompilar/"};
  for (const char* prefix : kPrefixes) {
    // Up to four tries per prefix: the name as given, then, when it has a ROM extension, the stem
    // with .sfc, .smc and .SMC. For "game.smc" under "../" these are "../game.smc", "../game.sfc",
    // "../game.smc" and "../game.SMC".
    std::string tries[4] = {std::string(prefix) + name};
    int n = 1;
    if (with_ext)
      for (const char* ext : {".sfc", ".smc", ".SMC"}) tries[n++] = std::string(prefix) + stem + ext;
    for (int i = 0; i < n; i++)
      if (platform_is_readable_file(tries[i].c_str())) return make_full(tries[i].c_str(), out, capacity);
  }
  return false;
}

bool write_launcher_config(const char* path, int fullscreen, int scale, int aspect, int filter, int vsync,
                           int volume) {
  // An out-of-range aspect falls back to 0 and volume is clamped to 0..100 below, while
  // fullscreen, scale and vsync are written as given.
  if (aspect < 0 || aspect > 3) aspect = 0;
  std::vector<Row> rows = {
      {"Graphics", "DisplayAspect", launcher_aspect_name(aspect)},
      {"Graphics", "Widescreen", aspect == 1 || aspect == 2 ? "1" : "0"},
      {"Graphics", "IgnoreAspectRatio", aspect == 3 ? "1" : "0"},
      {"Graphics", "Fullscreen", std::to_string(fullscreen)},
      {"Graphics", "WindowScale", std::to_string(scale)},
      {"Graphics", "LinearFiltering", filter == kFilterSmooth ? "1" : "0"},
      {"Graphics", "Shader", filter == kFilterCrt ? kLauncherCrtShader : ""},
      {"Graphics", "VSync", std::to_string(vsync)},
      {"Sound", "EnableAudio", "1"},
      {"Sound", "Volume", std::to_string(volume < 0 ? 0 : volume > 100 ? 100 : volume)},
  };
  // The CRT look is a shader preset, which only the OpenGL presenter runs.
  if (filter == kFilterCrt) {
    // Appended after the first ten rows, so rows[9] stays the Volume row.
    rows.push_back({"Graphics", "OutputMethod", "OpenGL"});
    rows.push_back({"Graphics", "Renderer", "opengl"});
  }
  std::vector<uint8_t> old;
  ReadStatus st = platform_read_file(path, kConfigFileMax, &old);
  std::string text;
  if (st == ReadStatus::ok) {
    // Existing file: the page's keys are merged in and every unrelated line is kept.
    text = set_keys_in_place(std::string_view(reinterpret_cast<const char*>(old.data()), old.size()), rows);
  } else if (st == ReadStatus::missing) {
    // OutputMethod and Renderer are skipped here because kFreshGraphicsTail already writes them.
    std::string graphics;
    for (Row& r : rows)
      if (strcmp(r.section, "Graphics") == 0 && strcmp(r.key, "OutputMethod") != 0 && strcmp(r.key, "Renderer") != 0)
        graphics += std::string(r.key) + " = " + r.value + "\n";
    // rows[9] is the clamped Volume row; EnableAudio comes from kFreshGraphicsTail.
    text = std::string(kFreshHead) + graphics + kFreshGraphicsTail + "Volume = " + rows[9].value + "\n" + kFreshTail;
  } else {
    return false;  // unreadable: never replace what we could not read
  }
  // The whole text goes to platform_write_file_atomic in one call, and its result is the
  // function's result.
  return platform_write_file_atomic(path, text.data(), text.size());
}
