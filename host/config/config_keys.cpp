/*
 * Stores one config line, already split into section, key and value, in the settings record.
 * config_apply_key chooses a table row by section and by key, ignoring case. apply_rule parses the
 * value by the row's Kind and writes it through the row's byte offset into ConfigSettings. The
 * returned KeyOutcome tells the caller whether the line was stored, accepted without effect,
 * rejected, or belongs to the key map or the gamepad map. The same file holds the tables of
 * section headers, aspect names and control names, and the name functions that turn settings back
 * into text.
 */
#include "host/config/config_keys.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <strings.h>

#include <cstring>

namespace {

// Each kind selects a parser in apply_rule. An ignored row accepts its key and stores nothing.
enum class Kind {
  boolean,
  integer,
  volume,
  text,
  renderer,
  window_size,
  display_aspect,
  output_method,
  vsync,
  deadzone,
  coverage,
  ignored,
};

// offset is a byte offset into ConfigSettings. cap is used only by text kinds and is the field's
// size, terminator included. The WindowSize row leaves offset at 0 because it writes width and
// height by name.
struct KeyRule {
  int section;
  const char* key;
  Kind kind;
  size_t offset;  // into ConfigSettings
  size_t cap;     // text kinds: buffer size
};

#define FIELD(f) offsetof(ConfigSettings, f)
// Expands to two initializers, offset and size, so rows that use it fill both offset and cap with
// one macro.
#define TEXT(f) offsetof(ConfigSettings, f), sizeof(ConfigSettings::f)

// Section and key together pick a row, and the first match wins. The same key in another section
// is a different setting: Fullscreen in [Graphics] is a number, while Fullscreen in [KeyMap] is a
// control.
const KeyRule kKeys[] = {
    {kSecGeneral, "Autosave", Kind::integer, FIELD(autosave), 0},
    {kSecGeneral, "DisableFrameDelay", Kind::boolean, FIELD(disable_frame_delay), 0},
    {kSecGeneral, "DisplayPerfInTitle", Kind::boolean, FIELD(display_perf_in_title), 0},
    {kSecGeneral, "SkipLauncher", Kind::boolean, FIELD(skip_launcher), 0},
    {kSecGeneral, "RunAhead", Kind::integer, FIELD(run_ahead), 0},
    {kSecGeneral, "EnableSnes9xOracle", Kind::boolean, FIELD(enable_snes9x_oracle), 0},

    {kSecGraphics, "WindowSize", Kind::window_size, 0, 0},
    {kSecGraphics, "Fullscreen", Kind::integer, FIELD(fullscreen), 0},
    {kSecGraphics, "WindowScale", Kind::integer, FIELD(window_scale), 0},
    {kSecGraphics, "NewRenderer", Kind::boolean, FIELD(new_renderer), 0},
    {kSecGraphics, "IgnoreAspectRatio", Kind::boolean, FIELD(ignore_aspect_ratio), 0},
    {kSecGraphics, "NoSpriteLimits", Kind::boolean, FIELD(no_sprite_limits), 0},
    {kSecGraphics, "HiResOutput", Kind::boolean, FIELD(hires_output), 0},
    {kSecGraphics, "DisplayAspect", Kind::display_aspect, FIELD(display_aspect), 0},
    {kSecGraphics, "OutputMethod", Kind::output_method, FIELD(output_method), 0},
    {kSecGraphics, "LinearFiltering", Kind::boolean, FIELD(linear_filtering), 0},
    {kSecGraphics, "Widescreen", Kind::boolean, FIELD(widescreen), 0},
    {kSecGraphics, "Shader", Kind::text, TEXT(shader)},
    {kSecGraphics, "FrameBlend", Kind::boolean, FIELD(frame_blend), 0},
    {kSecGraphics, "VSync", Kind::vsync, FIELD(vsync), 0},
    {kSecGraphics, "Renderer", Kind::renderer, TEXT(renderer)},

    {kSecSound, "EnableAudio", Kind::boolean, FIELD(enable_audio), 0},
    {kSecSound, "Volume", Kind::volume, FIELD(volume), 0},
    {kSecSound, "AudioFreq", Kind::integer, FIELD(audio_freq), 0},
    {kSecSound, "AudioChannels", Kind::integer, FIELD(audio_channels), 0},
    {kSecSound, "AudioSamples", Kind::integer, FIELD(audio_samples), 0},
    // Retired MSU-1 keys: old files still carry them; a rewrite drops them.
    {kSecSound, "Msu1Enabled", Kind::ignored, 0, 0},
    {kSecSound, "Msu1Dir", Kind::ignored, 0, 0},

    {kSecGamepadMap, "GamepadDeadzone", Kind::deadzone, FIELD(gamepad_deadzone), 0},

    {kSecNetplay, "PlayerName", Kind::text, TEXT(player_name)},

    {kSecController, "RewindGesture", Kind::text, TEXT(rewind_gesture)},
    {kSecController, "LauncherGesture", Kind::text, TEXT(launcher_gesture)},

    {kSecRewind, "Enabled", Kind::boolean, FIELD(rewind_enabled), 0},
    {kSecRewind, "Depth", Kind::integer, FIELD(rewind_depth), 0},
    {kSecRewind, "Interval", Kind::integer, FIELD(rewind_interval), 0},

    {kSecDiagnostics, "ExposeCoverageMod", Kind::boolean, FIELD(expose_coverage_mod), 0},
    {kSecDiagnostics, "CoverageCapture", Kind::coverage, FIELD(coverage_capture), 0},
};

// [Video] and [Emulation] are older homes of a few [Graphics]/[General] keys.
const KeyRule kLegacyVideoKeys[] = {
    {kSecNone, "FrameBlend", Kind::boolean, FIELD(frame_blend), 0},
    {kSecNone, "Vsync", Kind::vsync, FIELD(vsync), 0},
    {kSecNone, "Renderer", Kind::renderer, TEXT(renderer)},
    {kSecNone, "LinearFilter", Kind::boolean, FIELD(linear_filtering), 0},
    {kSecNone, "RunAhead", Kind::integer, FIELD(run_ahead), 0},
};

#undef FIELD
#undef TEXT

struct SectionName {
  int section;
  const char* name;
};
// Used both to recognise a header and to turn a section back into its name.
const SectionName kSections[] = {
    {kSecKeyMap, "KeyMap"},         {kSecGraphics, "Graphics"},     {kSecSound, "Sound"},
    {kSecGeneral, "General"},       {kSecFeatures, "Features"},     {kSecGamepadMap, "GamepadMap"},
    {kSecNetplay, "Netplay"},       {kSecController, "Controller"}, {kSecVideo, "Video"},
    {kSecEmulation, "Emulation"},   {kSecRewind, "Rewind"},         {kSecDiagnostics, "Diagnostics"},
};

// Only these names are accepted as control lines. Any other key in [KeyMap] is rejected; in
// [GamepadMap] the same applies once the table rows and EnableGamepadN have been tried.
const char* const kControlNames[] = {
    "Controls",      "ControlsP2",     "ControlsP3",       "ControlsP4",     "ControlsP5",
    "ControlsP6",    "ControlsP7",     "ControlsP8",       "Load",           "Save",
    "Fullscreen",    "Reset",          "Pause",            "PauseDimmed",    "Turbo",
    "WindowBigger",  "WindowSmaller",  "DisplayPerf",      "ToggleRenderer", "ToggleWidescreen",
    "VolumeUp",      "VolumeDown",     "SaveStateMenu",    "Rewind",         "Screenshot",
    "OpenLauncher",  "ToggleVSync",    "ToggleFrameBlend", "ToggleRunAhead",
};

struct AspectName {
  const char* name;
  int index;
};
// Each index has several spellings, matched without regard to case, so "deck" gives 2. The writer
// emits only the first spelling through config_display_aspect_name.
const AspectName kAspectNames[] = {
    {"4:3", 0},  {"CRT", 0},          {"0", 0},         {"Classic", 0}, {"Original", 0},
    {"16:9", 1}, {"8:7", 1},          {"SquarePixels", 1}, {"1", 1},    {"Hack", 1},     {"Wide", 1},
    {"16:10", 2}, {"SteamDeck", 2},   {"2", 2},         {"Deck", 2},    {"8:5", 2},
    {"1:1", 3},  {"SquareFrame", 3},  {"3", 3},         {"Stretch", 3}, {"Estirado", 3}, {"Full", 3},
};

// T must match the declared type of the field at offset: bool for boolean rows, int for the
// numeric kinds, and char for the start of a text buffer.
template <typename T>
T& field(ConfigSettings* s, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(s) + offset);
}

