// Gamepads arriving and leaving while the game runs, with SDL's virtual
// joysticks on the dummy video driver: slots, button words, the stick and
// the release of held buttons when a pad is pulled.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/config/config.h"
#include "host/input/gamepad_map.h"
#include "host/input/gamepad_slots.h"
#include "host/host_state.h"

namespace {

class Hotplug : public testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    config_defaults(&g_config.s);
    g_host.ports = 2;
    gamepad_slots_init();
    gamepad_map_begin();
    gamepad_map_end();
    g_gamepads.hotkey = nullptr;
  }
  void TearDown() override {
    for (int i = 0; i < kPlayers; i++)
      if (g_gamepads.slots[i].instance >= 0) gamepad_slot_release(i);
    SDL_Quit();
  }
  static SDL_JoystickID attach(const char* name, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMEPAD) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = type;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
  }
  // Lets SDL turn virtual state into events and hands them to the input layer.
  static std::string pump() {
    testing::internal::CaptureStdout();
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) gamepad_handle_event(&e);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Hotplug, PadsTakeSlotsInTurnAndReleaseOnRemoval) {
  SDL_JoystickID first = attach("Pad One");
  ASSERT_NE(first, 0u) << SDL_GetError();
  testing::internal::CaptureStdout();
  gamepad_open_all();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1,0,0,0]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name=Pad One is_game_controller=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Found controller 'Pad One' assigning to player 1\n"), std::string::npos) << out;
  EXPECT_EQ(g_gamepads.slots[0].instance, int64_t(first));
  // The added events for the pad that is already open change nothing.
  pump();
  EXPECT_EQ(gamepad_slot_of_instance(first), 0);

  SDL_Joystick* j = SDL_OpenJoystick(first);
  ASSERT_NE(j, nullptr);
  SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_EAST, true);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 20000);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTY, -20000);
  pump();
  EXPECT_EQ(g_gamepads.button_words[0], kPadA);
  EXPECT_EQ(g_gamepads.slots[0].stick_bits, kPadUp | kPadRight);

  // A second pad arriving later goes to player 2.
  SDL_JoystickID second = attach("Pad Two");
  out = pump();
  EXPECT_NE(out.find("Found controller 'Pad Two' assigning to player 2\n"), std::string::npos) << out;
  EXPECT_EQ(gamepad_slot_of_instance(second), 1);

  // A third has no free slot with two ports.
  SDL_JoystickID third = attach("Pad Three");
  out = pump();
  EXPECT_NE(out.find("Found controller 'Pad Three' assigning to player 0\n"), std::string::npos) << out;
  EXPECT_EQ(gamepad_slot_of_instance(third), -1);

  // Pulling the first pad releases what it held and frees its slot.
  SDL_CloseJoystick(j);
  SDL_DetachVirtualJoystick(first);
  pump();
  EXPECT_EQ(gamepad_slot_of_instance(first), -1);
  EXPECT_EQ(g_gamepads.button_words[0], 0);
  EXPECT_EQ(g_gamepads.slots[0].held, 0u);
  SDL_DetachVirtualJoystick(second);
  SDL_DetachVirtualJoystick(third);
  pump();
}

TEST_F(Hotplug, PreferredDeviceAndDisabledSlots) {
  SDL_JoystickID a = attach("Pad A");
  SDL_JoystickID b = attach("Pad B");
  g_config.s.preferred_device[0] = b;  // player 1 chose pad B in the launcher
  testing::internal::CaptureStdout();
  gamepad_open_all();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gamepad_slot_of_instance(b), 0);
  EXPECT_EQ(gamepad_slot_of_instance(a), 1);  // slot 0 was kept for B

  // Reopening with player 2's slot switched off leaves pad A out.
  g_config.s.enable_gamepad[1] = false;
  testing::internal::CaptureStdout();
  gamepad_reopen_all();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gamepad_slot_of_instance(b), 0);
  EXPECT_EQ(gamepad_slot_of_instance(a), -1);
  SDL_DetachVirtualJoystick(a);
  SDL_DetachVirtualJoystick(b);
  pump();
}

}  // namespace
