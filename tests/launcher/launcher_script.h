#pragma once
// Drives the launcher page in a real window with real ImGui frames: clicks go
// in as SDL mouse events at the items the page drew, so the page reacts as
// it would to a player. With TALVOR_TEST_CAPTURE_DIR set, steps may capture
// the window with ImageMagick's `import` for a person to see.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "launcher/launcher.h"
#include "launcher/launcher_codegen.h"
#include "launcher/launcher_view.h"

namespace launcherscript {


// One scripted step: at frame `at`, click the item labelled `label` at the
// fraction fx of its width (0.5: the middle), or press `key`.
struct Step {
  int at;
  const char* label;
  float fx;
  SDL_Keycode key;
  const char* capture;  // file name under TALVOR_TEST_CAPTURE_DIR, or null
};

inline const Step* g_steps = nullptr;
inline int g_step_count = 0;
inline float g_press_x = -1, g_press_y = -1;  // the click that follows the move
inline std::vector<std::string> g_missing;  // labels a step could not find
inline std::vector<std::string> g_seen;     // every label drawn in any frame
inline int g_frames = 0;
inline std::map<std::string, int> g_last_seen;  // label -> the last frame that drew it
inline const CodegenHooks* g_codegen = nullptr;  // the Rebuild step, when a test offers it
inline std::vector<std::string> g_statuses;       // each new status line of that step

// A player's click: the pointer comes to rest over the item for a frame (tabs
// only take a click where the pointer already hovered), then the button.
inline void push_move(SDL_Window* window, float x, float y) {
  SDL_WarpMouseInWindow(window, x, y);
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(window);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

inline void push_press(SDL_Window* window, float x, float y) {
  for (bool down : {true, false}) {
    SDL_Event b{};
    b.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    b.button.windowID = SDL_GetWindowID(window);
    b.button.button = SDL_BUTTON_LEFT;
    b.button.down = down;
    b.button.clicks = 1;
    b.button.x = x;
    b.button.y = y;
    SDL_PushEvent(&b);
  }
}

inline void push_key(SDL_Window* window, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.key = key;
  e.key.down = true;
  SDL_PushEvent(&e);
}

inline void capture(SDL_Window* window, const char* name) {
  const char* dir = getenv("TALVOR_TEST_CAPTURE_DIR");
  if (!dir || !*dir || !name) return;
  long id = long(SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  std::string cmd = "import -window " + (id ? std::to_string(id) : std::string("root")) + " '" + dir + "/" + name +
                    ".png'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

inline void scripted_frame(SDL_Window* window, const LauncherView& view, const LauncherPage&, int frame) {
  g_frames = frame + 1;
  for (int i = 0; i < view.item_count; i++) {
    g_seen.push_back(view.items[i].label);
    g_last_seen[view.items[i].label] = frame;
  }
  if (g_codegen && *launcher_codegen_status() && (g_statuses.empty() || g_statuses.back() != launcher_codegen_status()))
    g_statuses.push_back(launcher_codegen_status());
  if (g_press_x >= 0) {
    push_press(window, g_press_x, g_press_y);
    g_press_x = g_press_y = -1;
  }
  for (int i = 0; i < g_step_count; i++) {
    const Step& s = g_steps[i];
    if (s.at != frame) continue;
    capture(window, s.capture);
    if (s.key) {
      push_key(window, s.key);
    } else if (s.label) {
      const LauncherItem* item = launcher_find_item(view, s.label);
      if (!item) {
        g_missing.push_back(s.label);
        continue;
      }
      g_press_x = item->x + item->w * s.fx;
      g_press_y = item->y + item->h / 2;
      push_move(window, g_press_x, g_press_y);
    }
  }
  // A script that never closes the page must not hang the test.
  if (frame > 400) push_key(window, SDLK_ESCAPE);
}

inline int g_picks = 0;
inline std::string g_pick_answer;  // empty: the player cancels the dialog
inline bool no_picker(void*, char* in_out_path, size_t capacity) {
  g_picks++;
  if (g_pick_answer.empty() || g_pick_answer.size() + 1 > capacity) return false;
  memcpy(in_out_path, g_pick_answer.c_str(), g_pick_answer.size() + 1);
  return true;
}

struct LauncherRun {
  int result;
  ConfigSettings settings;
  std::string rom_out;
};

inline LauncherRun run_launcher(const Step* steps, int count, const char* initial_rom, bool ingame = false,
                                const void* mod_provider = nullptr) {
  g_steps = steps;
  g_step_count = count;
  g_missing.clear();
  g_picks = 0;
  g_seen.clear();
  g_last_seen.clear();
  g_frames = 0;
  launcher_set_frame_hook(scripted_frame);
  launcher_set_picker(no_picker, nullptr);
  LauncherConfig config{};
  config.caption = "Star Catch";
  config.config_path = "config.ini";
  config.key_rows[config.key_row_count++] = {"Saltar", "X", "B"};
  config.ingame = ingame;
  config.mod_provider = mod_provider;
  config.codegen = g_codegen;
  LauncherRun run{};
  config_defaults(&run.settings);
  char out[1024] = "";
  run.result = launcher_run(nullptr, &run.settings, &config, ".", initial_rom, out, sizeof out);
  run.rom_out = out;
  launcher_set_frame_hook(nullptr);
  launcher_set_picker(nullptr, nullptr);
  return run;
}

}  // namespace launcherscript