// "<prefix><digit 1..8>" exactly; returns the player index 0..7 or -1.
int numbered_key(const char* key, const char* prefix) {
  // Examples: "enablegamepad3" gives 2, while "EnableGamepad9", "EnableGamepad10" and a bare
  // "EnableGamepad" give -1.
  size_t n = strlen(prefix);
  if (strncasecmp(key, prefix, n) != 0) return -1;
  char d = key[n];
  if (d < '1' || d > '8' || key[n + 1]) return -1;
  return d - '1';
}

// Returns false and leaves the field unchanged when the value does not parse. Integer kinds never
// reject: a non-number reads as 0.
bool apply_rule(HostConfig* cfg, const KeyRule& k, const char* value) {
  ConfigSettings* s = &cfg->s;
  switch (k.kind) {
    case Kind::boolean:
      return config_parse_bool(value, &field<bool>(s, k.offset));
    case Kind::integer:
      field<int>(s, k.offset) = config_parse_int(value);
      return true;
    case Kind::volume: {
      int v = config_parse_int(value);
      // Clamped, so "150" stores 100 and "-5" stores 0.
      field<int>(s, k.offset) = v < 0 ? 0 : v > 100 ? 100 : v;
      return true;
    }
    case Kind::deadzone: {
      int v = config_parse_int(value);
      // Only exactly 10000 is replaced with 3277. The flag records the migration so that a later
      // rewrite can save the new value; every other number is kept as given.
      if (v == kFormerDeadzoneDefault) {
        v = kDeadzoneDefault;
        cfg->deadzone_migrated = true;
      }
      field<int>(s, k.offset) = v;
      return true;
    }
    case Kind::text:
    case Kind::renderer: {
      size_t len = strlen(value);
      // A longer value would be cut into some other value; refuse it whole.
      if (len + 1 > k.cap) return false;
      char* dst = &field<char>(s, k.offset);
      // "auto" is how the writer spells "no particular renderer".
      if (k.kind == Kind::renderer && strcasecmp(value, "auto") == 0) len = 0;
      memcpy(dst, value, len);
      dst[len] = 0;
      return true;
    }
    case Kind::window_size:
      if (strcasecmp(value, "Auto") == 0) {
        s->window_width = s->window_height = 0;
      } else {
        // "1280x720" gives width 1280, because strtoll stops at the 'x', and height 720; "1280" on
        // its own gives height 0.
        s->window_width = config_parse_int(value);
        const char* x = strpbrk(value, "xX");
        s->window_height = x ? config_parse_int(x + 1) : 0;
      }
      return true;
    case Kind::display_aspect: {
      int index = config_display_aspect_from_name(value);
      if (index < 0) return false;
      field<int>(s, k.offset) = index;
      return true;
    }
    case Kind::output_method:
      // Never rejects: any name other than the two listed falls back to kOutputSdl.
      field<int>(s, k.offset) = strcasecmp(value, "OpenGL") == 0         ? kOutputOpenGL
                                : strcasecmp(value, "SDL-Software") == 0 ? kOutputSdlSoftware
                                                                         : kOutputSdl;
      return true;
    case Kind::vsync: {
      bool on;
      // Tested before the boolean parse because "2" is not one of the boolean words.
      if (strcmp(value, "2") == 0 || strcasecmp(value, "adaptive") == 0) {
        field<int>(s, k.offset) = kVSyncAdaptive;
        return true;
      }
      if (!config_parse_bool(value, &on)) return false;
      field<int>(s, k.offset) = on ? kVSyncOn : kVSyncOff;
      return true;
    }
    // Boolean words map to 1 and 0 here. The value -1 ("not set") comes only from the defaults.
    case Kind::coverage: {
      bool on;
      if (!config_parse_bool(value, &on)) return false;
      field<int>(s, k.offset) = on ? 1 : 0;
      return true;
    }
    case Kind::ignored:
      return true;
  }
  // Reached only for a Kind value outside the enumerators.
  return false;
}

