// The key map: key codes with modifiers, the [KeyMap] lines, the duplicate
// rules, the defaults and the dump of the probe keys.
#include <gtest/gtest.h>

#include <string>

#include "host/input/hotkey_map.h"
#include "host/input/input_controls.h"

namespace {

// A fresh read: no lines, then whatever the case binds, then the defaults.
void read_key_map(std::initializer_list<std::pair<const char*, const char*>> lines, bool alt = false,
                  bool ingame = false) {
  keymap_set_title_defaults(alt, ingame);
  keymap_begin();
  for (auto& [control, value] : lines) keymap_bind_line(control, value);
  keymap_end();
}

int command_of(const char* binding) {
  uint16_t code;
  testing::internal::CaptureStdout();
  bool ok = keymap_parse_binding(binding, &code);
  testing::internal::GetCapturedStdout();
  return ok ? keymap_lookup(code) : -1;
}

TEST(InputKeymap, KeyCodesCarryModifiersExceptOnTheModifierItself) {
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mods;
    uint16_t want;
  };
  const Case cases[] = {
      {SDLK_R, SDL_KMOD_NONE, 'r'},
      {SDLK_R, SDL_KMOD_LCTRL, uint16_t('r' | kKeyCtrl)},
      {SDLK_F1, SDL_KMOD_RSHIFT, uint16_t(kKeyScancodeFlag | 0x3A | kKeyShift)},
      {SDLK_RETURN, SDL_KMOD_LALT, uint16_t(0x0D | kKeyAlt)},
      {SDLK_RSHIFT, SDL_KMOD_RSHIFT, uint16_t(kKeyScancodeFlag | (SDLK_RSHIFT & 0x1FF))},
      {SDLK_LCTRL, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT, uint16_t(kKeyScancodeFlag | (SDLK_LCTRL & 0x1FF) | kKeyShift)},
      {0x3B1, SDL_KMOD_NONE, 0},  // a character beyond the bindable range
  };
  for (const Case& c : cases) EXPECT_EQ(keymap_code_of(c.key, c.mods), c.want) << std::hex << c.key;
}

TEST(InputKeymap, ShiftF1SavesAndF1Loads) {
  read_key_map({});
  // Shift held, F1 pressed: the save of slot 0.
  EXPECT_EQ(keymap_command(SDLK_F1, SDL_KMOD_LSHIFT), kCmdSave);
  EXPECT_EQ(keymap_command(SDLK_F1, SDL_KMOD_NONE), kCmdLoad);
  // F1 released before Shift: the release still carries Shift, so it maps to
  // the save command, whose release does nothing; no load is triggered.
  EXPECT_EQ(keymap_command(SDLK_F1, SDL_KMOD_LSHIFT), kCmdSave);
  // Shift itself never picks up its own modifier.
  EXPECT_EQ(keymap_command(SDLK_RSHIFT, SDL_KMOD_RSHIFT), kCmdControls + 4);  // Select
}

TEST(InputKeymap, DefaultsFollowTheTitle) {
  struct Case {
    const char* name;
    bool alt, ingame;
    const char* binding;
    int want;
  };
  const Case cases[] = {
      {"state menu", false, false, "F11", kCmdSaveStateMenu},
      {"rewind", false, false, "F12", kCmdRewind},
      {"alt state menu", true, false, "F7", kCmdSaveStateMenu},
      {"alt rewind", true, false, "F8", kCmdRewind},
      {"alt seventh load", true, false, "F11", kCmdLoad + 6},
      {"alt eighth load", true, false, "F12", kCmdLoad + 7},
      {"no launcher key", false, false, "Ctrl+L", 0},
      {"launcher key", false, true, "Ctrl+L", kCmdOpenLauncher},
      {"pause", false, false, "Shift+P", kCmdPause},
      {"pause dimmed", false, false, "P", kCmdPauseDimmed},
      {"fullscreen", false, false, "Alt+Return", kCmdFullscreen},
      {"start", false, false, "Return", kCmdControls + 5},
      {"volume up", false, false, "Keypad +", kCmdVolumeUp},
      {"tenth save", false, false, "Shift+F10", kCmdSave + 9},
      {"reset", false, false, "ctrl+r", kCmdReset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read_key_map({}, c.alt, c.ingame);
    EXPECT_EQ(command_of(c.binding), c.want);
  }
}

TEST(InputKeymap, LinesReplaceDefaultsAndBindOneIdPerEntry) {
  testing::internal::CaptureStdout();
  read_key_map({{"Load", "F2, None,,F4"}, {"Turbo", "Space, Shift+T"}, {"Controls", "W"}});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(command_of("F2"), kCmdLoad);
  EXPECT_EQ(command_of("F4"), kCmdLoad + 3);  // skipped entries still use their id
  EXPECT_EQ(command_of("F1"), 0);            // the default of a named control is gone
  EXPECT_EQ(command_of("Space"), kCmdTurbo);  // a single-id name binds every entry
  EXPECT_EQ(command_of("Shift+T"), kCmdTurbo);
  EXPECT_EQ(command_of("Tab"), 0);
  EXPECT_EQ(command_of("W"), kCmdControls);   // Controls entry 1 is Up
  EXPECT_EQ(command_of("Shift+F1"), kCmdSave);  // Save was not named: defaults
}

TEST(InputKeymap, UnknownKeyStopsTheValue) {
  testing::internal::CaptureStdout();
  read_key_map({{"Load", "F2,Bogus Key,F4"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown key: 'Bogus Key'\n");
  EXPECT_EQ(command_of("F2"), kCmdLoad);
  EXPECT_EQ(command_of("F4"), 0);
}

TEST(InputKeymap, DuplicateRules) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> lines;
    const char* key;
    int want;
    const char* output;
  };
  const Case cases[] = {
      {"plain duplicate keeps the first", {{"Pause", "Q"}, {"Reset", "Q"}}, "Q", kCmdPause, "Duplicate key: 'Q'\n"},
      {"state menu takes over from a load slot", {{"Load", "Q"}, {"SaveStateMenu", "Q"}}, "Q", kCmdSaveStateMenu, ""},
      {"rewind takes over from a save slot", {{"Save", "Q"}, {"Rewind", "Q"}}, "Q", kCmdRewind, ""},
      {"a load slot yields to rewind silently", {{"Rewind", "Q"}, {"Load", "Q"}}, "Q", kCmdRewind, ""},
      {"the default state menu key takes F11 from a load slot", {{"Load", "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11"}}, "F11",
       kCmdSaveStateMenu, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    keymap_set_title_defaults(false, false);
    keymap_begin();
    for (auto& [control, value] : c.lines) keymap_bind_line(control, value);
    keymap_end();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(command_of(c.key), c.want);
    EXPECT_EQ(out, c.output);
  }
}

TEST(InputKeymap, DumpNamesTheLastProbeThatTriggers) {
  testing::internal::CaptureStdout();
  read_key_map({{"Pause", "Shift+F11"}, {"Reset", "R, Ctrl+F8"}, {"Screenshot", "None"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Duplicate key: 'R'\n");  // ToggleRenderer's default
  testing::internal::CaptureStdout();
  keymap_dump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[keymap] VolumeUp = Keypad +\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[keymap] SaveStateMenu = F11\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[keymap] Pause = Shift+F11\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[keymap] Screenshot = (unbound among the probed keys)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[keymap] Reset = R\n"), std::string::npos) << out;  // after Ctrl+F8 among the probes
  EXPECT_NE(out.find("[keymap] DisplayPerf = F\n"), std::string::npos) << out;
}

}  // namespace
