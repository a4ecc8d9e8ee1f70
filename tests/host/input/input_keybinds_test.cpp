// keybinds.ini: where it lives, the file written when missing, and reading
// sections, fields and key-name aliases.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <string>

#include "host/config/keybinds_file.h"
#include "tests/host/host_test_util.h"

namespace {

// keybinds_path puts keybinds.ini in the program's folder and falls back to the bare name when
// there is no folder, no program path, or the result would not fit the buffer.
TEST(InputKeybinds, PathBesideTheProgram) {
  struct Case {
    const char* program;
    const char* want;
  };
  // Over 520 characters, so this folder alone cannot fit the 512-byte buffer below.
  const std::string long_dir = "/" + std::string(520, 'd') + "/game";
  const Case cases[] = {
      {"/opt/game/talvor", "/opt/game/keybinds.ini"},
      {"talvor", "keybinds.ini"},
      {nullptr, "keybinds.ini"},
      {long_dir.c_str(), "keybinds.ini"},
  };
  for (const Case& c : cases) {
    char out[512];
    keybinds_path(c.program, out, sizeof out);
    EXPECT_STREQ(out, c.want);
  }
}

// Lookup ignores case and accepts aliases such as "enter" and "rshift"; "None" and unknown names
// both give 0, the unbound scancode.
TEST(InputKeybinds, ScancodeNamesAndAliases) {
  struct Case {
    const char* name;
    int want;
  };
  const Case cases[] = {
      {"X", SDL_SCANCODE_X},          {"Right Shift", SDL_SCANCODE_RSHIFT}, {"enter", SDL_SCANCODE_RETURN},
      {"RETURN", SDL_SCANCODE_RETURN}, {"rshift", SDL_SCANCODE_RSHIFT},    {"lctrl", SDL_SCANCODE_LCTRL},
      {"Esc", SDL_SCANCODE_ESCAPE},   {"None", 0},                          {"nonsense", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keybinds_scancode_of(c.name), c.want) << c.name;
}

TEST(InputKeybinds, MissingFileIsWrittenWithDefaultsAndReadsBack) {
  hosttest::ScratchDir dir("keybinds_default");
  testing::internal::CaptureStdout();
  // Loading before the good path shows that a failed write leaves the next load free to write the
  // defaults.
  keybinds_load((dir / "bin/game").c_str());  // folder does not exist: cannot write
  keybinds_load((dir / "game").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Keybinds] Wrote " + (dir / "keybinds.ini")), std::string::npos) << out;
  std::string text = hosttest::read_text(dir / "keybinds.ini");
  // Default player 1 binds a to X and b to Z; only players 1 and 2 get sections in a fresh file.
  EXPECT_NE(text.find("[player1]\na       = X\nb       = Z\n"), std::string::npos) << text;
  EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player2]\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(text.find("None"), std::string::npos);  // the header explains it
  // Reading it back gives the same records.
  KeyboardPlayer before[kPlayers];
  // Snapshot of the defaults just written, compared after a reload to prove the file round-trips.
  std::copy(std::begin(g_keybinds), std::end(g_keybinds), before);
  testing::internal::CaptureStdout();
  keybinds_load((dir / "game").c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[Keybinds] Loaded"), std::string::npos);
  for (int p = 0; p < kPlayers; p++)
    for (int f = 0; f < kKeybindFields; f++) EXPECT_EQ(g_keybinds[p].scancode[f], before[p].scancode[f]);
}

// Section and field names match regardless of case and values are trimmed; lines outside a player
// section, beyond the last player, or in other sections change nothing.
TEST(InputKeybinds, ReadingSections) {
  hosttest::ScratchDir dir("keybinds_read");
  hosttest::write_file(dir / "keybinds.ini",
                       "# comment\n"
                       "; another\n"
                       "a = Q\n"  // outside any section: ignored
                       "[Player2]\n"
                       "  A =  W  \n"
                       "Start = enter\n"
                       "select = None\n"
                       "[player4]\n"
                       "up = I\n"
                       "[player9]\n"
                       "up = K\n"
                       "[other]\n"
                       "b = L\n");
  testing::internal::CaptureStdout();
  keybinds_load((dir / "game").c_str());
  testing::internal::GetCapturedStdout();
  // Field indices used here: 0 is a, 6 start, 7 select, 8 up.
  EXPECT_EQ(g_keybinds[0].scancode[0], SDL_SCANCODE_X);  // player 1 keeps the default
  EXPECT_EQ(g_keybinds[1].scancode[0], SDL_SCANCODE_W);
  EXPECT_EQ(g_keybinds[1].scancode[6], SDL_SCANCODE_RETURN);
  // "None" clears the binding to 0.
  EXPECT_EQ(g_keybinds[1].scancode[7], 0);
  EXPECT_EQ(g_keybinds[3].scancode[8], SDL_SCANCODE_I);
  // present marks players whose section appeared in the file, which decides what keybinds_write
  // emits.
  EXPECT_TRUE(g_keybinds[3].present);
  EXPECT_FALSE(g_keybinds[2].present);
  // Player 4 is written back because it was present.
  testing::internal::CaptureStdout();
  keybinds_write((dir / "again.ini").c_str());
  testing::internal::GetCapturedStdout();
  std::string text = hosttest::read_text(dir / "again.ini");
  EXPECT_NE(text.find("[player4]\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  // The word a held key gives.
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_W] = keys[SDL_SCANCODE_RETURN] = true;
  // The word ORs the pad bit of every held key bound for that player: W gives A and Return gives
  // Start for player 2, while player 4 has neither key bound.
  EXPECT_EQ(keybinds_word(1, keys, SDL_SCANCODE_COUNT), kPadA | kPadStart);
  EXPECT_EQ(keybinds_word(3, keys, SDL_SCANCODE_COUNT), 0);
}

}  // namespace
