/*
 * Routes SDL gamepad and joystick events into per-player slots and turns button and axis changes
 * into controller-word bits or hotkey calls. A device is placed in a slot when it appears, chosen
 * by gamepad_pick_slot from facts gathered from the config and the slots, and is closed through
 * gamepad_slot_release when it goes away. Button presses are looked up in the gamepad map with the
 * slot's held mask, and the resulting command is remembered per button so that the release undoes
 * that same command. Devices SDL knows as gamepads are fed from gamepad events and all others from
 * raw joystick events; gamepad_slots_init must run first so that empty slots carry instance -1.
 */
#include "host/input/gamepad_slots.h"

#include <cstdio>

#include "host/config/config.h"
#include "host/input/gamepad_axes.h"
#include "host/host_state.h"

GamepadInput g_gamepads;

namespace {

bool is_empty(const GamepadSlot& s) { return s.instance < 0; }

// control_player gives a player and a bit for commands that are controller buttons. Any other
// nonzero command goes to the hotkey callback, unless the guest is frozen or no callback is set;
// command 0 (unbound) does nothing.
void apply_command(int command, bool pressed) {
  uint16_t bit;
  int player = control_player(command, &bit);
  if (player >= 0) {
    if (pressed)
      g_gamepads.button_words[player] |= bit;
    else
      g_gamepads.button_words[player] &= uint16_t(~bit);
    return;
  }
  if (command && !g_gamepads.guest_frozen && g_gamepads.hotkey) g_gamepads.hotkey(command, pressed);
}

// g_host.ports clamped to the range 2 to kPlayers.
int ports() { return g_host.ports < 2 ? 2 : g_host.ports > kPlayers ? kPlayers : g_host.ports; }

bool device_connected(uint32_t device) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  bool found = false;
  // Asks SDL for the current device list on every call rather than keeping one.
  for (int i = 0; ids && i < count; i++) found |= ids[i] == device;
  SDL_free(ids);
  return found;
}

SlotFacts gather_facts(uint32_t device) {
  SlotFacts f{};
  f.ports = ports();
  for (int i = 0; i < kPlayers; i++) {
    f.enabled[i] = g_config.s.enable_gamepad[i];
    f.empty[i] = is_empty(g_gamepads.slots[i]);
    f.preferred[i] = g_config.s.preferred_device[i];
    // A slot is reserved when its preferred device is some other device that is plugged in now,
    // which keeps the slot free for it; a preferred device that is absent reserves nothing.
    f.reserved[i] = f.preferred[i] != 0 && f.preferred[i] != device && device_connected(f.preferred[i]);
  }
  return f;
}

void occupy(int slot, SDL_JoystickID id, SDL_Gamepad* gamepad, SDL_Joystick* raw) {
  GamepadSlot& s = g_gamepads.slots[slot];
  s = GamepadSlot{};
  s.instance = id;
  s.gamepad = gamepad;
  s.raw = raw;
  s.is_raw = raw != nullptr;
  s.slot = slot;
}

void open_device(SDL_JoystickID id) {
  // A device already in a slot is left as it is, so a repeated open never fills a second slot.
  if (gamepad_slot_of_instance(id) >= 0) return;  // already in a slot
  // Devices without a gamepad mapping are opened as raw joysticks and placed without regard to
  // preference or SDL's player index; with no free slot, the joystick is closed again.
  if (!SDL_IsGamepad(id)) {
    SDL_Joystick* raw = SDL_OpenJoystick(id);
    if (!raw) {
      printf("Could not open raw joystick %d: %s\n", int(id), SDL_GetError());
      return;
    }
    int slot = gamepad_pick_slot(gather_facts(id), id, -1, true);
    if (slot < 0) {
      SDL_CloseJoystick(raw);
      return;
    }
    occupy(slot, id, nullptr, raw);
    const char* name = SDL_GetJoystickName(raw);
    printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
    return;
  }
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  if (!pad) {
    printf("Could not open gamepad %d: %s\n", int(id), SDL_GetError());
    return;
  }
  // SDL's player index is offered as the second choice, after any slot that prefers this device.
  int slot = gamepad_pick_slot(gather_facts(id), id, SDL_GetGamepadPlayerIndex(pad), false);
  const char* name = SDL_GetGamepadName(pad);
  printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
  if (slot >= 0)
    occupy(slot, id, pad, nullptr);
  else
    SDL_CloseGamepad(pad);
}

