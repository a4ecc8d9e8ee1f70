#pragma once
// Per-frame player words: the keyboard (keybinds.ini and key-map controls),
// gamepad buttons and sticks combined, fed to the console's ports.
#include <cstdint>

#include "host/input/input_controls.h"

struct PlayerInput {
  uint16_t key_map_words[kPlayers];   // controls bound in [KeyMap], set and cleared by key events
  uint16_t keyboard_words[kPlayers];  // keybinds.ini, read once per frame
};
extern PlayerInput g_player_input;

void input_players_reset();
// A key-map command for a player control (ids 1-24, 81-152).
void input_key_control(int command, bool pressed);
// Reads every player's keybinds.ini keys that its source allows.
void input_read_keyboard(const bool* keystate, int key_count);
// The keyboard word of a player: keybinds.ini keys and key-map controls.
uint16_t input_keyboard_word(int player);
// The combined word of a player; without_stick leaves the stick directions out.
uint16_t input_player_word(int player, bool without_stick);
// Hands a port its word with opposite directions cancelled, 12 bits.
void input_feed_port(int port, uint16_t word);
// Ports the frame feeds: players clamped to 2..8, at most the console's seats.
int input_port_count(int ports, int seats);

// The input word of ports 1 and 2 for the frame step.
constexpr uint32_t kInputPort1Device = 1u << 30;
constexpr uint32_t kInputPort2Device = 1u << 31;
uint32_t input_compose_word(uint16_t p1, uint16_t p2, uint32_t script_buttons, bool port1_device, bool port2_device);
