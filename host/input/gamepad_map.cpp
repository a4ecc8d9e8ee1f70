/*
 * Keeps the gamepad bindings in one growable array, searched front to back, where each entry ties
 * a player slot and a button, plus a mask of modifier buttons, to a command. Reading a
 * [GamepadMap] section runs gamepad_map_begin, then gamepad_map_bind_line for each line, then
 * gamepad_map_end, which adds default controls for every player whose Controls line never came.
 * Each line's value is split on commas into positions, and each position is parsed as a '+'-joined
 * chain of button names. Entries with more modifiers are kept ahead of those with fewer, so the
 * first match in gamepad_map_lookup is the most specific one.
 */
#include "host/input/gamepad_map.h"

#include <strings.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "host/input/comma_list.h"
#include "host/input/input_controls.h"

namespace {

struct PadEntry {
  // Packs slot and button into one number; with 17 buttons, slot 1's A (button 0) becomes 17.
  uint16_t key;  // slot * kPadButtons + button
  uint16_t command;
  uint32_t modifiers;
};

PadEntry* g_entries = nullptr;
int g_count = 0;
int g_capacity = 0;
// Set per slot once a Controls line for that player has been read; gamepad_map_end gives defaults
// only to slots still false.
bool g_controls_given[kPlayers];

struct ButtonName {
  const char* name;
  int button;
};
// Tried in this order; the first whose name starts the text wins.
const ButtonName kButtonNames[] = {
    {"Back", 4},     {"Guide", 5},     {"Start", 6},      {"L3", 7},        {"R3", 8},  {"L1", 9},  {"R1", 10},
    {"DpadUp", 11},  {"DpadDown", 12}, {"DpadLeft", 13},  {"DpadRight", 14}, {"L2", 15}, {"R2", 16}, {"Lb", 9},
    {"Rb", 10},      {"A", 0},         {"B", 1},          {"X", 2},         {"Y", 3},
};

// Slot a control name binds into.
int slot_of_control(const char* control) {
  // "Controls" and any unrecognised name bind to player 1; "ControlsP2" to "ControlsP8" give slots
  // 1 to 7, and any text after the digit sends the name back to slot 0.
  if (strcasecmp(control, "Controls") == 0) return 0;
  if (strncasecmp(control, "ControlsP", 9) == 0 && control[9] >= '2' && control[9] <= '8' && !control[10])
    return control[9] - '1';
  return 0;
}

void bind_chain(int slot, int command, const char* text) {
  uint32_t modifiers;
  int button;
  if (gamepad_parse_chain(text, &modifiers, &button)) gamepad_map_add(slot, button, modifiers, command);
}

}  // namespace

int gamepad_button_from_name(const char* name) {
  // Matching is by prefix, in table order, which is why "Back" is tried before "B"; a name with
  // trailing text such as "AButton" still gives A.
  for (const ButtonName& b : kButtonNames)
    if (strncasecmp(name, b.name, strlen(b.name)) == 0) return b.button;
  return -1;
}

bool gamepad_parse_chain(const char* text, uint32_t* modifiers, int* button) {
  // Blanks are dropped first, so "Back + A" reads as "Back+A"; anything past 127 kept characters
  // is cut off.
  char compact[128];
  size_t n = 0;
  for (const char* p = text; *p && n + 1 < sizeof compact; p++)
    if (*p != ' ' && *p != '\t') compact[n++] = *p;
  compact[n] = 0;
  uint32_t mask = 0;
  int last = -1;
  char* part = compact;
  // Every name before a '+' adds its bit to the mask, and the last name is the button: "Back+L1+A"
  // gives mask (1<<4)|(1<<9) = 528 and button 0. An empty part, as in "A+", matches no name and
  // fails.
  for (;;) {
    char* plus = strchr(part, '+');
    if (plus) *plus = 0;
    int b = gamepad_button_from_name(part);
    if (b < 0) {
      printf("Unknown gamepad button: '%s'\n", part);
      return false;
    }
    if (plus) {
      mask |= 1u << b;
      part = plus + 1;
    } else {
      last = b;
      break;
    }
  }
  *modifiers = mask;
  *button = last;
  return true;
}

void gamepad_map_clear() { g_count = 0; }

void gamepad_map_add(int slot, int button, uint32_t modifiers, int command) {
  if (slot < 0 || slot >= kPlayers || button < 0 || button >= kPadButtons) return;
  // The array grows in blocks of 64 up to 1000 entries; hitting the limit or a failed realloc goes
  // to host_fatal.
  if (g_count >= kGamepadMapMaxEntries) host_fatal("Too many joypad keys");
  if (g_count >= g_capacity) {
    void* grown = realloc(g_entries, sizeof(PadEntry) * size_t(g_capacity + kGamepadMapBlock));
    if (!grown) host_fatal("realloc failure");
    g_entries = static_cast<PadEntry*>(grown);
    g_capacity += kGamepadMapBlock;
  }
  // Entries with more modifiers come first, so that Select+A is found before A.
  PadEntry e{uint16_t(slot * kPadButtons + button), uint16_t(command), modifiers};
  int bits = std::popcount(modifiers);
  int at = g_count;
  while (at > 0 && std::popcount(g_entries[at - 1].modifiers) < bits) at--;
  memmove(g_entries + at + 1, g_entries + at, sizeof(PadEntry) * size_t(g_count - at));
  g_entries[at] = e;
  g_count++;
}

// held must already include the button itself, as gamepad_button arranges; an entry matches when
// its modifiers are a subset of held, so plain A still fires while unrelated buttons are down.
int gamepad_map_lookup(int slot, int button, uint32_t held) {
  uint16_t key = uint16_t(slot * kPadButtons + button);
  for (int i = 0; i < g_count; i++)
    if (g_entries[i].key == key && (g_entries[i].modifiers & held) == g_entries[i].modifiers)
      return g_entries[i].command;
  return 0;
}

int gamepad_map_entry_count() { return g_count; }

void gamepad_map_begin() {
  gamepad_map_clear();
  for (bool& g : g_controls_given) g = false;
}

void gamepad_map_bind_line(const char* control, const char* value) {
  int index = control_find(control);
  if (index < 0) return;
  const ControlName& c = kControlNames[index];
  int slot = slot_of_control(control);
  // Only a control with a full per-player set of commands counts as a Controls line; the load and
  // save lists are excluded by their ids.
  bool is_controls = c.count == kControlsPerPlayer && c.first_id != kCmdLoad && c.first_id != kCmdSave;
  if (is_controls) g_controls_given[slot] = true;
  char entry[128];
  int position = 0;
  const char* p = value;
  while (comma_list_next(&p, entry, sizeof entry)) {
    // position counts empty entries too, so "A, , X" leaves the second command unbound. For a
    // multi-command control, entries past its count are ignored; a single-command control binds
    // every entry to its one command.
    if (entry[0] && (c.count == 1 || position < c.count)) bind_chain(slot, c.first_id + (c.count > 1 ? position : 0), entry);
    position++;
  }
}

void gamepad_map_end() {
  // Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
  static const int kDefault[kControlsPerPlayer] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
  for (int player = 0; player < kPlayers; player++) {
    if (g_controls_given[player]) continue;
    for (int i = 0; i < kControlsPerPlayer; i++)
      gamepad_map_add(player, kDefault[i], 0, control_first_id(player) + i);
  }
}
