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
    // Sets the executable path inside the scratch folder, so the launcher finds game.sfc,
    // config.ini and rom.cfg there; the tests confirm this by expecting rom_out to be
    // dir_/game.sfc.
    platform_override_executable_path((dir_ / "game").c_str());
    // The 0x8000 zero bytes only have to exist: with game.sfc present the main button is Play,
    // while the missing-ROM test names a file that is absent and gets the ROM picker instead.
    write_file("game.sfc", std::string(0x8000, '\0'));
  }
  hosttest::ScratchDir dir_{"launcher_window"};
};

TEST_F(LauncherWindow, PlayStartsWithTheScaleAndVolumeChosenOnThePage) {
  // A config holding a user comment and values the page must change, so the later checks show the
  // page rewrote those values and kept the comment.
  write_file("config.ini", "# mine\n[Graphics]\nWindowScale = 4\n[Sound]\nVolume = 90\n");
  // Each step clicks the item drawn under its label at the given fraction of its width: 0.1f hits
  // the left of a button, 0.25f a quarter along the volume slider. A tab is opened before any of
  // its controls are clicked.
  const Step steps[] = {
      {3, "Picture", 0.5f, 0, nullptr},
      {6, "2x (720p)", 0.1f, 0, nullptr},
      {9, "Off##fullscreen", 0.1f, 0, nullptr},
      {12, "Audio", 0.5f, 0, nullptr},
      {15, "##volume", 0.25f, 0, nullptr},
      {18, "  JUGAR (Play)  ", 0.5f, 0, nullptr},
  };
  LauncherRun run = run_launcher(steps, 6, "game.sfc");
  // gtest evaluates the streamed message only when the check fails, so g_missing[0] is read only
  // when some label was never drawn.
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherPlay);
  EXPECT_EQ(run.settings.window_scale, 2);
  EXPECT_EQ(run.settings.fullscreen, 0);
  // A quarter of the way along the slider: clearly off 90, near 25.
  EXPECT_GE(run.settings.volume, 15);
  EXPECT_LE(run.settings.volume, 35);
  // The launcher reports the ROM as a full path in the scratch folder and writes that path plus a
  // newline to rom.cfg.
  std::string full = dir_ / "game.sfc";
  EXPECT_EQ(run.rom_out, full);
  EXPECT_EQ(read_file("rom.cfg"), full + "\n");
  std::string text = read_file("config.ini");
  EXPECT_NE(text.find("# mine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WindowScale = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Fullscreen = 0\n"), std::string::npos) << text;
  // The volume line is built from the value actually chosen, because the slider click only lands
  // near 25.
  EXPECT_NE(text.find("Volume = " + std::to_string(run.settings.volume) + "\n"), std::string::npos) << text;
}

TEST_F(LauncherWindow, EveryTabShowsItsControls) {
  // Each step's last field names a capture: the tab on screen when the step clicks over to the
  // next tab. Salir ends the run with a quit.
  const Step steps[] = {
      {4, "Picture", 0.5f, 0, "launcher_play_tab"},
      {8, "Controls", 0.5f, 0, "launcher_picture_tab"},
      {12, "Audio", 0.5f, 0, "launcher_controls_tab"},
      {16, "Salir", 0.5f, 0, "launcher_audio_tab"},
  };
  LauncherRun run = run_launcher(steps, 4, "game.sfc");
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherQuit);
  // g_seen holds every label the page drew during the run, across all four tabs.
  auto seen = [](const char* label) { return std::find(g_seen.begin(), g_seen.end(), label) != g_seen.end(); };
  // Play's ROM field and preset cards, Picture's choices, Audio's slider.
  for (const char* label : {"##rom", "Examinar...", "Steam Deck", "Original 1994", "16:10 (Deck)", "On##vsync",
                            "CRT Scanlines", "5x (2160p 4K)", "Estirado Completo", "##volume"})
    EXPECT_TRUE(seen(label)) << label;
}