KeyOutcome outcome_of(bool ok, const KeyRule& k) {
  if (!ok) return KeyOutcome::rejected;
  return k.kind == Kind::ignored ? KeyOutcome::ignored : KeyOutcome::applied;
}

}  // namespace

// Characters are passed to tolower as unsigned char, because a negative char value is not a valid
// argument to tolower.
bool config_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Only whole words match, in any case, so "YES" and "Off" are accepted; "2" and "" are rejected
// and *out is left untouched. The comma expressions assign first and then return true.
bool config_parse_bool(const char* value, bool* out) {
  static const char* const kFalse[] = {"0", "false", "no", "off"};
  static const char* const kTrue[] = {"1", "true", "yes", "on"};
  for (const char* w : kFalse)
    if (strcasecmp(value, w) == 0) return *out = false, true;
  for (const char* w : kTrue)
    if (strcasecmp(value, w) == 0) return *out = true, true;
  return false;
}

int config_parse_int(const char* value) {
  errno = 0;
  // Base 10. Leading spaces and a sign are accepted and parsing stops at the first non-digit, so
  // "12abc" gives 12 and "abc" gives 0.
  long long v = strtoll(value, nullptr, 10);
  // Out-of-range numbers saturate instead of wrapping into some other value.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int config_display_aspect_from_name(const char* value) {
  for (const AspectName& a : kAspectNames)
    if (strcasecmp(value, a.name) == 0) return a.index;
  return -1;
}

