#pragma once
// A headless main loop for tests: SDL's dummy video driver, the SDL software
// presenter, a fake console and a clock that only moves when read or slept on.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/host_state.h"
#include "host/input/gamepad_map.h"
#include "host/input/hotkey_map.h"
#include "host/config/keybinds_file.h"
#include "host/input/input_players.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/loop/loop_startup.h"
#include "host/video/video.h"
#include "tests/support/env_switches.h"

namespace looptest {

struct Fake {
  static inline double t = 0;
  static inline std::vector<uint32_t> sleeps;
  static inline std::vector<uint32_t> inputs;  // input word of each frame step
  static inline uint32_t console_frames = 0;
  static inline int draws = 0;
  static inline int resets = 0;
  static inline std::vector<float> blends;  // blend factor of each composition

  static double now() {
    t += 1e-5;
    return t;
  }
  static void sleep(uint32_t ms) {
    sleeps.push_back(ms);
    t += ms / 1000.0 + 1e-5;
  }
  static uint32_t ticks() { return uint32_t(t * 1000); }
  static void frame_step(uint32_t input) {
    inputs.push_back(input);
    console_frames++;
    t += 0.002;  // the guest takes 2 ms
  }
  static double periods() { return 1.0; }
  static uint32_t counter() { return console_frames; }
  static void draw() {
    draws++;
    // A picture that changes every frame: the frame count in every pixel.
    for (uint32_t& p : g_picture) p = console_frames & 0xFF;
  }
  static void on_reset() { resets++; }
  static bool compose(uint32_t* dest, int pitch, const uint32_t* pixels, int w, int h, float blend) {
    blends.push_back(blend);
    for (int y = 0; y < h; y++)
      memcpy(reinterpret_cast<uint8_t*>(dest) + size_t(y) * size_t(pitch), pixels + size_t(y) * 256, size_t(w) * 4);
    return true;
  }
};

inline void noop_frame() {}
inline const TitleHooks kHooks = {.short_name = "test", .run_frame = noop_frame, .draw_frame = Fake::draw};

class LoopFixture : public testing::Test {
 protected:
  TitleDescriptor d{};

  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    Fake::t = 100.0;
    Fake::sleeps.clear();
    Fake::inputs.clear();
    Fake::blends.clear();
    Fake::console_frames = 0;
    Fake::draws = Fake::resets = 0;
    g_loop_console = LoopConsole{Fake::frame_step, Fake::periods, Fake::counter, nullptr, nullptr};
    g_loop_states = {};
    g_loop_menu = {};
    g_loop_rewind = {};
    g_loop_runahead = {};
    g_loop_audio = {};
    g_loop_launcher = {};
    g_loop_diag = {};
    d = TitleDescriptor{};
    d.display_name = "Loop Test";
    d.game_info = &kHooks;
    d.players = 2;
    d.on_reset = Fake::on_reset;
    config_defaults(&g_config.s);
    g_config.s.vsync = kVSyncOff;  // the dummy driver would wait out a refresh per present
    g_config.changed_at_run_time = false;
    keymap_set_title_defaults(false, false);
    keymap_begin();
    keymap_end();
    gamepad_map_begin();
    gamepad_map_end();
    keybinds_defaults();
    input_startup_slots();
    g_loop = LoopState{};
    g_loop.clock = LoopClock{Fake::now, Fake::sleep, Fake::ticks};
  }

  // Brings up the window and presenter as the entry would, after the test
  // adjusted the descriptor and the settings.
  void start() {
    host_state_from_descriptor(&d);
    g_host.ports = 2;
    host_derive_startup_settings(&d);
    host_compute_window_size(&d);
    video_startup_choose_presenter();
    ASSERT_TRUE(video_startup_window());
    ASSERT_TRUE(video_startup_presenter());
    video_startup_geometry();
    loop_prepare();
  }

  void TearDown() override {
    video_exit_free_blender();
    video_exit_teardown();
    g_loop.script = Script{};
    for (const char* v : {"TALVOR_RUN_FRAMES", "TALVOR_STATE_TRACE", "TALVOR_OSD_FPS", "TALVOR_HOST_PROFILE",
                          "TALVOR_FRAME_TIMING"})
      env_unset(v);
    SDL_Quit();
  }


 public:
  static void push_key(SDL_Keycode key, bool down, SDL_Keymod mods = SDL_KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.mod = mods;
    e.key.down = down;
    SDL_PushEvent(&e);
  }
};

}  // namespace looptest