void close_slot_device(GamepadSlot& s) {
  if (s.raw) SDL_CloseJoystick(s.raw);
  if (s.gamepad) SDL_CloseGamepad(s.gamepad);
  s.raw = nullptr;
  s.gamepad = nullptr;
}

void remove_device(SDL_JoystickID id) {
  int slot = gamepad_slot_of_instance(id);
  if (slot < 0) return;
  gamepad_slot_release(slot);
}

}  // namespace

void gamepad_slots_init() {
  for (int i = 0; i < kPlayers; i++) {
    g_gamepads.slots[i] = GamepadSlot{};
    g_gamepads.slots[i].instance = -1;
    g_gamepads.slots[i].slot = i;
    g_gamepads.button_words[i] = 0;
  }
}

void gamepad_button(int slot, int button, bool pressed) {
  if (slot < 0 || slot >= kPlayers || button < 0 || button >= kPadButtons) return;
  GamepadSlot& s = g_gamepads.slots[slot];
  uint32_t bit = 1u << button;
  int command;
  if (pressed) {
    // A press of a button already held, or a release of one not held, is dropped, so repeats and
    // stray releases never reach the map.
    if (s.held & bit) return;
    s.held |= bit;
    // The button's bit is set before the lookup so that held includes it. The command chosen now
    // is stored and used again at release: hold Back then A to get Back+A's command, and even if
    // Back is released first, that same command is released when A comes up.
    command = gamepad_map_lookup(slot, button, s.held);
    s.command[button] = command;
  } else {
    if (!(s.held & bit)) return;
    s.held &= ~bit;
    command = s.command[button];
    s.command[button] = 0;
  }
  apply_command(command, pressed);
}

void gamepad_axis(int slot, int axis, int value) {
  if (slot < 0 || slot >= kPlayers) return;
  GamepadSlot& s = g_gamepads.slots[slot];
  switch (axis) {
    case SDL_GAMEPAD_AXIS_LEFTX:
    case SDL_GAMEPAD_AXIS_LEFTY:
      (axis == SDL_GAMEPAD_AXIS_LEFTX ? s.stick_x : s.stick_y) = value;
      s.stick_bits = stick_direction_bits(s.stick_x, s.stick_y, g_config.s.gamepad_deadzone);
      break;
    case SDL_GAMEPAD_AXIS_LEFT_TRIGGER:
    case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER: {
      int button = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? kPadButtonLeftTrigger : kPadButtonRightTrigger;
      // Triggers act as buttons 15 and 16 with hysteresis: a value of 14000 after 17000 stays
      // pressed, and after 10000 it stays released; only a change is passed to gamepad_button.
      bool was = s.held & (1u << button);
      bool now = trigger_pressed(was, value);
      if (now != was) gamepad_button(slot, button, now);
      break;
    }
    default:
      break;  // the right stick has no use here
  }
}

void gamepad_slot_release(int slot) {
  GamepadSlot& s = g_gamepads.slots[slot];
  for (int b = 0; b < kPadButtons; b++)
    if (s.held & (1u << b)) gamepad_button(slot, b, false);
  close_slot_device(s);
  s = GamepadSlot{};
  s.instance = -1;
  s.slot = slot;
}

int gamepad_slot_of_instance(int64_t instance) {
  for (int i = 0; i < kPlayers; i++)
    if (g_gamepads.slots[i].instance == instance) return i;
  return -1;
}

