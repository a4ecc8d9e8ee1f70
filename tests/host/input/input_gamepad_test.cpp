// The gamepad map and slots: button chains, modifier ordering, commands
// remembered from press to release, triggers, stick sectors and the choice
// of a slot for a new device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/input/gamepad_axes.h"
#include "host/input/gamepad_map.h"
#include "host/input/gamepad_slots.h"
#include "host/input/input_controls.h"

namespace {

std::vector<std::pair<int, bool>> g_hotkeys;
void record_hotkey(int command, bool pressed) { g_hotkeys.emplace_back(command, pressed); }

void read_map(std::initializer_list<std::pair<const char*, const char*>> lines) {
  gamepad_map_begin();
  for (auto& [control, value] : lines) gamepad_map_bind_line(control, value);
  gamepad_map_end();
}

struct PadFixture : testing::Test {
  void SetUp() override {
    config_defaults(&g_config.s);
    gamepad_slots_init();
    g_gamepads.hotkey = record_hotkey;
    g_gamepads.guest_frozen = false;
    g_hotkeys.clear();
  }
};

TEST(InputGamepad, ButtonChains) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t modifiers;
    int button;
  };
  const Case cases[] = {
      {"A", true, 0, 0},
      {"Back+R1", true, 1u << 4, 10},
      {" back + dpadup ", true, 1u << 4, 11},
      {"L3+R3+Start", true, (1u << 7) | (1u << 8), 6},
      {"Lb", true, 0, 9},
      {"L2", true, 0, 15},
      {"R2+B", true, 1u << 16, 1},
      {"Guide", true, 0, 5},
      {"DpadRight", true, 0, 14},
      {"Y", true, 0, 3},
      {"Back+Nope", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t mods = 0;
    int button = -1;
    testing::internal::CaptureStdout();
    bool ok = gamepad_parse_chain(c.text, &mods, &button);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(mods, c.modifiers);
      EXPECT_EQ(button, c.button);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out, "Unknown gamepad button: 'Nope'\n");
    }
  }
}

TEST(InputGamepad, DefaultControlsForPlayersWithoutALine) {
  read_map({{"ControlsP2", "A,B"}});
  // Player 1 keeps the default: east is SNES A, south is SNES B.
  EXPECT_EQ(gamepad_map_lookup(0, 1, 1u << 1), kCmdControls + 6);
  EXPECT_EQ(gamepad_map_lookup(0, 0, 1u << 0), kCmdControls + 7);
  EXPECT_EQ(gamepad_map_lookup(0, 11, 1u << 11), kCmdControls + 0);
  EXPECT_EQ(gamepad_map_lookup(0, 4, 1u << 4), kCmdControls + 4);  // Back is Select
  // Player 2 has its own line: A is Up, B is Down, nothing else.
  EXPECT_EQ(gamepad_map_lookup(1, 0, 1u << 0), kCmdControlsP2);
  EXPECT_EQ(gamepad_map_lookup(1, 1, 1u << 1), kCmdControlsP2 + 1);
  EXPECT_EQ(gamepad_map_lookup(1, 11, 1u << 11), 0);
  // Player 5 gets the default of its own ids.
  EXPECT_EQ(gamepad_map_lookup(4, 6, 1u << 6), kCmdControlsP3 + 2 * 12 + 5);
}

TEST(InputGamepad, ModifiedEntriesWinOverPlainOnes) {
  // The plain binding is read first; the chord still wins while Back is held.
  read_map({{"Controls", "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"}, {"Rewind", "Back+Rb"}});
  EXPECT_EQ(gamepad_map_lookup(0, 10, 1u << 10), kCmdControls + 11);
  EXPECT_EQ(gamepad_map_lookup(0, 10, (1u << 10) | (1u << 4)), kCmdRewind);
}

TEST_F(PadFixture, ReleaseUsesTheCommandBoundAtPress) {
  read_map({{"Rewind", "Back+Rb"}});
  gamepad_button(0, 4, true);   // Back: Select of player 1
  gamepad_button(0, 10, true);  // Rb with Back held: the Rewind hotkey
  EXPECT_EQ(g_gamepads.button_words[0], kPadSelect);
  gamepad_button(0, 4, false);  // Back released first
  gamepad_button(0, 10, false);  // the release still goes to Rewind, not to R
  ASSERT_EQ(g_hotkeys.size(), 2u);
  EXPECT_EQ(g_hotkeys[0], std::make_pair(int(kCmdRewind), true));
  EXPECT_EQ(g_hotkeys[1], std::make_pair(int(kCmdRewind), false));
  EXPECT_EQ(g_gamepads.button_words[0], 0);
}