const char* config_display_aspect_name(int index) {
  static const char* const kNames[] = {"4:3", "16:9", "16:10", "1:1"};
  // An index outside 0..3 is written as "4:3".
  return index >= 0 && index <= 3 ? kNames[index] : kNames[0];
}

const char* config_output_method_name(int method) {
  return method == kOutputOpenGL ? "OpenGL" : method == kOutputSdlSoftware ? "SDL-Software" : "SDL";
}

// The brackets are part of the header. A name must match exactly, ignoring case, and be followed
// directly by ']': "[graphics]" gives kSecGraphics, while "[Graphics ]" gives kSecNone.
// "[Controller]" is found in the loop before the prefix check below.
int config_section_of_header(std::string_view header) {
  if (header.size() < 2 || header.front() != '[') return kSecNone;
  for (const SectionName& s : kSections) {
    std::string_view inner = header.substr(1);
    size_t n = strlen(s.name);
    if (inner.size() == n + 1 && inner.back() == ']' && config_equal_nocase(inner.substr(0, n), s.name))
      return s.section;
  }
  static const char kSub[] = "[Controller.";
  // Any header starting with "[Controller." counts, whatever follows the dot and whether or not a
  // closing bracket is present.
  if (header.size() >= sizeof kSub - 1 && config_equal_nocase(header.substr(0, sizeof kSub - 1), kSub))
    return kSecControllerSub;
  return kSecNone;
}

const char* config_section_name(int section) {
  for (const SectionName& s : kSections)
    if (s.section == section) return s.name;
  // Unknown sections give the empty string.
  return section == kSecControllerSub ? "Controller." : "";
}

bool config_is_control_name(const char* name) {
  for (const char* c : kControlNames)
    if (strcasecmp(name, c) == 0) return true;
  return false;
}

KeyOutcome config_apply_key(HostConfig* cfg, int section, const char* key, const char* value) {
  // In the legacy sections an unknown key is ignored rather than rejected.
  if (section == kSecVideo || section == kSecEmulation) {
    for (const KeyRule& k : kLegacyVideoKeys)
      if (strcasecmp(key, k.key) == 0) return outcome_of(apply_rule(cfg, k, value), k);
    return KeyOutcome::ignored;
  }
  if (section == kSecControllerSub) return KeyOutcome::ignored;
  // The table is not consulted for [KeyMap]: every control name goes to the key map and every
  // other key is rejected.
  if (section == kSecKeyMap) return config_is_control_name(key) ? KeyOutcome::key_map : KeyOutcome::rejected;

  // The table is tried before the numbered and control keys below, so GamepadDeadzone in
  // [GamepadMap] is handled by its row.
  for (const KeyRule& k : kKeys)
    if (k.section == section && strcasecmp(key, k.key) == 0) return outcome_of(apply_rule(cfg, k, value), k);

  if (section == kSecGamepadMap) {
    int player = numbered_key(key, "EnableGamepad");
    if (player >= 0) {
      return config_parse_bool(value, &cfg->s.enable_gamepad[player]) ? KeyOutcome::applied
                                                                      : KeyOutcome::rejected;
    }
    return config_is_control_name(key) ? KeyOutcome::gamepad_map : KeyOutcome::rejected;
  }
  if (section == kSecController) {
    // In [Controller], keys that do not start with SourceP are ignored, and so is an out-of-range
    // player such as "SourceP9". A value outside 0..2, such as "3", is rejected, and source_given
    // stays as it was.
    if (strncasecmp(key, "SourceP", 7) != 0) return KeyOutcome::ignored;
    int player = numbered_key(key, "SourceP");
    if (player < 0) return KeyOutcome::ignored;
    int v = config_parse_int(value);
    if (v < 0 || v > 2) return KeyOutcome::rejected;
    cfg->s.source[player] = v;
    cfg->s.source_given[player] = true;
    return KeyOutcome::applied;
  }
  // The [Rewind] rows were already matched by the table above, so any other key there is ignored.
  // Unknown keys in every remaining section are rejected.
  if (section == kSecRewind) return KeyOutcome::ignored;
  return KeyOutcome::rejected;
}
