#pragma once
// A title executable started as a person starts it on a desktop: in the
// background in its own folder, on the test display (scripts/with-display),
// its output in a file, keys and clicks typed with xdotool.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace playerproc {

inline const std::string kPlayer = std::string(TALVOR_BINARY_DIR) + "/titles/player/talvor-player";

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The player started in the background in its own folder, output to a file.
class Player {
 public:
  Player(const std::string& dir, const std::string& env, const std::string& args,
         const std::string& program = kPlayer)
      : dir_(dir) {
    // As in the test process itself, a program on a real display is not
    // leak-checked in sanitizer builds (the window system's libraries keep
    // their allocations); the option is ignored by other builds.
    std::string cmd = "cd '" + dir + "' && exec env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy " +
                      "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + env + " '" +
                      program + "' --config '" + dir + "/config.ini' " + args + " > '" + dir +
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

}  // namespace playerproc
