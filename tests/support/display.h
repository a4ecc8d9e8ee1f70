#pragma once
// Real-window tests: ctest runs every test under SDL's dummy video driver, and
// scripts/with-display names a real X display (Xvfb with a window manager) in
// TALVOR_TEST_DISPLAY. A test that needs a window asks here first.

namespace testsupport {

// True when a real display can be used. Under the display wrapper this points
// DISPLAY at it and lifts the dummy video driver for this test process only;
// run by hand on a desktop (DISPLAY set, no dummy driver) it is true as well.
// Under the wrapper the calling process also takes the display for itself
// until it exits (other real-window tests wait), so that pointer and focus
// belong to one test at a time.
bool use_real_display();

}  // namespace testsupport

#define TALVOR_REQUIRE_DISPLAY()                                                              \
  do {                                                                                        \
    if (!testsupport::use_real_display())                                                     \
      GTEST_SKIP() << "no display: run through scripts/with-display (make test does) to see " \
                      "the window";                                                           \
  } while (0)