TEST_F(LauncherWindow, WithoutARomTheMainButtonPicksAndACancelledPickerKeepsThePageOpen) {
  // With missing.sfc absent the main button reads SELECCIONAR ROM and opens the file picker, which
  // comes back cancelled here.
  const Step steps[] = {
      {3, "  SELECCIONAR ROM  ", 0.5f, 0, nullptr},
      {8, "Salir", 0.5f, 0, nullptr},
  };
  LauncherRun run = run_launcher(steps, 2, "missing.sfc");
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  // Exactly one picker opening, and the page kept running until the later Salir click.
  EXPECT_EQ(g_picks, 1);
  EXPECT_GT(g_frames, 8);  // still drawing after the cancelled picker
  EXPECT_EQ(run.result, kLauncherQuit);
  // Even after the cancelled pick, rom_out keeps the requested name resolved in the scratch
  // folder.
  EXPECT_EQ(run.rom_out, dir_ / "missing.sfc");
}

TEST_F(LauncherWindow, EscapeQuitsBeforePlayAndResumesUnchangedOverAGame) {
  // A single Escape key press, with no label to click.
  const Step steps[] = {{3, nullptr, 0, SDLK_ESCAPE, nullptr}};
  LauncherRun before = run_launcher(steps, 1, "game.sfc");
  EXPECT_EQ(before.result, kLauncherQuit);
  EXPECT_TRUE(hosttest::exists("config.ini"));  // closing the page writes its choices

  // Removes the file so the second run's check sees only what that run writes.
  remove("config.ini");
  // The final true runs the launcher over a game that is already going; Escape then yields
  // kLauncherNoWindow and no settings are saved.
  LauncherRun over_game = run_launcher(steps, 1, "game.sfc", true);
  EXPECT_EQ(over_game.result, kLauncherNoWindow);
  EXPECT_FALSE(hosttest::exists("config.ini"));  // nothing applied, nothing written
}

}  // namespace

// Stand-in operations: the generator reports four phases a little apart, the
// rebuild is scheduled with a helper path.
int fake_generate(const char* rom, char* out, size_t out_cap, char*, size_t, CodegenProgressFn progress, void* user) {
  // Reports progress at 0.25, 0.5, 0.75 and 1.0 and pauses 120 ms after each, so about half a
  // second passes and the page draws frames between the phases.
  const char* phases[] = {"Reading ROM", "Tracing", "Writing bodies", "Generate complete"};
  for (int i = 0; i < 4; i++) {
    progress(user, 0.25f * float(i + 1), phases[i]);
    SDL_Delay(120);
  }
  // On success the output buffer holds the ROM path exactly as given.
  snprintf(out, out_cap, "%s", rom);
  return 1;
}
int fake_schedule(const char*, char* out, size_t out_cap, char*, size_t, CodegenProgressFn, void*) {
  // Succeeds at once with a fixed helper script path, which the rebuild test expects back from
  // codegen_relaunch_path.
  snprintf(out, out_cap, "%s", "/tmp/build/recomp_deferred_rebuild.sh");
  return 1;
}
int fake_fail(const char*, char*, size_t, char* error, size_t cap, CodegenProgressFn, void*) {
  // Fails at once with a message and writes no output; fake_hooks uses it for the wrong-ROM case.
  snprintf(error, cap, "ROM verification failed (wrong dump).");
  return 0;
}

// Hooks that offer both generation and rebuild. wrong_rom swaps the generator for fake_fail, while
// scheduling stays fake_schedule.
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
  // The launcher reads the global g_codegen. It points at this local, so it is reset to nullptr
  // right after the run, before hooks goes out of scope.
  g_codegen = &hooks;
  // Clears the recorded statuses and the relaunch buffer, so the checks see only what this run
  // produced.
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
  // Success runs all the way through: generation, then scheduling, whose path becomes the relaunch
  // path.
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
  // The Salir step comes well after the generate click, so the refusal is on screen when
  // launcher_rebuild_refused is captured.
  const Step steps[] = {
      {3, "Rebuild", 0.5f, 0, nullptr},
      {6, "Generate & rebuild…", 0.5f, 0, nullptr},
      {40, "Salir", 0.5f, 0, "launcher_rebuild_refused"},
  };
  LauncherRun run = run_launcher(steps, 3, "game.sfc");
  g_codegen = nullptr;
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherQuit);
  // A refused generation schedules nothing, so the relaunch path stays empty.
  EXPECT_STREQ(codegen_relaunch_path(), "");
}
