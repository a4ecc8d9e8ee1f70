#pragma once
// Gamepad slots, one per player: which device feeds each player, the buttons
// it holds and what they were bound to, the stick, and hot-plugging.
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>

#include <cstdint>

#include "host/input/gamepad_map.h"
#include "host/input/input_controls.h"

struct GamepadSlot {
  uint32_t held;        // kPadButtons bits
  int64_t instance;     // SDL joystick instance id, -1 when empty
  SDL_Gamepad* gamepad;
  SDL_Joystick* raw;    // devices SDL does not know as gamepads
  bool is_raw;
  int slot;
  uint16_t stick_bits;  // controller-word directions from the left stick
  int command[kPadButtons];  // bound at press time, used again at release
  int stick_x, stick_y;
};

struct GamepadInput {
  GamepadSlot slots[kPlayers];
  uint16_t button_words[kPlayers];  // controller words from buttons bound to controls
  bool guest_frozen;                // hotkeys from buttons are ignored meanwhile
  void (*hotkey)(int command, bool pressed);  // where other commands go
};
extern GamepadInput g_gamepads;

// Start-up: every slot empty.
void gamepad_slots_init();
// Press or release of button b on a slot, through the gamepad map.
void gamepad_button(int slot, int button, bool pressed);
// A new left-stick or trigger position.
void gamepad_axis(int slot, int axis, int value);
// Releases every held button through the release path and empties the slot.
void gamepad_slot_release(int slot);
int gamepad_slot_of_instance(int64_t instance);

// Which slot a new device takes (pure; the SDL side supplies the facts).
struct SlotFacts {
  int ports;
  bool enabled[kPlayers];
  bool empty[kPlayers];
  bool reserved[kPlayers];      // preferred device is another connected device
  uint32_t preferred[kPlayers];  // 0: none
};
// -1 when no slot is free. raw devices skip the preference and player index.
int gamepad_pick_slot(const SlotFacts& facts, uint32_t device, int player_index, bool raw);

// Enumerates and opens every device (start-up, after the launcher).
void gamepad_open_all();
// Closes raw joysticks, empties every slot, then opens again.
void gamepad_reopen_all();
// Gamepad and joystick events; false for any other event.
bool gamepad_handle_event(const SDL_Event* event);
