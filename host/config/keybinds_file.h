#pragma once
// keybinds.ini: the keyboard keys of each player's twelve buttons, kept next
// to the executable and read whenever the launcher closes.
#include <cstddef>
#include <cstdint>

#include "host/input/input_controls.h"

constexpr int kKeybindFields = 12;  // a, b, x, y, l, r, start, select, up, down, left, right
constexpr size_t kKeybindsPathMax = 511;

struct KeyboardPlayer {
  uint16_t scancode[kKeybindFields];  // 0: unbound
  bool present;                       // a section of its own was read
};
extern KeyboardPlayer g_keybinds[kPlayers];

// Field names in file order and their controller bits.
extern const char* const kKeybindFieldNames[kKeybindFields];
extern const uint16_t kKeybindFieldBits[kKeybindFields];

void keybinds_defaults();
// "<folder of program path>keybinds.ini", or "keybinds.ini".
void keybinds_path(const char* program_path, char* out, size_t cap);
// Scancode of a key name or alias; 0 for none.
int keybinds_scancode_of(const char* name);
// Defaults, then the file: written when missing, read otherwise.
void keybinds_load(const char* program_path);
bool keybinds_read(const char* path);
bool keybinds_write(const char* path);
// Controller word of one player from SDL's keyboard state.
uint16_t keybinds_word(int player, const bool* keystate, int key_count);
