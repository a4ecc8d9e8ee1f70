/*
 * Checks the generated default config.ini text and the launcher's mapping of choices into
 * settings. The default text is parsed back through the fixture's load, which returns any errors
 * and records the key and pad entries as events, so both the values and the bindings are compared.
 * A title descriptor applied with config_apply_title can change the generated text or replace it
 * outright. Launcher choices are applied to a freshly defaulted g_config, together with a
 * descriptor that decides which aspect options count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config/config.h"
#include "host/config/config_launcher.h"
#include "tests/host/config/config_test_util.h"

namespace {

using configtest::events;

class ConfigDefault : public configtest::ConfigTest {};

TEST_F(ConfigDefault, GeneratedTextReadsCleanlyWithTheDocumentedValues) {
  const std::string text = config_default_text();
  // The generated text has to stay within 2112 bytes.
  EXPECT_LE(text.size(), 2112u);
  // An empty result means the text loaded without errors.
  EXPECT_EQ(load(text), "");
  const ConfigSettings& s = g_config.s;
  EXPECT_EQ(s.autosave, 0);
  EXPECT_FALSE(s.disable_frame_delay);
  EXPECT_EQ(s.window_width, 0);
  EXPECT_EQ(s.fullscreen, 0);
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_TRUE(s.new_renderer);
  EXPECT_FALSE(s.ignore_aspect_ratio);
  EXPECT_TRUE(s.no_sprite_limits);
  EXPECT_TRUE(s.enable_audio);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.audio_freq, 32000);
  EXPECT_EQ(s.audio_channels, 2);
  EXPECT_EQ(s.audio_samples, 2048);
  EXPECT_TRUE(s.enable_gamepad[0] && s.enable_gamepad[1]);
  const std::string pads = "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb";
  // The event order shows each section's opening marker, then its entries, then the closing
  // marker.
  const std::vector<std::string> expected = {
      "keys{",
      "pads{",
      "key Fullscreen=Alt+Return",
      "key Reset=Ctrl+r",
      "key Pause=Shift+p",
      "key PauseDimmed=p",
      "key Turbo=Tab",
      "key WindowBigger=Ctrl+Up",
      "key WindowSmaller=Ctrl+Down",
      "key VolumeUp=Keypad +",
      "key VolumeDown=Keypad -",
      "key DisplayPerf=f",
      "key ToggleRenderer=r",
      "key SaveStateMenu=F11",
      "key Rewind=F12",
      "key Load=F1,      F2,      F3,      F4,      F5,      F6,      F7,      F8,      F9,      F10",
      "key Save=Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
      "pad Controls=" + pads,
      "pad ControlsP2=" + pads,
      "}keys",
      "}pads",
  };
  EXPECT_EQ(events(), expected);
  // The Load entries line up with the Save entries below them.
  size_t load_at = text.find("Load =");
  // The Load line is padded with spaces so that each of its commas sits in the same column as the
  // matching comma in the Save line.
  size_t save_at = text.find("Save =");
  std::string load_line = text.substr(load_at, text.find('\n', load_at) - load_at);
  std::string save_line = text.substr(save_at, text.find('\n', save_at) - save_at);
  EXPECT_EQ(load_line.size(), save_line.size());
  for (size_t i = 0; i < save_line.size(); i++) {
    if (save_line[i] == ',') {
      EXPECT_EQ(load_line[i], ',') << i;
    }
  }
}

TEST_F(ConfigDefault, AlternativeStateKeys) {
  // With this descriptor, SaveStateMenu and Rewind move to F7 and F8, and Load uses F11 and F12 in
  // the slots they leave.
  TitleDescriptor d = configtest::title(2, false, true);
  config_apply_title(&d);
  const std::string text = config_default_text();
  EXPECT_LE(text.size(), 2112u);
  EXPECT_NE(text.find("ToggleRenderer = r\nSaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n"
                      "Save = Shift+F1,"),
            std::string::npos)
      << text;
  EXPECT_EQ(load(text), "");
}

TEST_F(ConfigDefault, TitleTextIsUsedAsItIs) {
  TitleDescriptor d = configtest::title();
  // A title's own default_config text is returned verbatim in place of the generated text.
  d.default_config = "[Sound]\nVolume = 50\n";
  config_apply_title(&d);
  EXPECT_STREQ(config_default_text(), "[Sound]\nVolume = 50\n");
}

TEST(ConfigLauncher, DeadzonePercent) {
  struct Case {
    int percent;
    int deadzone;
    int shown;  // what the launcher shows for that deadzone
  };
  // The deadzone is the percent's share of 32767, rounded to the nearest value: 10% gives 3276.7,
  // so 3277, and 50% gives 16383.5, so 16384. The reverse rounds as well, so 3277 shows as 10.
  const Case cases[] = {{0, 0, 0}, {10, 3277, 10}, {30, 9830, 30}, {50, 16384, 50}, {100, 32767, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(config_deadzone_from_percent(c.percent), c.deadzone) << c.percent;
    EXPECT_EQ(config_deadzone_percent(c.deadzone), c.shown) << c.percent;
  }
  // 10000 of 32767 is about 30.5%, which rounds to 31.
  EXPECT_EQ(config_deadzone_percent(10000), 31);
}

TEST(ConfigLauncher, ChoicesLandAsTheTitleOffersThem) {
  static const char* const kModes[] = {"4:3", "16:9", "16:10", "Stretch"};
  struct Case {
    const char* name;
    bool modes;         // the title has its own presentation modes
    bool offer_aspect;  // the generic display aspect choice
    int mode;
    int aspect;
    int display_aspect;
    bool widescreen;
    bool ignore_aspect;
  };
  // With presentation modes, the mode index becomes display_aspect. Modes 1 and 2 are wide, mode 3
  // ignores the aspect, and any out-of-range mode falls back to 0. Without modes, the generic
  // aspect is used only when offered, and an out-of-range one becomes 0. With neither, the preset
  // 1 is kept.
  const Case cases[] = {
      {"mode 0", true, true, 0, 2, 0, false, false},
      {"mode 1 is wide", true, true, 1, 0, 1, true, false},
      {"mode 2 is wide", true, true, 2, 0, 2, true, false},
      {"mode 3 stretches", true, true, 3, 0, 3, false, true},
      {"out of range is mode 0", true, true, 7, 0, 0, false, false},
      {"generic aspect", false, true, 3, 2, 2, false, true},
      {"generic aspect out of range", false, true, 0, 9, 0, false, true},
      {"no choice offered", false, false, 3, 2, 1, false, true},
  };
  for (const Case& c : cases) {
    // Resets to defaults each case so settings from the previous case cannot carry over.
    g_config = HostConfig{};
    config_defaults(&g_config.s);
    // A non-default starting value, so the "no choice offered" case can show that it is left
    // unchanged.
    g_config.s.display_aspect = 1;
    TitleDescriptor d = configtest::title(2, true);
    d.presentation_modes = c.modes ? kModes : nullptr;
    d.presentation_mode_count = c.modes ? 4 : 0;
    d.offer_display_aspect = c.offer_aspect;
    ConfigLauncherChoices ch{};
    // Requested in every case, yet with presentation modes it takes effect only for the stretching
    // mode.
    ch.ignore_aspect_ratio = true;
    ch.presentation_mode = c.mode;
    ch.display_aspect = c.aspect;
    // Over the range; the expected setting is capped at 100.
    ch.volume = 140;
    ch.players_used = 2;
    ch.source[0] = 2;
    ch.preferred_device[0] = 17;
    ch.source[1] = 1;
    ch.preferred_device[1] = 18;
    ch.deadzone_percent = 10;
    ch.rewind_depth = 0;
    ch.rewind_interval = 3;
    ch.vsync_choice = 2;
    ch.renderer = "auto";
    config_apply_launcher_choices(ch, d);
    const ConfigSettings& s = g_config.s;
    EXPECT_EQ(s.display_aspect, c.display_aspect) << c.name;
    EXPECT_EQ(s.widescreen, c.widescreen) << c.name;
    EXPECT_EQ(s.ignore_aspect_ratio, c.ignore_aspect) << c.name;
    EXPECT_EQ(s.volume, 100);
    EXPECT_TRUE(s.enable_audio);
    EXPECT_TRUE(s.enable_gamepad[0] && !s.enable_gamepad[1]);
    EXPECT_EQ(s.preferred_device[0], 17u);
    EXPECT_EQ(s.preferred_device[1], 0u) << "kept only for gamepad sources";
    EXPECT_EQ(s.gamepad_deadzone, 3277);
    // A depth of 0 is not taken, so the default of 60 from config_defaults stays.
    EXPECT_EQ(s.rewind_depth, 60) << "only positive depths are taken";
    EXPECT_EQ(s.rewind_interval, 3);
    EXPECT_EQ(s.vsync, kVSyncAdaptive);
    EXPECT_STREQ(s.renderer, "");
  }
}

}  // namespace
