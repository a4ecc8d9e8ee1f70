// The launcher page without a window: what it reads from config.ini, what it
// writes back, the ROM it starts with, and Play with and without a ROM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/config/config.h"
#include "launcher/launcher.h"
#include "launcher/launcher_page.h"
#include "platform/paths.h"
#include "tests/host/host_test_util.h"

namespace {

using hosttest::read_file;
using hosttest::write_file;

ConfigSettings defaults() {
  ConfigSettings s;
  config_defaults(&s);
  return s;
}

// Writes the text as config.ini in the working folder, then opens a page on it starting from the
// host defaults.
LauncherPage page_from(const std::string& config_text) {
  write_file("config.ini", config_text);
  LauncherPage page;
  launcher_page_init(&page, defaults(), "config.ini");
  return page;
}

TEST(LauncherPage, DisplayAspectNamesOpenAndWriteBackAsTheSameAspect) {
  hosttest::ScratchDir dir("launcher_aspect");
  struct Case {
    const char* written;
    int aspect;
  };
  // Names and digits map to the same aspect numbers: 4:3 and CRT give 0, 16:9 and 1 give 1, Deck,
  // 16:10 and 2 give 2, and 1:1 and Stretch give 3.
  const Case cases[] = {{"1:1", 3}, {"4:3", 0}, {"Deck", 2}, {"2", 2},   {"16:10", 2},
                        {"16:9", 1}, {"1", 1},  {"Stretch", 3}, {"CRT", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    LauncherPage page = page_from(std::string("[Graphics]\nDisplayAspect = ") + c.written + "\n");
    EXPECT_EQ(page.aspect, c.aspect);
    ConfigSettings s = defaults();
    // Closing writes the page's choices to config.ini and into s. A null output with capacity 0
    // asks for no ROM path.
    launcher_close(page, "config.ini", &s, nullptr, 0);
    EXPECT_EQ(s.display_aspect, c.aspect);
    // What was written opens the page with the same aspect again, and the
    // host's own reader agrees.
    EXPECT_EQ(page_from(read_file("config.ini")).aspect, c.aspect);
    // g_config is reset before every read so that an aspect from the previous case cannot survive
    // into this one.
    config_defaults(&g_config.s);
    ASSERT_TRUE(config_read("config.ini"));
    EXPECT_EQ(g_config.s.display_aspect, c.aspect);
    // The host's reader derives widescreen from aspects 1 and 2, and ignores the aspect ratio only
    // for 3.
    EXPECT_EQ(g_config.s.widescreen, c.aspect == 1 || c.aspect == 2);
    EXPECT_EQ(g_config.s.ignore_aspect_ratio, c.aspect == 3);
  }
}

TEST(LauncherPage, StartsFromTheSettingsThenTheFile) {
  hosttest::ScratchDir dir("launcher_start");
  ConfigSettings s = defaults();
  // There is no file here, so the page starts from s alone. Scale 0 becomes 3, aspect -1 becomes 1
  // (16:9), and volume 140 is capped at 100.
  s.window_scale = 0;  // below 1: 3
  s.display_aspect = -1;  // negative: 16:9
  s.volume = 140;
  LauncherPage none;
  launcher_page_init(&none, s, "missing.ini");
  EXPECT_EQ(none.scale, 3);
  EXPECT_EQ(none.aspect, 1);
  EXPECT_EQ(none.volume, 100);
  // Without a file: fullscreen, widescreen and the smooth filter.
  EXPECT_EQ(none.fullscreen, 1);
  EXPECT_EQ(none.widescreen, 1);
  EXPECT_EQ(none.filter, kFilterSmooth);

  // The file overrides the settings it names. LinearFiltering 0 together with the crt-soft shader
  // reads as the CRT filter.
  LauncherPage page = page_from(
      "[Graphics]\nFullscreen = 0\nWindowScale = 4\nWidescreen = 0\nLinearFiltering = 0\nVSync = 0\n"
      "Shader = assets/shaders/crt-soft.glslp\n[Sound]\nVolume = 35\n");
  EXPECT_EQ(page.fullscreen, 0);
  EXPECT_EQ(page.scale, 4);
  EXPECT_EQ(page.widescreen, 0);
  EXPECT_EQ(page.vsync, 0);
  EXPECT_EQ(page.volume, 35);
  EXPECT_EQ(page.filter, kFilterCrt);
}

TEST(LauncherPage, ClosingWritesTheChoicesAndKeepsTheRestOfTheFile) {
  hosttest::ScratchDir dir("launcher_write");
  // The executable path is pointed into the scratch folder, because the ROM path written out is
  // checked against a path in that folder.
  platform_override_executable_path((dir / "game").c_str());
  write_file("game.sfc", std::string(0x8000, '\0'));
  const std::string before =
      "# my settings\n[General]\nAutosave = 1\n[Graphics]\nWindowScale = 1\nOutputMethod = SDL\n"
      "[KeyMap]\nPause = Shift+q  # mine\n[Sound]\nVolume = 10\n";
  LauncherPage page = page_from(before);
  // Preset 1 gives scale 2 and the 16:10 aspect. The filter and volume are then changed by hand
  // after it.
  launcher_apply_preset(&page, 1);  // 16:10 handheld: scale 2, smooth
  page.filter = kFilterCrt;
  page.volume = 65;
  snprintf(page.rom, sizeof page.rom, "%s", "game.sfc");
  ConfigSettings s = defaults();
  char out[1024] = "";
  launcher_close(page, "config.ini", &s, out, sizeof out);

  std::string text = read_file("config.ini");
  // The user's comment, unrelated sections and the key line with its trailing comment survive. The
  // keys the page owns carry the new values.
  for (const char* line : {"# my settings\n", "Autosave = 1\n", "Pause = Shift+q  # mine\n", "WindowScale = 2\n",
                           "DisplayAspect = 16:10\n", "Widescreen = 1\n", "Volume = 65\n", "LinearFiltering = 0\n",
                           "Shader = assets/shaders/crt-soft.glslp\n", "OutputMethod = OpenGL\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
  // The OutputMethod line is replaced rather than duplicated, so the old SDL value is gone.
  EXPECT_EQ(text.find("OutputMethod = SDL"), std::string::npos);
  EXPECT_EQ(s.window_scale, 2);
  EXPECT_EQ(s.volume, 65);
  EXPECT_FALSE(s.linear_filtering);
  EXPECT_STREQ(s.shader, kLauncherCrtShader);
  EXPECT_EQ(s.output_method, kOutputOpenGL);
  // The ROM name the page held is returned, and saved in rom.cfg, as the full native path; rom.cfg
  // also gets a trailing newline.
  std::string full = hosttest::native(dir / "game.sfc");
  EXPECT_EQ(std::string(out), full);
  EXPECT_EQ(read_file("rom.cfg"), full + "\n");
}

TEST(LauncherPage, AFreshConfigIsCompleteAndReadsBackClean) {
  hosttest::ScratchDir dir("launcher_fresh");
  // The checks below read these arguments back as fullscreen 0, scale 5, aspect 3 and volume 80.
  ASSERT_TRUE(write_launcher_config("config.ini", 0, 5, 3, kFilterSharp, 1, 80));
  // Stderr is captured so that any line the host reader complains about makes the test fail.
  testing::internal::CaptureStderr();
  config_defaults(&g_config.s);
  ASSERT_TRUE(config_read("config.ini"));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "");  // every line is one the host's reader knows
  EXPECT_EQ(g_config.s.window_scale, 5);
  EXPECT_EQ(g_config.s.display_aspect, 3);
  EXPECT_TRUE(g_config.s.ignore_aspect_ratio);
  EXPECT_EQ(g_config.s.volume, 80);
  EXPECT_EQ(g_config.s.fullscreen, 0);
  EXPECT_EQ(g_config.s.output_method, kOutputOpenGL);
}

TEST(LauncherPage, AnUnreadableConfigIsNeverReplaced) {
  hosttest::ScratchDir dir("launcher_unreadable");
  // A folder named config.ini can be neither read nor replaced, so the write must fail and leave
  // the folder as it is.
  mkdir("config.ini", 0755);  // a folder where the file should be
  EXPECT_FALSE(write_launcher_config("config.ini", 1, 3, 1, kFilterSmooth, 1, 50));
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(LauncherRom, NamesResolveThroughTheUsualFoldersAndSpellings) {
  hosttest::ScratchDir dir("launcher_resolve");
  mkdir("run", 0755);
  mkdir("roms para recompilar", 0755);
  write_file("game.sfc", "x");
  write_file("roms para recompilar/other.SMC", "x");
  // The names are resolved from inside run, so matches come from its parent and from "roms para
  // recompilar". Other extensions and upper-case spellings are tried as well.
  ASSERT_EQ(chdir("run"), 0);
  struct Case {
    const char* name;
    std::string want;  // "" when it must fail
  };
  const Case cases[] = {
      {"game.smc", dir / "game.sfc"},  // .smc asked, only ../game.sfc exists
      {"game.sfc", dir / "game.sfc"},
      {"other.sfc", dir / "roms para recompilar/other.SMC"},
      {"absent.sfc", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[1024] = "";
    bool ok = resolve_rom_path(c.name, out, sizeof out);
    EXPECT_EQ(ok, !c.want.empty());
    if (ok) {
      EXPECT_TRUE(hosttest::same_path(out, c.want)) << out;
    }
  }
  // The working folder goes back to the scratch folder for the rest of the test.
  ASSERT_EQ(chdir(".."), 0);
}

TEST(LauncherRom, InitialRomComesFromTheCallerThenRomCfgThenConventionalNames) {
  hosttest::ScratchDir dir("launcher_initial");
  platform_override_executable_path((dir / "game").c_str());
  write_file("cached.sfc", "x");
  write_file("conventional.smc", "x");
  write_file("rom.sfc", "x");
  LauncherConfig config{};
  config.rom_names[config.rom_name_count++] = "conventional.smc";
  LauncherPage page{};

  // A caller name that exists wins and is turned into a full path.
  launcher_initial_rom(&page, "cached.sfc", &config);
  EXPECT_EQ(std::string(page.rom), hosttest::native(dir / "cached.sfc"));
  write_file("rom.cfg", (dir / "cached.sfc") + "\n");
  launcher_initial_rom(&page, nullptr, &config);
  EXPECT_EQ(std::string(page.rom), hosttest::native(dir / "cached.sfc"));
  // rom.cfg now names a file that does not exist, so the config's list is used next.
  write_file("rom.cfg", "gone.sfc\n");
  launcher_initial_rom(&page, nullptr, &config);
  EXPECT_EQ(std::string(page.rom), hosttest::native(dir / "conventional.smc"));
  // With no config and rom.cfg still naming a missing file, the built-in name rom.sfc is found.
  // conventional.smc is not tried because it was only in the config's list.
  launcher_initial_rom(&page, nullptr, nullptr);
  EXPECT_EQ(std::string(page.rom), hosttest::native(dir / "rom.sfc"));
  // A name given by the caller that exists nowhere is kept as it is.
  remove("rom.sfc");
  remove("conventional.smc");
  launcher_initial_rom(&page, "nowhere.sfc", nullptr);
  EXPECT_STREQ(page.rom, "nowhere.sfc");
}

struct PickerScript {
  const char* answer;  // null: cancelled
  int calls;
};

// Counts every call. A null answer cancels; otherwise the answer is copied in, truncated to cap.
bool scripted_picker(void* context, char* in_out, size_t cap) {
  auto* p = static_cast<PickerScript*>(context);
  p->calls++;
  if (!p->answer) return false;
  snprintf(in_out, cap, "%s", p->answer);
  return true;
}

TEST(LauncherPlay, WithoutARomPlayAsksThePickerAndOnlyAnExistingFilePlays) {
  hosttest::ScratchDir dir("launcher_play");
  write_file("real.sfc", "x");
  LauncherPage page{};
  page.running = true;
  page.result = kLauncherPlay;

  PickerScript cancelled{nullptr, 0};
  // A cancelled picker returns false, and the page stays open with its result unchanged.
  launcher_play(&page, scripted_picker, &cancelled);
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_TRUE(page.running);  // cancelling leaves the page open

  PickerScript missing{"not-there.sfc", 0};
  launcher_play(&page, scripted_picker, &missing);
  EXPECT_TRUE(page.running);
  // A chosen name that does not exist is not stored, so rom stays as the zero-initialised page
  // left it.
  EXPECT_STREQ(page.rom, "");

  PickerScript chosen{"real.sfc", 0};
  launcher_play(&page, scripted_picker, &chosen);
  EXPECT_FALSE(page.running);
  EXPECT_EQ(page.result, kLauncherPlay);
  EXPECT_STREQ(page.rom, "real.sfc");

  // With a ROM that exists the picker is not asked at all.
  page.running = true;
  PickerScript unused{nullptr, 0};
  // rom still holds real.sfc, which exists, so Play closes the page without calling the picker.
  launcher_play(&page, scripted_picker, &unused);
  EXPECT_EQ(unused.calls, 0);
  EXPECT_FALSE(page.running);
}

}  // namespace