TEST_F(PadFixture, HotkeysFromButtonsAreIgnoredWhileFrozen) {
  read_map({{"Pause", "Guide"}});
  g_gamepads.guest_frozen = true;
  gamepad_button(0, 5, true);
  gamepad_button(0, 0, true);  // a control still reaches the pad word
  EXPECT_TRUE(g_hotkeys.empty());
  EXPECT_EQ(g_gamepads.button_words[0], kPadB);
}

TEST_F(PadFixture, SecondSlotFeedsPlayerTwo) {
  read_map({});
  gamepad_button(1, 1, true);
  EXPECT_EQ(g_gamepads.button_words[1], kPadA);
  EXPECT_EQ(g_gamepads.button_words[0], 0);
}

TEST_F(PadFixture, TriggerHysteresis) {
  read_map({{"Controls", "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,L2,R2"}});
  struct Step {
    int value;
    bool want_l;
  };
  const Step steps[] = {{10000, false}, {15999, false}, {16000, true}, {14000, true},
                        {12000, true},  {11999, false}, {14000, false}, {32767, true}};
  for (const Step& s : steps) {
    gamepad_axis(0, 4, s.value);  // SDL's left trigger axis
    EXPECT_EQ(bool(g_gamepads.button_words[0] & kPadL), s.want_l) << s.value;
    EXPECT_EQ(bool(g_gamepads.slots[0].held & (1u << 15)), s.want_l) << s.value;
  }
}

TEST(InputGamepad, StickSectors) {
  struct Case {
    int x, y;
    uint16_t want;
  };
  const Case cases[] = {
      {3000, -3000, kPadUp | kPadRight},  // 3000^2 * 2 >= 3277^2
      {2000, -2000, 0},                   // inside the deadzone
      {0, 0, 0},
      {32767, 0, kPadRight},
      {-32768, 0, kPadLeft},
      {0, -32768, kPadUp},
      {0, 32767, kPadDown},
      {20000, 20000, kPadDown | kPadRight},
      {-20000, 20000, kPadDown | kPadLeft},
      {-20000, -20000, kPadUp | kPadLeft},
      {30000, -10000, kPadRight},           // 18 degrees: still right
      {30000, -15000, kPadUp | kPadRight},  // 27 degrees: up-right
      {10000, -30000, kPadUp},              // 72 degrees: up
      {-30000, 10000, kPadLeft},
      {3277, 0, kPadRight},  // exactly on the deadzone counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(stick_direction_bits(c.x, c.y, kDeadzoneDefault), c.want) << c.x << "," << c.y;
}

TEST(InputGamepad, StickAngleApproximation) {
  struct Case {
    int x, y, want, tolerance;
  };
  const Case cases[] = {
      {1000, 0, 0, 0}, {0, -1000, 64, 0}, {-1000, 0, 128, 0}, {0, 1000, 192, 0}, {1000, -1000, 32, 0},
      // Within a step or two of the true angle elsewhere.
      {1000, -577, 21, 2},  // 30 degrees
      {-577, -1000, 85, 2},  // 120 degrees
  };
  for (const Case& c : cases) EXPECT_NEAR(stick_angle_steps(c.x, c.y), c.want, c.tolerance) << c.x << "," << c.y;
}

TEST(InputGamepad, SlotChoice) {
  struct Case {
    const char* name;
    int ports;
    std::vector<int> disabled, taken, reserved;
    std::vector<std::pair<int, uint32_t>> preferred;
    uint32_t device;
    int player_index;
    bool raw;
    int want;
  };
  const Case cases[] = {
      {"first free", 2, {}, {}, {}, {}, 7, -1, false, 0},
      {"own player index", 4, {}, {}, {}, {}, 7, 2, false, 2},
      {"player index beyond the ports", 2, {}, {}, {}, {}, 7, 3, false, 0},
      {"preferred slot wins", 4, {}, {}, {}, {{3, 7}}, 7, 0, false, 3},
      {"reserved slot is skipped", 2, {}, {}, {0}, {{0, 9}}, 7, -1, false, 1},
      {"disabled slot is skipped", 2, {0}, {}, {}, {}, 7, -1, false, 1},
      {"all taken", 2, {}, {0, 1}, {}, {}, 7, -1, false, -1},
      {"raw ignores the preference", 4, {}, {}, {}, {{3, 7}}, 7, -1, true, 0},
      {"preferred but disabled", 4, {3}, {}, {}, {{3, 7}}, 7, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotFacts f{};
    f.ports = c.ports;
    for (int i = 0; i < kPlayers; i++) f.enabled[i] = f.empty[i] = true;
    for (int i : c.disabled) f.enabled[i] = false;
    for (int i : c.taken) f.empty[i] = false;
    for (int i : c.reserved) f.reserved[i] = true;
    for (auto& [slot, dev] : c.preferred) f.preferred[slot] = dev;
    EXPECT_EQ(gamepad_pick_slot(f, c.device, c.player_index, c.raw), c.want);
  }
}

}  // namespace
