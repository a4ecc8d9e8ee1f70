/*
 * Keeps per-player keyboard state and merges it with gamepad state into the 12-bit words fed to
 * the console. Key events change key_map_words through input_key_control, and input_read_keyboard
 * rewrites keyboard_words each frame. input_player_word ORs both with the g_gamepads stick and
 * button words. input_feed_port then cancels opposite directions and masks the result before
 * joypad_set_seat.
 */
#include "host/input/input_players.h"

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/config/keybinds_file.h"
#include "snes/joypad.h"

PlayerInput g_player_input;

void input_players_reset() { g_player_input = PlayerInput{}; }

void input_key_control(int command, bool pressed) {
  uint16_t bit;
  int player = control_player(command, &bit);
  // Hotkeys have no player and leave the words alone.
  if (player < 0) return;
  if (pressed)
    g_player_input.key_map_words[player] |= bit;
  else
    g_player_input.key_map_words[player] &= uint16_t(~bit);
}

void input_read_keyboard(const bool* keystate, int key_count) {
  for (int p = 0; p < kPlayers; p++) {
    int source = g_config.s.source[p];
    // Player 1 reads keys when its source is 1 or 2, other players only when it is 1. Any other
    // source gives a zero keyboard word.
    bool reads = p == 0 ? (source == 1 || source == 2) : source == 1;
    g_player_input.keyboard_words[p] = reads ? keybinds_word(p, keystate, key_count) : 0;
  }
}

uint16_t input_keyboard_word(int player) {
  return uint16_t(g_player_input.keyboard_words[player] | g_player_input.key_map_words[player]);
}

uint16_t input_player_word(int player, bool without_stick) {
  uint16_t stick = without_stick ? 0 : g_gamepads.slots[player].stick_bits;
  return uint16_t(stick | input_keyboard_word(player) | g_gamepads.button_words[player]);
}

void input_feed_port(int port, uint16_t word) {
  joypad_set_seat(port, uint16_t(pad_cancel_opposites(word) & kPadMask));
}

int input_port_count(int ports, int seats) {
  // Clamped to 2..8, then to seats, then raised to 2 again. Example: ports 6 with seats 4 gives 4;
  // seats 1 still gives 2.
  int n = ports < 2 ? 2 : ports > kPlayers ? kPlayers : ports;
  if (n > seats) n = seats;
  return n < 2 ? 2 : n;
}

uint32_t input_compose_word(uint16_t p1, uint16_t p2, uint32_t script_buttons, bool port1_device, bool port2_device) {
  // Player 2 sits at bits 12–23. Script buttons use the same 24-bit layout and are ORed over both
  // players; bits 30 and 31 flag attached pads.
  uint32_t word = uint32_t(p1 & kPadMask) | uint32_t(p2 & kPadMask) << 12 | (script_buttons & 0xFFFFFF);
  if (port1_device) word |= kInputPort1Device;
  if (port2_device) word |= kInputPort2Device;
  return word;
}
