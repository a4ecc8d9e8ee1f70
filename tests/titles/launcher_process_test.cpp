// The player as a person starts it on a desktop: a real window on the test
// display (scripts/with-display), keys typed with xdotool. The launcher
// comes first; Enter plays, Escape quits without starting the game; Ctrl+L
// opens it again over the running game and Escape returns to the game.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/display.h"
#include "tests/support/testdata.h"

extern char** environ;

namespace {

const std::string kPlayer = std::string(TALVOR_BINARY_DIR) + "/titles/player/talvor-player";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The player started in the background in its own folder, output to a file.
class Player {
 public:
  Player(const std::string& dir, const std::string& env, const std::string& args) : dir_(dir) {
    // As in the test process itself, a program on a real display is not
    // leak-checked in sanitizer builds (the window system's libraries keep
    // their allocations); the option is ignored by other builds.
    std::string cmd = "cd '" + dir + "' && exec env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy " +
                      "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + env + " '" +
                      kPlayer + "' --config '" + dir + "/config.ini' " + args + " > '" + dir +
                      "/output.txt' 2>&1";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    // A test runner may start us with SIGTERM ignored, which the player would
    // inherit; it must end on SIGTERM as it does when started by a person.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid_, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~Player() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  std::string output() const { return read_text(dir_ + "/output.txt"); }
  // Waits until the output holds the text (or the process ended).
  bool wait_for(const std::string& text, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      if (exited_ || waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return output().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code, or -1 when it had to be killed after the timeout.
  int wait_exit(int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!exited_ && std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // Activates the newest visible window with this title and types keys into it.
  bool keys(const std::string& window_name, const std::string& keys) {
    std::string cmd = "xdotool search --sync --onlyvisible --name '" + window_name +
                      "' windowactivate --sync %@ >/dev/null 2>&1; sleep 0.3; xdotool key " + keys;
    return std::system(cmd.c_str()) == 0;
  }
  void terminate() { kill(pid_, SIGTERM); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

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
