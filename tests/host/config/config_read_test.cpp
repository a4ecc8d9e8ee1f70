/*
 * Drives the configuration reader with text written to config.ini and checks three things: the
 * settings record g_config.s, the messages printed to standard error, and the map lines passed to
 * the recording sink. ConfigTest gives each test a fresh record and an empty event list. load
 * writes the text, runs config_load_startup on the default path and returns what was captured from
 * stderr, so an expected empty string means the reader raised no complaint. The cases cover
 * built-in defaults, per-key parsing and clamping, include chains, damaged bytes, map migrations,
 * the config.local.ini overlay, map-only reloads and how the title sets the port count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/config/config.h"
#include "tests/host/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using configtest::events;
using hosttest::write_file;

class ConfigRead : public configtest::ConfigTest {};

// Empty text leaves every value at its built-in default and prints nothing. The other tests fall
// back to these numbers, for example volume 100 and a gamepad deadzone of 3277.
TEST_F(ConfigRead, BuiltInDefaults) {
  EXPECT_EQ(load(""), "");
  const ConfigSettings& s = g_config.s;
  EXPECT_EQ(s.autosave, 0);
  EXPECT_TRUE(s.enable_snes9x_oracle);
  EXPECT_EQ(s.window_width, 0);
  EXPECT_EQ(s.window_scale, 0);
  EXPECT_FALSE(s.hires_output);
  EXPECT_EQ(s.output_method, kOutputSdl);
  EXPECT_EQ(s.vsync, kVSyncOn);
  EXPECT_TRUE(s.enable_audio);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.audio_freq, 32040);
  EXPECT_EQ(s.audio_channels, 2);
  EXPECT_EQ(s.audio_samples, 2048);
  // Only the first two gamepad slots start enabled.
  EXPECT_TRUE(s.enable_gamepad[0] && s.enable_gamepad[1] && !s.enable_gamepad[2]);
  EXPECT_EQ(s.gamepad_deadzone, 3277);
  // Player one starts on source 1 and player two on source 0. SourceP<n> lines in [Controller]
  // change these values.
  EXPECT_EQ(s.source[0], 1);
  EXPECT_EQ(s.source[1], 0);
  EXPECT_TRUE(s.rewind_enabled);
  EXPECT_EQ(s.rewind_depth, 60);
  EXPECT_EQ(s.rewind_interval, 6);
  // -1 means coverage capture was never set. CoverageCapture = off, further down, turns it into 0.
  EXPECT_EQ(s.coverage_capture, -1);
}

// One line each: what it sets and what it prints.
TEST_F(ConfigRead, KeysAndValues) {
  using S = const ConfigSettings&;
  // Each case pairs config text with the exact stderr it must produce and a predicate on the
  // resulting settings. Error messages carry the 1-based line number of the offending line.
  struct Case {
    const char* text;
    const char* err;  // %s would be "config.ini"
    bool (*check)(S);
  };
  // Rules this table pins: a '#' ends the value even inside a path, so crt#v2 becomes shaders/crt.
  // Enum names match without regard to case and also accept numbers: VSync = 2 is adaptive, while
  // 3 is rejected and leaves the default on. An unknown OutputMethod falls back to SDL without a
  // message. Numbers take their leading digits (4 times gives 4), and text without digits gives 0.
  // A 20-digit RunAhead saturates at 2147483647, Volume is clamped to 0..100, and a 33-character
  // Renderer is rejected, leaving the field empty.
  const Case cases[] = {
      {"[Graphics]\nShader = shaders/crt#v2.glslp\n", "", [](S s) { return std::string(s.shader) == "shaders/crt"; }},
      {"[Graphics]\nDisplayAspect = squarepixels\n", "", [](S s) { return s.display_aspect == 1; }},
      {"[Graphics]\nDisplayAspect = Estirado\n", "", [](S s) { return s.display_aspect == 3; }},
      {"[Graphics]\nDisplayAspect = 8:5\n", "", [](S s) { return s.display_aspect == 2; }},
      {"[Graphics]\nDisplayAspect = 21:9\n", "config.ini:2: Can't parse 'DisplayAspect'\n",
       [](S s) { return s.display_aspect == 0; }},
      {"[Graphics]\nWindowSize = 1280x720\n", "", [](S s) { return s.window_width == 1280 && s.window_height == 720; }},
      {"[Graphics]\nWindowSize = 800x600\nWindowSize = auto\n", "",
       [](S s) { return s.window_width == 0 && s.window_height == 0; }},
      {"[Graphics]\nOutputMethod = opengl\n", "", [](S s) { return s.output_method == kOutputOpenGL; }},
      {"[Graphics]\nOutputMethod = SDL-Software\n", "", [](S s) { return s.output_method == kOutputSdlSoftware; }},
      {"[Graphics]\nOutputMethod = Vulkan\n", "", [](S s) { return s.output_method == kOutputSdl; }},
      {"[Graphics]\nVSync = adaptive\n", "", [](S s) { return s.vsync == kVSyncAdaptive; }},
      {"[Graphics]\nVSync = 2\n", "", [](S s) { return s.vsync == kVSyncAdaptive; }},
      {"[Graphics]\nvsync = OFF\n", "", [](S s) { return s.vsync == kVSyncOff; }},
      {"[Graphics]\nVSync = 3\n", "config.ini:2: Can't parse 'VSync'\n", [](S s) { return s.vsync == kVSyncOn; }},
      {"[Graphics]\nFrameBlend = maybe\n", "config.ini:2: Can't parse 'FrameBlend'\n",
       [](S s) { return !s.frame_blend; }},
      {"[Graphics]\nFrameBlend = Yes\nLinearFiltering = TRUE\n", "",
       [](S s) { return s.frame_blend && s.linear_filtering; }},
      {"[Graphics]\nRenderer = auto\n", "", [](S s) { return s.renderer[0] == 0; }},
      {"[Graphics]\nHiResOutput = 1\n", "", [](S s) { return s.hires_output; }},
      {"[Graphics]\nRenderer = opengles2\n", "", [](S s) { return std::string(s.renderer) == "opengles2"; }},
      {"[Graphics]\nRenderer = abcdefghijklmnopqrstuvwxyz0123456\n", "config.ini:2: Can't parse 'Renderer'\n",
       [](S s) { return s.renderer[0] == 0; }},
      {"[Graphics]\nWindowScale = 4 times\n", "", [](S s) { return s.window_scale == 4; }},
      {"[Graphics]\nWindowScale = big\n", "", [](S s) { return s.window_scale == 0; }},
      {"[General]\nRunAhead = 99999999999999999999\n", "", [](S s) { return s.run_ahead == 2147483647; }},
      {"[Sound]\nVolume = 150\n", "", [](S s) { return s.volume == 100; }},
      {"[Sound]\nVolume = -5\n", "", [](S s) { return s.volume == 0; }},
      {"[Sound]\nMsu1Dir = msu\nMsu1Enabled = 1\n", "", [](S s) { return s.volume == 100; }},
      {"[Sound]\nReverb = 1\n", "config.ini:2: Can't parse 'Reverb'\n", [](S s) { return s.enable_audio; }},
      {"[Features]\nAnything = 1\n", "config.ini:2: Can't parse 'Anything'\n", [](S) { return true; }},
      {"[Controller]\nUnknownThing = 7\nSourceP9 = 1\nSourceP = 2\n", "", [](S s) { return s.source[0] == 1; }},
      {"[Controller]\nSourceP3 = 2\n", "", [](S s) { return s.source[2] == 2 && s.source_given[2]; }},
      {"[Controller]\nSourceP2 = 3\n", "config.ini:2: Can't parse 'SourceP2'\n",
       [](S s) { return s.source[1] == 0 && !s.source_given[1]; }},
      {"[Controller]\nRewindGesture = Select+L\n", "",
       [](S s) { return std::string(s.rewind_gesture) == "Select+L"; }},
      {"[Controller.1]\nWhatever = x\n", "", [](S) { return true; }},
      {"[Video]\nVsync = 0\nLinearFilter = 1\nRunAhead = 2\nShiny = 1\n", "",
       [](S s) { return s.vsync == kVSyncOff && s.linear_filtering && s.run_ahead == 2; }},
      {"[Emulation]\nFrameBlend = on\n", "", [](S s) { return s.frame_blend; }},
      {"[Rewind]\nDepth = 120\nInterval = 3\nEnabled = no\nExtra = 1\n", "",
       [](S s) { return s.rewind_depth == 120 && s.rewind_interval == 3 && !s.rewind_enabled; }},
      {"[Diagnostics]\nCoverageCapture = off\nExposeCoverageMod = 1\n", "",
       [](S s) { return s.coverage_capture == 0 && s.expose_coverage_mod; }},
      {"[Diagnostics]\nVerbose = 1\n", "config.ini:2: Can't parse 'Verbose'\n", [](S) { return true; }},
      {"[GamepadMap]\nEnableGamepad3 = true\nEnableGamepad1 = off\n", "",
       [](S s) { return s.enable_gamepad[2] && !s.enable_gamepad[0]; }},
      {"[GamepadMap]\nEnableGamepad9 = true\n", "config.ini:2: Can't parse 'EnableGamepad9'\n", [](S) { return true; }},
      {"[Netplay]\nPlayerName = Ana Banana\n", "", [](S s) { return std::string(s.player_name) == "Ana Banana"; }},
      {"Volume = 3\n[Sound]\n", "config.ini:1: Expecting [section]\n", [](S s) { return s.volume == 100; }},
      {"[Sound]\nVolume\n", "config.ini:2: Expecting 'key=value'\n", [](S s) { return s.volume == 100; }},
      {"[Sounds]\nVolume = 3\n[Sound]\nVolume = 4\n", "config.ini:1: Invalid .ini section [Sounds]\n",
       [](S s) { return s.volume == 4; }},
      {"[sound]\n  Volume\t=\t  7   \r\n", "", [](S s) { return s.volume == 7; }},
      {"[Sound] # audio\nVolume = 8 # quieter\n", "", [](S s) { return s.volume == 8; }},
      {"[Sound]\n=5\n", "config.ini:2: Can't parse ''\n", [](S) { return true; }},
  };
  // Each case starts from a new HostConfig and reapplies the default title. The fixture resets
  // only once per test, so without this a value set by one case would carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_config = HostConfig{};
    TitleDescriptor d = configtest::title();
    config_apply_title(&d);
    // Section names and keys match without regard to case. Blanks, tabs and a trailing CR around
    // key and value are trimmed. A key before any header gives 'Expecting [section]', and a line
    // without '=' gives 'Expecting key=value'. An unknown header such as [Sounds] is reported
    // once, and its lines draw no further messages. Unknown keys pass silently in [Controller],
    // [Controller.1], [Video] and [Rewind], but are reported in [Sound], [Features], [Diagnostics]
    // and [GamepadMap].
    EXPECT_EQ(load(c.text), c.err);
    EXPECT_TRUE(c.check(g_config.s));
  }
}

// A path that is a directory and a path that does not exist both give the same warning and leave
// the defaults in place. g_config.path keeps the name given to config_load_startup even though
// that file could not be read, and the failed config_read does not replace it.
TEST_F(ConfigRead, UnreadableFileKeepsTheDefaults) {
  fs::create_directories("folder.ini");
  testing::internal::CaptureStderr();
  config_load_startup("folder.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file folder.ini\n");
  EXPECT_EQ(g_config.s.volume, 100);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config_read("missing.ini"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file missing.ini\n");
  EXPECT_STREQ(g_config.path, "folder.ini");
}

TEST_F(ConfigRead, IncludesAreRelativeToTheIncludingFile) {
  fs::create_directories("parts/more");
  write_file("parts/sound.ini", "!include \"more/deep file.ini\"\n[Sound]\nVolume = 40\n");
  write_file("parts/more/deep file.ini", "[Graphics]\nWindowScale = 5\n");
  EXPECT_EQ(load("[General]\n!include parts/sound.ini\nAutosave = 1\n"), "");
  EXPECT_EQ(g_config.s.volume, 40);
  EXPECT_EQ(g_config.s.window_scale, 5);
  // The including file's section goes on after the include.
  EXPECT_EQ(g_config.s.autosave, 1);
}

TEST_F(ConfigRead, IncludeChainsStopAfterTenLevels) {
  // Each incN.ini sets Volume = N and includes inc(N+1).ini, so the final volume shows exactly how
  // deep the reader went.
  for (int i = 1; i <= 12; i++)
    write_file("inc" + std::to_string(i) + ".ini",
               "[Sound]\nVolume = " + std::to_string(i) + "\n!include inc" + std::to_string(i + 1) + ".ini\n");
  std::string err = load("!include inc1.ini\n");
  // inc1 .. inc10 are read; inc11 is one level too deep.
  EXPECT_EQ(err, "Warning: Unable to read inc11.ini\n");
  EXPECT_EQ(g_config.s.volume, 10);
  // A file that includes itself stops rather than looping: it prints a single warning, and the
  // volume stays 55.
  write_file("self.ini", "[Sound]\nVolume = 55\n!include self.ini\n");
  err = load("!include self.ini\n");
  EXPECT_EQ(err, "Warning: Unable to read self.ini\n");
  EXPECT_EQ(g_config.s.volume, 55);
  // A missing include gets the shorter 'Unable to read <name>' warning, without the 'config file'
  // wording used for the top-level file.
  EXPECT_EQ(load("!include nowhere.ini\n"), "Warning: Unable to read nowhere.ini\n");
  // A file given by its full path includes relative to its own folder.
  fs::create_directories("conf");
  write_file("conf/main.ini", "!include missing.ini\n");
  testing::internal::CaptureStderr();
  config_load_startup((dir_.path() + "/conf/main.ini").c_str());
  // dir_.path() supplies the scratch folder, so the expected message can spell out the full
  // resolved path of the include.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read " + dir_.path() + "/conf/missing.ini\n");
}

// Damaged input must not stop the reader. Each case ends with a clean Volume = 42 line, and the
// test checks both that the damage was reported and that this later line still applied.
TEST_F(ConfigRead, BadBytesAreReportedAndTheRestStillApplies) {
  std::string garbage;
  // The formula gives the same 4096 bytes on every run; for example, i = 1 gives 138, and & 0xFF
  // keeps each value within one byte.
  for (int i = 0; i < 4096; i++) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  struct Case {
    const char* name;
    std::string text;
    std::string err_contains;
  };
  // A NUL inside a line drops the whole line with its own message. A key that is not valid UTF-8
  // is echoed back in the error. A megabyte-long value is rejected under its key name, while a
  // megabyte-long comment is skipped silently. The explicit length 32 keeps the embedded NUL,
  // where a plain C string would end.
  const Case cases[] = {
      {"NUL bytes", std::string("[Sound]\nVol\0ume = 3\nVolume = 42\n", 32),
       "config.ini:2: Ignoring a line with a NUL byte\n"},
      {"invalid UTF-8 key", "[Sound]\n\xC3\x28\xFF = 1\nVolume = 42\n", "config.ini:2: Can't parse '\xC3\x28\xFF'\n"},
      {"a megabyte on one line", "[Sound]\nShader = " + std::string(1 << 20, 's') + "\nVolume = 42\n",
       "config.ini:2: Can't parse 'Shader'\n"},
      {"a megabyte of comment", "[Sound]\n#" + std::string(1 << 20, 'c') + "\nVolume = 42\n", ""},
      {"binary garbage", garbage + "\n[Sound]\nVolume = 42\n", ""},
  };
  for (const Case& c : cases) {
    std::string err = load(c.text);
    // An empty err_contains matches at position 0. So for the comment and garbage cases, the only
    // requirement is that the volume line still applies.
    EXPECT_NE(err.find(c.err_contains), std::string::npos) << c.name << ": " << err.substr(0, 300);
    EXPECT_EQ(g_config.s.volume, 42) << c.name;
  }
}

// With the alternative state-key layout on (the third title argument), map lines reach the sink in
// file order, and some are rewritten on the way. Shift+= and shift+- become Keypad + and Keypad -,
// and F7 and F8 in the Load list become F11 and F12. Unknown controls are reported on stderr
// instead of being forwarded.
TEST_F(ConfigRead, MapLinesGoToTheInputLayerWithTheirMigrations) {
  g_config = HostConfig{};
  TitleDescriptor d = configtest::title(2, false, true);
  config_apply_title(&d);
  EXPECT_EQ(load("[KeyMap]\n"
                 "VolumeUp = Shift+=\n"
                 "VolumeDown = shift+-, Keypad 2\n"
                 "Load = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n"
                 "Turbo = Tab\n"
                 "NotAControl = X\n"
                 "[GamepadMap]\n"
                 "Controls = DpadUp, DpadDown\n"
                 "GamepadDeadzone = 10000\n"
                 "Bogus = A\n"),
            "config.ini:6: Can't parse 'NotAControl'\nconfig.ini:10: Can't parse 'Bogus'\n");
  // Both opening markers come before any line and both closing markers after the last one. The
  // sink therefore sees one session for the whole read, not one per section.
  const std::vector<std::string> expected = {
      "keys{",
      "pads{",
      "key VolumeUp=Keypad +",
      "key VolumeDown=Keypad -, Keypad 2",
      "key Load=F1,F2,F3,F4,F5,F6,F11,F12,F9,F10",
      "key Turbo=Tab",
      "pad Controls=DpadUp, DpadDown",
      "}keys",
      "}pads",
  };
  EXPECT_EQ(events(), expected);
  EXPECT_TRUE(g_config.volume_keys_migrated);
  EXPECT_TRUE(g_config.deadzone_migrated);
  // The migration log calls 10000 the former default (30%). Reading it sets deadzone_migrated and
  // replaces the value with 3277, and the GamepadDeadzone line is not forwarded to the sink.
  EXPECT_EQ(g_config.s.gamepad_deadzone, 3277);
  EXPECT_STREQ(g_config.volume_up_value, "Keypad +");
  EXPECT_STREQ(g_config.volume_down_value, "Keypad -, Keypad 2");
}

// Without the alternative layout, F7 and F8 pass through unchanged. A volume key already on the
// keypad, together with no deadzone line, sets neither migration flag.
TEST_F(ConfigRead, LoadKeysF7AndF8StayWithoutTheAlternativeLayout) {
  load("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\nVolumeUp = Keypad +\n");
  EXPECT_EQ(events()[2], "key Load=F1,F2,F3,F4,F5,F6,F7,F8");
  EXPECT_FALSE(g_config.volume_keys_migrated);
  EXPECT_FALSE(g_config.deadzone_migrated);
}

// config.local.ini is read after config.ini, so its Volume wins. Its KeyMap lines are forwarded
// after those of config.ini, inside the same keys{ }keys pair.
TEST_F(ConfigRead, LocalFileOverridesOnlyWhatItNames) {
  write_file("config.local.ini", "[Sound]\nVolume = 20\n[KeyMap]\nTurbo = Backspace\n");
  load("[Sound]\nVolume = 70\nAudioFreq = 44100\nEnableAudio = 0\n[KeyMap]\nPause = p\n");
  EXPECT_EQ(g_config.s.volume, 20);
  // Values config.local.ini does not mention survive from config.ini.
  EXPECT_EQ(g_config.s.audio_freq, 44100);
  EXPECT_FALSE(g_config.s.enable_audio);
  const std::vector<std::string> expected = {"keys{", "pads{", "key Pause=p", "key Turbo=Backspace", "}keys", "}pads"};
  EXPECT_EQ(events(), expected);
}

// A map reload applies only the map lines of [KeyMap] or [GamepadMap], from config.ini and then
// from config.local.ini. Other keys in those sections (EnableGamepad1, GamepadDeadzone) and other
// sections are not applied, and their errors, such as Bogus in [Sound], are not printed. Each
// reload opens and closes only its own pair of markers.
TEST_F(ConfigRead, MapReloadsReadOnlyTheirOwnLines) {
  write_file("config.ini",
             "[KeyMap]\nPause = p\n[GamepadMap]\nEnableGamepad1 = false\nGamepadDeadzone = 9000\nControls = A\n"
             "[Sound]\nVolume = 5\nBogus = 1\n");
  write_file("config.local.ini", "[KeyMap]\nTurbo = Tab\n[GamepadMap]\nControlsP2 = B\n");
  g_config.s.volume = 77;
  g_config.s.enable_gamepad[0] = true;
  g_config.s.gamepad_deadzone = 1234;
  testing::internal::CaptureStderr();
  // nullptr selects the default config path, while the gamepad reload names the same file
  // explicitly.
  config_reload_key_map(nullptr);
  config_reload_gamepad_map("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> expected = {"keys{", "key Pause=p", "key Turbo=Tab", "}keys",
                                             "pads{", "pad Controls=A", "pad ControlsP2=B", "}pads"};
  EXPECT_EQ(events(), expected);
  // The settings the launcher just chose are not read back.
  EXPECT_EQ(g_config.s.volume, 77);
  EXPECT_TRUE(g_config.s.enable_gamepad[0]);
  EXPECT_EQ(g_config.s.gamepad_deadzone, 1234);
}

// Ports follow the player count clamped to 2..8: 0, 1 and -3 give 2, 5 gives 5, and 12 gives 8. A
// title asking for rewind settings also sets rewind_is_titles.
TEST_F(ConfigRead, TitleTraits) {
  struct Case {
    int players;
    int ports;
  };
  const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {12, 8}, {-3, 2}};
  for (const Case& c : cases) {
    TitleDescriptor d = configtest::title(c.players, true, false);
    config_apply_title(&d);
    EXPECT_EQ(g_config.ports, c.ports) << c.players;
    EXPECT_TRUE(g_config.rewind_is_titles);
  }
}

}  // namespace
