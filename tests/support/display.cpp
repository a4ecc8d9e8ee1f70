#include "tests/support/display.h"

#ifdef _WIN32
// The Windows test programs run headless under Wine: no window system to
// show a real window on.
namespace testsupport {
bool use_real_display() { return false; }
}  // namespace testsupport
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool g_window_process = false;
}  // namespace

// The window system's libraries (Mesa's software OpenGL, D-Bus, Xlib) keep
// allocations until exit and are unloaded before the leak check runs, so
// their reports cannot be told apart from ours; a process that opened a real
// display is not leak-checked. Every other test process still is.
extern "C" int __lsan_is_turned_off() { return g_window_process ? 1 : 0; }

namespace testsupport {

namespace {

// ctest runs tests side by side, but a display has one pointer and one
// keyboard focus: a test that warps the pointer or types would steer another
// test's window. The first test process to ask holds the display until it
// exits; the others wait their turn here.
void hold_display(const char* display) {
  static int held = -1;
  if (held >= 0) return;
  char path[128];
  snprintf(path, sizeof path, "/tmp/talvor-display%s.lock", display);
  for (char* c = path + 5; *c; c++)
    if (*c == ':' || *c == '/') *c = '_';
  held = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (held >= 0) flock(held, LOCK_EX);
}

}  // namespace

bool use_real_display() {
  const char* wrapper = getenv("TALVOR_TEST_DISPLAY");
  if (wrapper && *wrapper) {
    hold_display(wrapper);
    g_window_process = true;
    setenv("DISPLAY", wrapper, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
  }
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (driver && strcmp(driver, "dummy") == 0) return false;
  const char* display = getenv("DISPLAY");
  return display && *display;
}

}  // namespace testsupport
#endif
