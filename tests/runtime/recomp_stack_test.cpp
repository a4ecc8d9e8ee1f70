// The recomp call stack, the frame watchdog and the off-rails fallback.
#include <gtest/gtest.h>

#include <string>

#include "snes/cart/cart.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

// Pushed in this order, so the printout lists c, b, a.
const char* const kNames[] = {"a", "b", "c"};

TEST(RecompStack, CapacityAndCurrentName) {
  recomp_stack_clear();
  // Static so the name strings outlive the loop and the test, whatever the stack keeps of them; 8
  // bytes hold "f64" and its terminator.
  static char names[kRecompStackDepth + 1][8];
  for (int i = 0; i <= kRecompStackDepth; i++) {
    snprintf(names[i], sizeof names[i], "f%d", i);
    recomp_stack_push(names[i]);
  }
  // The 65th push is not recorded but still names the current function.
  EXPECT_EQ(recomp_stack_depth(), kRecompStackDepth);
  EXPECT_STREQ(recomp_current_name(), "f64");
  EXPECT_STREQ(recomp_stack_name(kRecompStackDepth - 1), "f63");
  // One pop leaves f62 current: the unrecorded f64 and the top entry f63 both go.
  recomp_stack_pop();
  EXPECT_STREQ(recomp_current_name(), "f62");
  while (recomp_stack_depth() > 1) recomp_stack_pop();
  EXPECT_STREQ(recomp_current_name(), "f0");
  // Popping the last entry leaves "(none)", and a further pop on the empty stack keeps the depth
  // at 0.
  recomp_stack_pop();
  EXPECT_STREQ(recomp_current_name(), "(none)");
  recomp_stack_pop();
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_STREQ(recomp_current_name(), "(none)");
}

TEST(RecompStack, PrintsNewestFirst) {
  recomp_stack_clear();
  for (const char* n : kNames) recomp_stack_push(n);
  // The print goes to a temporary file that is read back line by line; index [0] is the newest
  // push.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  recomp_stack_print(f);
  rewind(f);
  std::string text;
  char buf[128];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  EXPECT_EQ(text, "Recomp call stack (3 deep):\n  [0] c\n  [1] b\n  [2] a\n");
  // Cleared so the next test does not see these three entries.
  recomp_stack_clear();
}

// A title frame that spins in generated code (the watchdog is only
// consulted there) on one chosen frame.
int g_hang_frame = -1;
// Counts every call of run_frame, the abandoned one included.
int g_frames_entered = 0;
void frame_that_may_hang() {
  g_frames_entered++;
  // The pushed name is what the watchdog report shows as the newest call.
  recomp_stack_push("spinning_body_M1X1");
  // On the chosen frame the loop has no exit of its own, so the frame can only leave through
  // WatchdogCheck once the limit has passed, and the pop below is then skipped; -1 matches no
  // frame.
  if (int(g_frame.frame_counter) == g_hang_frame)
    for (;;) WatchdogCheck();
  recomp_stack_pop();
}
// Only run_frame is set; the test installs these hooks after load_rom.
const TitleHooks kHangHooks = {.run_frame = frame_that_may_hang};

TEST(Watchdog, AbandonsOneRunawayFrameAndNotTheNext) {
  ASSERT_TRUE(runtime_test::load_rom("frame_nmi.sfc"));
  g_title_hooks = &kHangHooks;
  double limit = g_watchdog.limit_seconds;
  // A short limit keeps the hang to a fraction of a second; the old limit is put back at the end.
  g_watchdog.limit_seconds = 0.05;
  uint32_t reports = g_watchdog.reports;
  g_hang_frame = 1;
  g_frames_entered = 0;
  // The first frame runs with frame_counter 0 and does not hang; the second, with counter 1, does.
  runtime_test::run_frames(1);
  testing::internal::CaptureStderr();
  runtime_test::run_frames(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_watchdog.reports, reports + 1);
  EXPECT_EQ(g_frame.frame_counter, 2u) << "the abandoned frame still ends normally";
  EXPECT_NE(err.find("\n=== WATCHDOG: Frame 1 exceeded 0.1s ===\nGame mode: 0 | WatchdogCheck calls: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Call stack (most recent first):\n  [0] spinning_body_M1X1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("=== stack-balance auditor: disabled ===\n"), std::string::npos);
  // Two more frames add no report, so the watchdog fires once for the runaway frame; four entries
  // means frames 0 to 3 all reached run_frame, and depth 0 shows the name left by the skipped pop
  // does not linger.
  runtime_test::run_frames(2);
  EXPECT_EQ(g_watchdog.reports, reports + 1);
  EXPECT_EQ(g_frames_entered, 4);
  EXPECT_EQ(recomp_stack_depth(), 0);
  // Both are shared globals, restored so later tests run without the hang.
  g_watchdog.limit_seconds = limit;
  g_hang_frame = -1;
}

TEST(OffRails, FallsBackToTheFirstRomByteAndReportsOnce) {
  ASSERT_TRUE(runtime_test::load_rom("frame_nmi.sfc"));
  offrails_reset_for_tests(true);
  testing::internal::CaptureStderr();
  // Bank $7E is not ROM, so the call falls back to the first ROM byte and writes the one report.
  const uint8_t* first = rom_pointer_or_fallback(0x7E1234);
  // A second unmapped address, called only to check that no second report appears.
  rom_pointer_or_fallback(0x7F0000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, g_cart.rom);
  EXPECT_EQ(err.find("[off-rails-romptr] addr=$7E1234 PB=$"), 0u) << err;
  EXPECT_EQ(err.find("addr=$7F0000"), std::string::npos) << "once per process";
  EXPECT_TRUE(offrails_reported());
  // A mapped address is the ROM byte itself.
  EXPECT_EQ(rom_pointer_or_fallback(0x00FFFC), cart_rom_pointer(&g_cart, 0x00, 0xFFFC));
  // Resets the off-rails state for later tests.
  offrails_reset_for_tests(false);
}

}  // namespace
