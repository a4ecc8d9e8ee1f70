// Player words and gestures: opposite directions, the frame's input word,
// input sources, the port count, and the pad gestures.
#include <gtest/gtest.h>

#include <string>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/input/input_gesture.h"
#include "host/input/input_players.h"
#include "host/config/keybinds_file.h"
#include "snes/snes.h"

namespace {

// pad_cancel_opposites clears both bits of an opposing pair (Up with Down, Left with Right) and
// keeps every other bit, so a single direction beside a perpendicular one passes through
// unchanged.
TEST(InputPlayers, OppositeDirectionsCancel) {
  struct Case {
    uint16_t in, want;
  };
  const Case cases[] = {
      {kPadUp | kPadDown, 0},
      {kPadLeft | kPadRight | kPadA, kPadA},
      {kPadUp | kPadDown | kPadLeft, kPadLeft},
      {kPadUp | kPadRight, kPadUp | kPadRight},
  };
  for (const Case& c : cases) EXPECT_EQ(pad_cancel_opposites(c.in), c.want);
  // Holding Up and Down on the keyboard gives neither to the game's port.
  input_feed_port(2, kPadUp | kPadDown | kPadB | 0xF000);
  EXPECT_EQ(g_ports.seat[2], kPadB);
}

// Player 1's word fills the low 12 bits and player 2's lands 12 bits higher; the two flags add the
// port device bits.
TEST(InputPlayers, ComposedInputWord) {
  EXPECT_EQ(input_compose_word(kPadA, kPadB, 0, false, false), 0x100u | 0x1000u);
  // Bits of 0xFFFF above the low 12 are dropped before the word is composed.
  EXPECT_EQ(input_compose_word(0xFFFF, 0, 0, true, false), 0xFFFu | kInputPort1Device);
  // The third argument is already shifted into player 2's field and is ORed in as given.
  EXPECT_EQ(input_compose_word(0, 0, kPadStart << 12, false, true), (uint32_t(kPadStart) << 12) | kInputPort2Device);
}

// The result is the smaller of ports and seats, never below 2: for example 1 port with 8 seats
// gives 2, and 12 ports with 8 seats gives 8.
TEST(InputPlayers, PortCount) {
  struct Case {
    int ports, seats, want;
  };
  const Case cases[] = {{2, 2, 2}, {4, 2, 2}, {4, 5, 4}, {8, 5, 5}, {8, 8, 8}, {1, 8, 2}, {12, 8, 8}};
  for (const Case& c : cases) EXPECT_EQ(input_port_count(c.ports, c.seats), c.want) << c.ports << "/" << c.seats;
}

// The per-player source numbers decide whose keyboard word gets the bound keys: source 0 reads
// nothing, 1 and 2 let player 1 read the keyboard, and player 2 reads it only with 1.
TEST(InputPlayers, SourcesDecideWhoReadsTheKeyboard) {
  // Defaults for config and key records, then player and gamepad state, so the X key maps to A for
  // both players.
  config_defaults(&g_config.s);
  keybinds_defaults();
  input_players_reset();
  gamepad_slots_init();
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_X] = true;  // A on both default records
  struct Case {
    int source1, source2;
    uint16_t want1, want2;
  };
  const Case cases[] = {
      {1, 0, kPadA, 0},
      {2, 1, kPadA, kPadA},  // player 1 also reads the keyboard with a gamepad source
      {0, 2, 0, 0},          // player 2 only with the keyboard source
  };
  for (const Case& c : cases) {
    g_config.s.source[0] = c.source1;
    g_config.s.source[1] = c.source2;
    // The keyboard is read again after each source change, because the words come from that read.
    input_read_keyboard(keys, SDL_SCANCODE_COUNT);
    EXPECT_EQ(input_keyboard_word(0), c.want1);
    EXPECT_EQ(input_keyboard_word(1), c.want2);
  }
}

// The second argument of input_player_word leaves out the gamepad's stick bits, so only the
// key-map Up remains; after the key is released the word is 0 although the stick still holds Left.
TEST(InputPlayers, StickLeftOutWhenTheKeyboardSteers) {
  gamepad_slots_init();
  input_players_reset();
  g_gamepads.slots[0].stick_bits = kPadLeft;
  input_key_control(kCmdControls + 0, true);  // Up from a key-map control
  EXPECT_EQ(input_player_word(0, false), kPadUp | kPadLeft);
  EXPECT_EQ(input_player_word(0, true), kPadUp);
  input_key_control(kCmdControls + 0, false);
  EXPECT_EQ(input_player_word(0, true), 0);
}

// gesture_parse takes the text, the log tag, the setting name and a fallback; R3 and L3 go to
// raw_mask as raw bits while pad buttons go to word_mask, words split on '+' or spaces in any
// case, and Back counts as Select.
TEST(InputGesture, Parsing) {
  struct Case {
    const char* text;
    bool enabled;
    uint16_t word;
    uint32_t raw;
    const char* output;
  };
  const Case cases[] = {
      {"", true, kPadSelect, 1u << 8, ""},
      {"Select+R3", true, kPadSelect, 1u << 8, ""},
      {"start l3", true, kPadStart, 1u << 7, ""},
      {"Back+L+R", true, kPadSelect | kPadL | kPadR, 0, ""},
      {"none", false, 0, 0, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"Select", true, kPadSelect, 1u << 8,
       "[rewind] \"Select\" is not a usable gesture; using Select+R3\n"},
      {"Select+Z", true, kPadSelect, 1u << 8,
       "[rewind] unknown button \"z\" in [Controller] RewindGesture\n"
       "[rewind] \"Select+Z\" is not a usable gesture; using Select+R3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Stdout is captured per case so each message can be compared whole, including the fallback
    // notice.
    testing::internal::CaptureStdout();
    PadGesture g = gesture_parse(c.text, "rewind", "RewindGesture", "Select+R3");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(g.enabled, c.enabled);
    EXPECT_EQ(g.word_mask, c.word);
    EXPECT_EQ(g.raw_mask, c.raw);
  }
}

// The gesture fires only on the step its buttons first match exactly: adding A stops the match,
// and it must be let go (word 0) before the next match fires again.
TEST(InputGesture, FiresOncePerPress) {
  testing::internal::CaptureStdout();
  PadGesture g = gesture_parse("Select+R3", "rewind", "RewindGesture", "Select+R3");
  testing::internal::GetCapturedStdout();
  const uint32_t r3 = 1u << 8;
  struct Step {
    uint16_t word;
    uint32_t raw;
    bool fires;
  };
  const Step steps[] = {
      {kPadSelect, 0, false}, {kPadSelect, r3, true}, {kPadSelect | kPadA, r3, false},
      {0, r3, false},         {kPadSelect, r3, true}, {kPadSelect, r3, false},
  };
  for (const Step& s : steps) EXPECT_EQ(gesture_update(&g, s.word, s.raw), s.fires);
  // A zero-initialised gesture is disabled and never fires, even with every bit held.
  PadGesture off{};
  EXPECT_FALSE(gesture_update(&off, 0xFFF, 0x1FFFF));
}

}  // namespace
