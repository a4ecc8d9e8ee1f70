#pragma once
// The gamepad map: for each player slot and button, the commands it gives,
// each behind a mask of modifier buttons that must be held with it.
#include <cstdint>

constexpr int kPadButtons = 17;  // SDL's 15 gamepad buttons, then the two triggers
constexpr int kPadButtonLeftTrigger = 15;
constexpr int kPadButtonRightTrigger = 16;
constexpr int kPadButtonBack = 4;
constexpr int kPadButtonLeftStick = 7;
constexpr int kPadButtonRightStick = 8;
constexpr int kGamepadMapBlock = 64;
constexpr int kGamepadMapMaxEntries = 1000;

// Button number of a name ("Back", "DpadUp", "Lb", "A", ...; a name may carry
// trailing text after a known prefix), or -1.
int gamepad_button_from_name(const char* name);
// One '+'-joined chain: modifiers then the button. False on an unknown name
// (reported).
bool gamepad_parse_chain(const char* text, uint32_t* modifiers, int* button);

void gamepad_map_clear();
void gamepad_map_add(int slot, int button, uint32_t modifiers, int command);
// The first command for the button whose modifiers are all held; 0 if none.
int gamepad_map_lookup(int slot, int button, uint32_t held);
int gamepad_map_entry_count();

// [GamepadMap] reading: begin forgets which players had a Controls line; a
// line binds; end gives the default controls to players without a line.
void gamepad_map_begin();
void gamepad_map_bind_line(const char* control, const char* value);
void gamepad_map_end();
