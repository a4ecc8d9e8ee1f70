// The launcher in a real window with real ImGui frames (scripts/with-display
// gives one): clicks go in as SDL mouse events at the items the page drew, so
// the page reacts as it would to a player. With TALVOR_TEST_CAPTURE_DIR set,
// each tab is also captured with ImageMagick's `import` for a person to see.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "launcher/launcher.h"
#include "launcher/launcher_codegen.h"
#include "launcher/launcher_view.h"
#include "regen/codegen.h"
#include "platform/paths.h"
#include "tests/host/host_test_util.h"
#include "tests/support/display.h"

namespace {

using hosttest::read_file;
using hosttest::write_file;

// One scripted step: at frame `at`, click the item labelled `label` at the
// fraction fx of its width (0.5: the middle), or press `key`.
struct Step {
  int at;
  const char* label;
  float fx;
  SDL_Keycode key;
  const char* capture;  // file name under TALVOR_TEST_CAPTURE_DIR, or null
};

const Step* g_steps = nullptr;
int g_step_count = 0;
float g_press_x = -1, g_press_y = -1;  // the click that follows the move
std::vector<std::string> g_missing;  // labels a step could not find
std::vector<std::string> g_seen;     // every label drawn in any frame
int g_frames = 0;
const CodegenHooks* g_codegen = nullptr;  // the Rebuild step, when a test offers it
std::vector<std::string> g_statuses;       // each new status line of that step

// A player's click: the pointer comes to rest over the item for a frame (tabs
// only take a click where the pointer already hovered), then the button.
void push_move(SDL_Window* window, float x, float y) {
  SDL_WarpMouseInWindow(window, x, y);
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(window);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

void push_press(SDL_Window* window, float x, float y) {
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

void push_key(SDL_Window* window, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.key = key;
  e.key.down = true;
  SDL_PushEvent(&e);
}

void capture(SDL_Window* window, const char* name) {
  const char* dir = getenv("TALVOR_TEST_CAPTURE_DIR");
  if (!dir || !*dir || !name) return;
  long id = long(SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  std::string cmd = "import -window " + (id ? std::to_string(id) : std::string("root")) + " '" + dir + "/" + name +
                    ".png'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

void scripted_frame(SDL_Window* window, const LauncherView& view, const LauncherPage&, int frame) {
  g_frames = frame + 1;
  for (int i = 0; i < view.item_count; i++) g_seen.push_back(view.items[i].label);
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

int g_picks = 0;
bool no_picker(void*, char*, size_t) {
  g_picks++;
  return false;  // the player cancels the dialog
}

struct LauncherRun {
  int result;
  ConfigSettings settings;
  std::string rom_out;
};

LauncherRun run_launcher(const Step* steps, int count, const char* initial_rom, bool ingame = false) {
  g_steps = steps;
  g_step_count = count;
  g_missing.clear();
  g_picks = 0;
  g_seen.clear();
  g_frames = 0;
  launcher_set_frame_hook(scripted_frame);
  launcher_set_picker(no_picker, nullptr);
  LauncherConfig config{};
  config.caption = "Star Catch";
  config.config_path = "config.ini";
  config.key_rows[config.key_row_count++] = {"Saltar", "X", "B"};
  config.ingame = ingame;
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

class LauncherWindow : public testing::Test {
 protected:
  void SetUp() override {
    TALVOR_REQUIRE_DISPLAY();
    platform_override_executable_path((dir_ / "game").c_str());
    write_file("game.sfc", std::string(0x8000, '\0'));
  }
  hosttest::ScratchDir dir_{"launcher_window"};
};

TEST_F(LauncherWindow, PlayStartsWithTheScaleAndVolumeChosenOnThePage) {
  write_file("config.ini", "# mine\n[Graphics]\nWindowScale = 4\n[Sound]\nVolume = 90\n");
  const Step steps[] = {
      {3, "Picture", 0.5f, 0, nullptr},
      {6, "2x (720p)", 0.1f, 0, nullptr},
      {9, "Off##fullscreen", 0.1f, 0, nullptr},
      {12, "Audio", 0.5f, 0, nullptr},
      {15, "##volume", 0.25f, 0, nullptr},
      {18, "  JUGAR (Play)  ", 0.5f, 0, nullptr},
  };
  LauncherRun run = run_launcher(steps, 6, "game.sfc");
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherPlay);
  EXPECT_EQ(run.settings.window_scale, 2);
  EXPECT_EQ(run.settings.fullscreen, 0);
  // A quarter of the way along the slider: clearly off 90, near 25.
  EXPECT_GE(run.settings.volume, 15);
  EXPECT_LE(run.settings.volume, 35);
  std::string full = dir_ / "game.sfc";
  EXPECT_EQ(run.rom_out, full);
  EXPECT_EQ(read_file("rom.cfg"), full + "\n");
  std::string text = read_file("config.ini");
  EXPECT_NE(text.find("# mine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WindowScale = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Fullscreen = 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Volume = " + std::to_string(run.settings.volume) + "\n"), std::string::npos) << text;
}

TEST_F(LauncherWindow, EveryTabShowsItsControls) {
  const Step steps[] = {
      {4, "Picture", 0.5f, 0, "launcher_play_tab"},
      {8, "Controls", 0.5f, 0, "launcher_picture_tab"},
      {12, "Audio", 0.5f, 0, "launcher_controls_tab"},
      {16, "Salir", 0.5f, 0, "launcher_audio_tab"},
  };
  LauncherRun run = run_launcher(steps, 4, "game.sfc");
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherQuit);
  auto seen = [](const char* label) { return std::find(g_seen.begin(), g_seen.end(), label) != g_seen.end(); };
  // Play's ROM field and preset cards, Picture's choices, Audio's slider.
  for (const char* label : {"##rom", "Examinar...", "Steam Deck", "Original 1994", "16:10 (Deck)", "On##vsync",
                            "CRT Scanlines", "5x (2160p 4K)", "Estirado Completo", "##volume"})
    EXPECT_TRUE(seen(label)) << label;
}

TEST_F(LauncherWindow, WithoutARomTheMainButtonPicksAndACancelledPickerKeepsThePageOpen) {
  const Step steps[] = {
      {3, "  SELECCIONAR ROM  ", 0.5f, 0, nullptr},
      {8, "Salir", 0.5f, 0, nullptr},
  };
  LauncherRun run = run_launcher(steps, 2, "missing.sfc");
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(g_picks, 1);
  EXPECT_GT(g_frames, 8);  // still drawing after the cancelled picker
  EXPECT_EQ(run.result, kLauncherQuit);
  EXPECT_EQ(run.rom_out, dir_ / "missing.sfc");
}

TEST_F(LauncherWindow, EscapeQuitsBeforePlayAndResumesUnchangedOverAGame) {
  const Step steps[] = {{3, nullptr, 0, SDLK_ESCAPE, nullptr}};
  LauncherRun before = run_launcher(steps, 1, "game.sfc");
  EXPECT_EQ(before.result, kLauncherQuit);
  EXPECT_TRUE(hosttest::exists("config.ini"));  // closing the page writes its choices

  remove("config.ini");
  LauncherRun over_game = run_launcher(steps, 1, "game.sfc", true);
  EXPECT_EQ(over_game.result, kLauncherNoWindow);
  EXPECT_FALSE(hosttest::exists("config.ini"));  // nothing applied, nothing written
}

}  // namespace

// Stand-in operations: the generator reports four phases a little apart, the
// rebuild is scheduled with a helper path.
int fake_generate(const char* rom, char* out, size_t out_cap, char*, size_t, CodegenProgressFn progress, void* user) {
  const char* phases[] = {"Reading ROM", "Tracing", "Writing bodies", "Generate complete"};
  for (int i = 0; i < 4; i++) {
    progress(user, 0.25f * float(i + 1), phases[i]);
    SDL_Delay(120);
  }
  snprintf(out, out_cap, "%s", rom);
  return 1;
}
int fake_schedule(const char*, char* out, size_t out_cap, char*, size_t, CodegenProgressFn, void*) {
  snprintf(out, out_cap, "%s", "/tmp/build/recomp_deferred_rebuild.sh");
  return 1;
}
int fake_fail(const char*, char*, size_t, char* error, size_t cap, CodegenProgressFn, void*) {
  snprintf(error, cap, "ROM verification failed (wrong dump).");
  return 0;
}

CodegenHooks fake_hooks(bool wrong_rom) {
  CodegenHooks h{};
  h.codegen_offered = true;
  h.step_title = "2. Generate C sources & rebuild";
  h.action_label = "Generate & rebuild…";
  h.action_description = "Regenerates sources.";
  h.busy_text = "Generating sources…";
  h.done_text = "Sources ready — building…";
  h.rebuild_offered = true;
  h.scheduling_text = "Scheduling rebuild…";
  h.exiting_text = "Exiting for the rebuild — a helper will finish the build…";
  h.generate_sources = wrong_rom ? fake_fail : fake_generate;
  h.schedule_rebuild = fake_schedule;
  return h;
}

TEST_F(LauncherWindow, RebuildStepShowsProgressThenHandsOver) {
  CodegenHooks hooks = fake_hooks(false);
  g_codegen = &hooks;
  g_statuses.clear();
  codegen_relaunch_path()[0] = 0;
  const Step steps[] = {
      {3, "Rebuild", 0.5f, 0, nullptr},
      {6, "Generate & rebuild…", 0.5f, 0, "launcher_rebuild_tab"},
  };
  LauncherRun run = run_launcher(steps, 2, "game.sfc");
  g_codegen = nullptr;
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherRegenerate);
  EXPECT_STREQ(codegen_relaunch_path(), "/tmp/build/recomp_deferred_rebuild.sh");
  // The bar went through the generator's phases while the page kept drawing.
  for (const char* phase : {"Reading ROM", "Tracing", "Writing bodies"})
    EXPECT_NE(std::find(g_statuses.begin(), g_statuses.end(), phase), g_statuses.end()) << phase;
}

TEST_F(LauncherWindow, RebuildStepShowsTheGeneratorsRefusal) {
  CodegenHooks hooks = fake_hooks(true);
  g_codegen = &hooks;
  g_statuses.clear();
  codegen_relaunch_path()[0] = 0;
  const Step steps[] = {
      {3, "Rebuild", 0.5f, 0, nullptr},
      {6, "Generate & rebuild…", 0.5f, 0, nullptr},
      {40, "Salir", 0.5f, 0, "launcher_rebuild_refused"},
  };
  LauncherRun run = run_launcher(steps, 3, "game.sfc");
  g_codegen = nullptr;
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherQuit);
  EXPECT_STREQ(codegen_relaunch_path(), "");
}
