#pragma once
// The key map: 16-bit key codes (key plus Shift/Ctrl/Alt) to command ids,
// filled from the [KeyMap] lines and the built-in defaults.
#include <SDL3/SDL_keycode.h>

#include <cstdint>

constexpr int kKeyMapBuckets = 255;
constexpr int kKeyMapBlock = 256;
constexpr int kKeyMapMaxEntries = 10000;
constexpr uint16_t kKeyScancodeFlag = 0x200;
constexpr uint16_t kKeyAlt = 0x400;
constexpr uint16_t kKeyShift = 0x800;
constexpr uint16_t kKeyCtrl = 0x1000;

// Key code of a key as it arrives with its modifier state; 0 when the key
// lies outside the bindable range.
uint16_t keymap_code_of(SDL_Keycode key, SDL_Keymod mods);
// Key code of one binding text such as "Shift+F1" or "Ctrl+Keypad +".
bool keymap_parse_binding(const char* text, uint16_t* code);

void keymap_clear();
// Command bound to a key code, or kCmdNone.
int keymap_lookup(uint16_t code);
inline int keymap_command(SDL_Keycode key, SDL_Keymod mods) {
  uint16_t code = keymap_code_of(key, mods);
  return code ? keymap_lookup(code) : 0;
}
// Binds a code; the duplicate rules decide between an old and a new binding.
void keymap_insert(uint16_t code, int command, const char* text);
int keymap_entry_count();

// One [KeyMap] line: control name and its comma-separated list.
void keymap_bind_line(const char* control, const char* value);
// The title's influence on the defaults (F7/F8 for the state keys, Ctrl+L).
void keymap_set_title_defaults(bool alt_state_keys, bool ingame_launcher);
// Begin and end of a read: forget which names were given; bind the defaults
// of every name the lines did not give.
void keymap_begin();
void keymap_end();

// The KEYMAP_DUMP report of nine hotkeys over a set of probe keys.
void keymap_dump();
