/*
 * Maps keyboard codes to commands through a chained hash table: entries sit in one growable array,
 * and each bucket holds the index of its newest entry, linked through next. A code packs a key (a
 * keycode or a flagged scancode, at most 0x1FF) with Shift, Ctrl and Alt bits, so the same key
 * with different modifiers is a separate entry. A keybinds section is read as keymap_begin, then
 * keymap_bind_line for each line, then keymap_end, which binds defaults for every control name no
 * line gave. Conflicts on one code are settled in keymap_insert, where the state menu and rewind
 * may take a key from a state slot.
 */
#include "host/input/hotkey_map.h"

#include <SDL3/SDL_keyboard.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "host/input/comma_list.h"
#include "host/input/input_controls.h"

namespace {

struct KeyEntry {
  uint16_t code;
  uint16_t command;
  int next;  // index of the next entry in the bucket, -1 at the end
};

KeyEntry* g_entries = nullptr;
int g_count = 0;
int g_capacity = 0;
int g_buckets[kKeyMapBuckets];
// Lets find run before any clear, because the buckets are filled with -1 on first use.
bool g_buckets_ready = false;
bool g_given[kControlNameCount];
// With alternate state keys, the state menu and rewind default to F7 and F8, and load slots 7 and
// 8 move to F11 and F12.
bool g_alt_state_keys = false;
bool g_ingame_launcher = false;

void ensure_buckets() {
  if (g_buckets_ready) return;
  for (int& b : g_buckets) b = -1;
  g_buckets_ready = true;
}

int find(uint16_t code) {
  ensure_buckets();
  for (int i = g_buckets[code % kKeyMapBuckets]; i >= 0; i = g_entries[i].next)
    if (g_entries[i].code == code) return i;
  return -1;
}

bool is_slot_key(int command) { return command >= kCmdLoad && command < kCmdSave + kStateSlotKeys; }
bool is_menu_key(int command) { return command == kCmdSaveStateMenu || command == kCmdRewind; }

void add(uint16_t code, int command) {
  if (g_count >= kKeyMapMaxEntries) host_fatal("Too many keys");
  if (g_count >= g_capacity) {
    // The array grows in blocks of kKeyMapBlock up to kKeyMapMaxEntries; hitting the limit or a
    // failed realloc goes to host_fatal.
    void* grown = realloc(g_entries, sizeof(KeyEntry) * size_t(g_capacity + kKeyMapBlock));
    if (!grown) host_fatal("realloc failure");
    g_entries = static_cast<KeyEntry*>(grown);
    g_capacity += kKeyMapBlock;
  }
  int bucket = code % kKeyMapBuckets;
  // Each new entry is pushed at the head of its bucket's chain; codes that share a bucket differ
  // by a multiple of kKeyMapBuckets.
  g_entries[g_count] = KeyEntry{code, uint16_t(command), g_buckets[bucket]};
  g_buckets[bucket] = g_count++;
}

const char* skip_blanks(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

bool starts_with_nocase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

void bind_text(int command, const char* text) {
  uint16_t code;
  if (!keymap_parse_binding(text, &code)) return;
  keymap_insert(code, command, text);
}

// The defaults of one control name.
void bind_defaults(int index) {
  const ControlName& c = kControlNames[index];
  static const char* const kPlayer1[kControlsPerPlayer] = {"Up", "Down", "Left", "Right", "Right Shift", "Return",
                                                           "X",  "Z",    "S",    "A",     "C",           "V"};
  char text[32];
  switch (c.first_id) {
    case kCmdControls:
      for (int i = 0; i < kControlsPerPlayer; i++) bind_text(kCmdControls + i, kPlayer1[i]);
      break;
    case kCmdLoad:
      // Load keys default to F1 to F10; with alternate state keys, i 6 and 7 take F11 and F12,
      // leaving F7 and F8 free for the menu and rewind.
      for (int i = 0; i < 10; i++) {
        if (g_alt_state_keys && (i == 6 || i == 7))
          snprintf(text, sizeof text, "F%d", i + 5);
        else
          snprintf(text, sizeof text, "F%d", i + 1);
        bind_text(kCmdLoad + i, text);
      }
      break;
    case kCmdSave:
      for (int i = 0; i < 10; i++) {
        snprintf(text, sizeof text, "Shift+F%d", i + 1);
        bind_text(kCmdSave + i, text);
      }
      break;
    case kCmdFullscreen: bind_text(c.first_id, "Alt+Return"); break;
    case kCmdReset: bind_text(c.first_id, "Ctrl+R"); break;
    case kCmdPause: bind_text(c.first_id, "Shift+P"); break;
    case kCmdPauseDimmed: bind_text(c.first_id, "P"); break;
    case kCmdTurbo: bind_text(c.first_id, "Tab"); break;
    case kCmdDisplayPerf: bind_text(c.first_id, "F"); break;
    case kCmdToggleRenderer: bind_text(c.first_id, "R"); break;
    case kCmdToggleWidescreen: bind_text(c.first_id, "Alt+W"); break;
    case kCmdVolumeUp: bind_text(c.first_id, "Keypad +"); break;
    case kCmdVolumeDown: bind_text(c.first_id, "Keypad -"); break;
    case kCmdSaveStateMenu: bind_text(c.first_id, g_alt_state_keys ? "F7" : "F11"); break;
    case kCmdRewind: bind_text(c.first_id, g_alt_state_keys ? "F8" : "F12"); break;
    // Ctrl+L is bound only when the title enables the in-game launcher.
    case kCmdOpenLauncher:
      if (g_ingame_launcher) bind_text(c.first_id, "Ctrl+L");
      break;
    default: break;
  }
}

}  // namespace

uint16_t keymap_code_of(SDL_Keycode key, SDL_Keymod mods) {
  uint16_t code;
  if (key & SDLK_SCANCODE_MASK) {
    SDL_Keycode low = key & ~SDLK_SCANCODE_MASK;
    // Keys above 0x1FF do not fit the packed code and yield 0, which the callers here treat as no
    // key.
    if (low > 0x1FF) return 0;
    code = uint16_t(kKeyScancodeFlag | low);
  } else {
    if (key == 0 || key > 0x1FF) return 0;
    code = uint16_t(key);
  }
  bool is_shift = key == SDLK_LSHIFT || key == SDLK_RSHIFT;
  bool is_ctrl = key == SDLK_LCTRL || key == SDLK_RCTRL;
  bool is_alt = key == SDLK_LALT || key == SDLK_RALT;
  // A modifier key does not mark itself, so Left Shift alone gives its plain code rather than
  // Shift+Shift; the left and right modifiers set the same bit.
  if ((mods & SDL_KMOD_SHIFT) && !is_shift) code |= kKeyShift;
  if ((mods & SDL_KMOD_CTRL) && !is_ctrl) code |= kKeyCtrl;
  if ((mods & SDL_KMOD_ALT) && !is_alt) code |= kKeyAlt;
  return code;
}

bool keymap_parse_binding(const char* text, uint16_t* code) {
  const char* s = skip_blanks(text);
  SDL_Keymod mods = SDL_KMOD_NONE;
  // Prefixes may come in any order and case and may repeat: "ctrl+shift+F1" sets both bits before
  // F1 is looked up.
  for (;;) {
    if (starts_with_nocase(s, "Shift+")) {
      mods |= SDL_KMOD_LSHIFT;
      s += 6;
    } else if (starts_with_nocase(s, "Ctrl+")) {
      mods |= SDL_KMOD_LCTRL;
      s += 5;
    } else if (starts_with_nocase(s, "Alt+")) {
      mods |= SDL_KMOD_LALT;
      s += 4;
    } else {
      break;
    }
  }
  // An empty name, a name SDL does not know, or a key outside the code range is reported with the
  // original text.
  SDL_Keycode key = *s ? SDL_GetKeyFromName(s) : SDLK_UNKNOWN;
  uint16_t c = key == SDLK_UNKNOWN ? 0 : keymap_code_of(key, mods);
  if (!c) {
    printf("Unknown key: '%s'\n", text);
    return false;
  }
  *code = c;
  return true;
}

void keymap_clear() {
  g_count = 0;
  // Forgetting the buckets is enough to empty the table; the array keeps its capacity.
  g_buckets_ready = false;
  ensure_buckets();
}

int keymap_lookup(uint16_t code) {
  int i = find(code);
  return i < 0 ? int(kCmdNone) : int(g_entries[i].command);
}

void keymap_insert(uint16_t code, int command, const char* text) {
  int i = find(code);
  if (i < 0) {
    add(code, command);
    return;
  }
  // On a code already bound, a state menu or rewind binding replaces a load or save slot, a slot
  // binding never replaces them, and any other pair keeps the first binding and reports the
  // second. Because keymap_end binds defaults after all the lines, a default that collides with a
  // user's key loses and is reported.
  int existing = g_entries[i].command;
  if (is_menu_key(command) && is_slot_key(existing)) {
    g_entries[i].command = uint16_t(command);
  } else if (is_slot_key(command) && is_menu_key(existing)) {
    // The state menu and rewind keep their key; the slot stays unbound.
  } else {
    printf("Duplicate key: '%s'\n", text);
  }
}

int keymap_entry_count() { return g_count; }

void keymap_bind_line(const char* control, const char* value) {
  int index = control_find(control);
  if (index < 0) return;
  // Marking the name as given means its defaults are skipped, even if every entry is empty or
  // None.
  g_given[index] = true;
  const ControlName& c = kControlNames[index];
  char entry[256];
  int slot = 0;
  const char* p = value;
  while (comma_list_next(&p, entry, sizeof entry)) {
    const char* start = entry;
    int command = c.first_id + (c.count > 1 ? slot : 0);
    // Empty, "None" and "(unbound)" entries still use up a position, so "F1, None, F3" binds the
    // first and third commands.
    bool skip = !*start || strcasecmp(start, "None") == 0 || strcasecmp(start, "(unbound)") == 0;
    if (!skip && (c.count == 1 || slot < c.count)) {
      uint16_t code;
      // Entries bound before the unknown one stay bound.
      if (!keymap_parse_binding(start, &code)) return;  // an unknown name ends the value
      keymap_insert(code, command, start);
    }
    slot++;
  }
}

void keymap_set_title_defaults(bool alt_state_keys, bool ingame_launcher) {
  g_alt_state_keys = alt_state_keys;
  g_ingame_launcher = ingame_launcher;
}

void keymap_begin() {
  keymap_clear();
  for (bool& g : g_given) g = false;
}

void keymap_end() {
  for (int i = 0; i < kControlNameCount; i++)
    if (!g_given[i]) bind_defaults(i);
}

void keymap_dump() {
  static const char* const kHotkeys[] = {"VolumeUp", "VolumeDown", "SaveStateMenu", "Rewind", "Screenshot",
                                         "DisplayPerf", "Pause", "Reset", "OpenLauncher"};
  static const char* const kProbes[] = {"Keypad +", "Keypad -", "F11", "F12", "F",  "P",
                                        "=",        "-",        "F7",  "F8",  "R", "L"};
  static const char* const kPrefixes[] = {"", "Shift+", "Ctrl+"};
  for (const char* name : kHotkeys) {
    // Each hotkey is probed across twelve key names with no modifier, Shift or Ctrl through
    // keymap_command; the last matching combination is printed, so only one binding shows even
    // when several exist.
    int command = kControlNames[control_find(name)].first_id;
    char found[48] = "";
    for (const char* probe : kProbes) {
      SDL_Keycode key = SDL_GetKeyFromName(probe);
      static const SDL_Keymod kMods[] = {SDL_KMOD_NONE, SDL_KMOD_LSHIFT, SDL_KMOD_LCTRL};
      for (int m = 0; m < 3; m++)
        if (keymap_command(key, kMods[m]) == command) snprintf(found, sizeof found, "%s%s", kPrefixes[m], probe);
    }
    printf("[keymap] %s = %s\n", name, *found ? found : "(unbound among the probed keys)");
  }
}
