// The player as a person starts it on a desktop: a real window on the test
// display (scripts/with-display), keys typed with xdotool. The launcher
// comes first; Enter plays, Escape quits without starting the game; Ctrl+L
// opens it again over the running game and Escape returns to the game.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/display.h"
#include "tests/support/testdata.h"
#include "tests/titles/player_process.h"

namespace {

using namespace playerproc;

class LauncherProcess : public testing::Test {
 protected:
  void SetUp() override {
    TALVOR_REQUIRE_DISPLAY();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/bootstrap installs it)";
    rom_ = testsupport::rom_path("player_counter.sfc");
  }
  std::string rom_;
};

TEST_F(LauncherProcess, EnterInTheLauncherPlaysAndTheSettingsAreKept) {
  std::string dir = testsupport::temp_dir("launcher-play");
  Player p(dir, "TALVOR_RUN_FRAMES=90", "--launcher '" + rom_ + "'");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for("launcher: opening GUI")) << p.output();
  ASSERT_TRUE(p.keys("Launcher", "Return"));
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
  std::string out = p.output();
  EXPECT_NE(out.find("launcher: action=0 rom=" + rom_), std::string::npos) << out;
  EXPECT_NE(out.find("entering main loop"), std::string::npos) << out;
  EXPECT_NE(out.find("exit: RUN_FRAMES reached after 90 frames"), std::string::npos) << out;
  std::string config = read_text(dir + "/config.ini");
  EXPECT_NE(config.find("WindowScale = "), std::string::npos) << config;
  EXPECT_NE(config.find("DisplayAspect = "), std::string::npos) << config;
}

TEST_F(LauncherProcess, EscapeInTheLauncherQuitsWithoutStartingTheGame) {
  std::string dir = testsupport::temp_dir("launcher-quit");
  Player p(dir, "TALVOR_RUN_FRAMES=90", "--launcher '" + rom_ + "'");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for("launcher: opening GUI")) << p.output();
  ASSERT_TRUE(p.keys("Launcher", "Escape"));
  EXPECT_EQ(p.wait_exit(), 0) << p.output();
  std::string out = p.output();
  EXPECT_NE(out.find("exit: player quit from the launcher"), std::string::npos) << out;
  EXPECT_EQ(out.find("SDL init ok"), std::string::npos) << out;
  EXPECT_EQ(out.find("entering main loop"), std::string::npos) << out;
}

TEST_F(LauncherProcess, CtrlLOpensTheLauncherOverTheGameAndEscapeReturnsToIt) {
  std::string dir = testsupport::temp_dir("launcher-ingame");
  Player p(dir, "", "'" + rom_ + "'");
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for("first frame simulated")) << p.output();
  ASSERT_TRUE(p.keys("Talvor", "ctrl+l"));
  ASSERT_TRUE(p.wait_for("in-game launcher OPEN")) << p.output();
  ASSERT_TRUE(p.keys("Launcher", "Escape"));
  ASSERT_TRUE(p.wait_for("in-game launcher: action=2")) << p.output();
  // Back in the game: the loop is still running until the window is closed.
  // A quit that lands while the launcher is still handing the window back is
  // dropped with the other leftover quit events, so ask again until it ends.
  int code = -1;
  for (int i = 0; i < 15 && code == -1; i++) {
    p.terminate();
    code = p.wait_exit(2);
  }
  EXPECT_EQ(code, 0) << p.output();
  std::string out = p.output();
  EXPECT_NE(out.find("exit: SDL_QUIT event"), std::string::npos) << out;
  EXPECT_EQ(out.find("player quit from the in-game launcher"), std::string::npos) << out;
}

}  // namespace
