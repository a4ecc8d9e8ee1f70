#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/host/host_test_util.h"

namespace {

#ifndef _WIN32  // Windows always has its own dialog
// Without a display, a portal or a dialog helper there is no dialog to
// show: the call must come back (not wait forever) and say so.
TEST(PlatformDialogs, OpenFileDialogWithoutAnyDialogServiceSaysUnavailable) {
  if (getenv("DBUS_SESSION_BUS_ADDRESS") || system("command -v zenity >/dev/null 2>&1") == 0)
    GTEST_SKIP() << "a real dialog could open here";
  hosttest::ScratchDir dir("dialog");
  const std::string before = hosttest::cwd();
  static const FileDialogFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "sfc;smc"}, {"All Files (*.*)", "*"}};
  OpenFileDialog dialog{"Select SNES ROM", kFilters, 2, nullptr};
  char out[1024] = "x";
  DialogOutcome outcome = platform_open_file_dialog(dialog, out, sizeof out);
  EXPECT_EQ(outcome, DialogOutcome::unavailable);
  EXPECT_NE(out[0], 0) << "the reason is given";
  EXPECT_EQ(hosttest::cwd(), before);
}
#endif

TEST(PlatformDialogs, MessageBoxWithoutADisplayFailsInsteadOfBlocking) {
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (!driver || std::string(driver) != "dummy") GTEST_SKIP() << "needs SDL_VIDEODRIVER=dummy";
  EXPECT_FALSE(platform_message_box(MessageBoxKind::warning, "Wrong ROM", "text"));
}

}  // namespace
