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
#include "launcher/launcher_view.h"
#include "platform/paths.h"
#include "tests/host/host_test_util.h"
#include "tests/launcher/launcher_script.h"
#include "tests/support/display.h"

namespace {

using hosttest::read_file;
using hosttest::write_file;
using namespace launcherscript;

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