int gamepad_pick_slot(const SlotFacts& f, uint32_t device, int player_index, bool raw) {
  // Order of choice: for a mapped gamepad, the first free slot that prefers this device, then
  // SDL's player index if free and unreserved; then, for any device, the first free unreserved
  // slot. Only slots below ports count: with ports 2, slot 0 taken and player index 3, index 3 is
  // out of range, so slot 1 is chosen if it is enabled.
  int n = f.ports < kPlayers ? f.ports : kPlayers;
  auto free_slot = [&](int i) { return i >= 0 && i < n && f.enabled[i] && f.empty[i]; };
  if (!raw) {
    for (int i = 0; i < n; i++)
      if (free_slot(i) && f.preferred[i] == device) return i;
    if (free_slot(player_index) && !f.reserved[player_index]) return player_index;
  }
  for (int i = 0; i < kPlayers; i++)
    if (free_slot(i) && !f.reserved[i]) return i;
  return -1;
}

void gamepad_open_all() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  const bool* e = g_config.s.enable_gamepad;
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, e[0], e[1], e[2], e[3],
         e[4]);
  for (int i = 0; ids && i < count; i++) {
    const char* name = SDL_GetJoystickNameForID(ids[i]);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)", SDL_IsGamepad(ids[i]) ? 1 : 0);
  }
  if (count == 0)
    printf("[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that XInput "
           "drivers are installed.\n");
  // Devices are placed in enumeration order, which decides who gets a slot when there are more
  // devices than free slots.
  for (int i = 0; ids && i < count; i++) open_device(ids[i]);
  SDL_free(ids);
}

void gamepad_reopen_all() {
  for (int i = 0; i < kPlayers; i++)
    if (g_gamepads.slots[i].instance >= 0) gamepad_slot_release(i);
  gamepad_open_all();
}

bool gamepad_handle_event(const SDL_Event* ev) {
  switch (ev->type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      open_device(ev->gdevice.which);
      return true;
    case SDL_EVENT_JOYSTICK_ADDED:
      // Joystick-added events for mapped gamepads are left to their gamepad-added event.
      if (!SDL_IsGamepad(ev->jdevice.which)) open_device(ev->jdevice.which);
      return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_JOYSTICK_REMOVED:
      // Either removal event empties the device's slot; a second one finds no slot and does
      // nothing.
      remove_device(ev->type == SDL_EVENT_GAMEPAD_REMOVED ? ev->gdevice.which : ev->jdevice.which);
      return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
      int slot = gamepad_slot_of_instance(ev->gbutton.which);
      // Gamepad events serve only non-raw slots and joystick events only raw ones, so each
      // device's input is taken from a single event stream.
      if (slot >= 0 && !g_gamepads.slots[slot].is_raw) gamepad_button(slot, ev->gbutton.button, ev->gbutton.down);
      return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      int slot = gamepad_slot_of_instance(ev->gaxis.which);
      if (slot >= 0 && !g_gamepads.slots[slot].is_raw) gamepad_axis(slot, ev->gaxis.axis, ev->gaxis.value);
      return true;
    }
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP: {
      int slot = gamepad_slot_of_instance(ev->jbutton.which);
      // Raw button numbers are used directly as pad button numbers, and only 0 to 14 are taken,
      // leaving 15 and 16 to the trigger axes.
      if (slot >= 0 && g_gamepads.slots[slot].is_raw && ev->jbutton.button < 15)
        gamepad_button(slot, ev->jbutton.button, ev->jbutton.down);
      return true;
    }
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
      int slot = gamepad_slot_of_instance(ev->jaxis.which);
      // Raw axis numbers are read as gamepad axis numbers.
      if (slot >= 0 && g_gamepads.slots[slot].is_raw) gamepad_axis(slot, ev->jaxis.axis, ev->jaxis.value);
      return true;
    }
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
    case SDL_EVENT_JOYSTICK_BATTERY_UPDATED:
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_UP:
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED:
      // These events are reported as handled although nothing is done with them.
      return true;
    default:
      return false;
  }
}
