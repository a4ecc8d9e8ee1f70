#include "tests/support/display.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

bool use_real_display() {
  const char* wrapper = getenv("TALVOR_TEST_DISPLAY");
  if (wrapper && *wrapper) {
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
