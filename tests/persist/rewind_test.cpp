// Rewind: the ring takes a moment every interval frames; committing one
// puts the console back exactly where it was then and drops the newer
// history; backing out leaves the game untouched.
#include <gtest/gtest.h>

#include <string>

#include "persist/rewind.h"
#include "runtime/bridge.h"
#include "runtime/recomp_stack.h"
#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

const uint32_t* rewind_entry_thumbnail(int selection);

namespace {

using namespace state_run;

const TitleHooks kHooks = {.short_name = "rewind-test", .run_frame = run_frame, .draw_frame = draw_frame};

bool boot(const std::string& path, Screen* screen) { return boot_rom(path, &kHooks, screen); }

uint32_t busy_input(int frame) {
  static const uint32_t kPattern[] = {0x000, 0x008, 0x100, 0x080, 0x040, 0x001, 0x900};
  return kPattern[(frame / 5) % 7];
}

// Frames as the host runs them: frame, picture, offer, capture.
void play(Screen* screen, int first, int count, Recording* rec) {
  for (int f = first; f < first + count; f++) {
    run(screen, f, 1, busy_input, rec);
    rewind_offer_frame(screen->pixels.data(), kWidth, kHeight);
    rewind_capture();
  }
}

struct RingFixture : testing::Test {
  void SetUp() override {
    unsetenv("TALVOR_REWIND");
    unsetenv("TALVOR_REWIND_DEPTH");
    unsetenv("TALVOR_REWIND_INTERVAL");
    reset_rewind();
  }
  void TearDown() override {
    reset_rewind();
    configure_rewind(true, kRewindDefaultDepth, kRewindDefaultInterval);
  }
};

using RewindRing = RingFixture;

TEST_F(RewindRing, CommitReturnsToTheMomentExactlyAndCancelChangesNothing) {
  TALVOR_REQUIRE_SHARED_DATA();
  Screen screen;
  ASSERT_TRUE(boot(testsupport::shared_path("roms/PPU/WaveHDMA.sfc"), &screen));
  configure_rewind(true, 8, 3);
  setup_rewind();
  Recording rec;
  play(&screen, 0, 30, &rec);  // moments after frames 2, 5, ..., 29; the ring keeps the last 8
  RewindInfo info = rewind_info();
  ASSERT_EQ(info.count, 8);

  // Back-out: the console is byte for byte what it was.
  std::vector<uint8_t> before = serialize();
  ASSERT_TRUE(open_rewind_browser());
  rewind_step(-1);
  rewind_step(-1);
  rewind_cancel();
  EXPECT_FALSE(rewind_browsing());
  EXPECT_TRUE(serialize() == before);
  EXPECT_EQ(rewind_info().count, 8);

  // Commit the moment three back (taken after frame 20): work RAM is that
  // frame's, and the frames that follow are the frames the run had.
  ASSERT_TRUE(open_rewind_browser());
  for (int i = 0; i < 3; i++) rewind_step(-1);
  EXPECT_EQ(rewind_info().selection, 3);
  rewind_commit();
  EXPECT_FALSE(rewind_browsing());
  EXPECT_EQ(rewind_info().count, 5) << "the newer moments are dropped; the committed one stays newest";
  EXPECT_TRUE(std::equal(g_ram, g_ram + kWramSize, rec.wram[20].begin()));
  Recording again;
  run(&screen, 21, 9, busy_input, &again);
  for (int i = 0; i < 9; i++) {
    EXPECT_TRUE(again.pictures[i] == rec.pictures[21 + i]) << "picture of frame " << 21 + i;
    EXPECT_TRUE(again.wram[i] == rec.wram[21 + i]) << "work RAM of frame " << 21 + i;
  }
}

TEST_F(RewindRing, BrowserNeedsTwoMomentsAndStepsStayInTheRing) {
  TALVOR_REQUIRE_SHARED_DATA();
  Screen screen;
  ASSERT_TRUE(boot(testsupport::shared_path("roms/PPU/WaveHDMA.sfc"), &screen));
  configure_rewind(true, 4, 2);
  setup_rewind();
  play(&screen, 0, 2, nullptr);
  EXPECT_EQ(rewind_info().count, 1);
  EXPECT_FALSE(open_rewind_browser()) << "one moment is not enough";
  play(&screen, 2, 20, nullptr);
  EXPECT_EQ(rewind_info().count, 4);
  ASSERT_TRUE(open_rewind_browser());
  rewind_step(1);
  EXPECT_EQ(rewind_info().selection, 0) << "newer than the newest";
  for (int i = 0; i < 10; i++) rewind_step(-1);
  EXPECT_EQ(rewind_info().selection, 3) << "older than the oldest";
  rewind_commit();
  EXPECT_EQ(rewind_info().count, 1) << "committing the oldest leaves it alone";
  // The next moment comes a whole interval after the commit.
  play(&screen, 22, 1, nullptr);
  EXPECT_EQ(rewind_info().count, 1);
  play(&screen, 23, 1, nullptr);
  EXPECT_EQ(rewind_info().count, 2);
}

// States grow with the writes a frame recorded: a moment much busier than
// the first one the ring sized its buffers by is still kept, and each
// moment keeps the picture offered just before it was taken.
TEST_F(RewindRing, ABusierMomentIsKeptWithItsOwnPicture) {
  TALVOR_REQUIRE_SHARED_DATA();
  Screen screen;
  ASSERT_TRUE(boot(testsupport::shared_path("roms/PPU/WaveHDMA.sfc"), &screen));
  configure_rewind(true, 4, 3);
  setup_rewind();
  play(&screen, 0, 3, nullptr);
  ASSERT_EQ(rewind_info().count, 1);
  const size_t first = rewind_info().snapshot_size;

  for (int i = 0; i < 40000; i++) snes_write(&g_snes, 0x210D, uint8_t(i));  // recorded scroll writes
  ASSERT_GT(serialize().size(), first + first / 8 + 4096) << "the record did not grow the state enough";
  g_ram[0x1234] = 0x77;
  std::vector<uint32_t> pictures[3];
  for (int k = 0; k < 3; k++) {
    pictures[k].assign(size_t(kWidth) * kHeight, 0x00100000u * uint32_t(k + 1));
    rewind_offer_frame(pictures[k].data(), kWidth, kHeight);
    rewind_capture();
  }
  ASSERT_EQ(rewind_info().count, 2);
  const uint32_t* thumb = rewind_entry_thumbnail(0);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb[0], 0xFF300000u) << "the picture offered just before the moment";
  g_ram[0x1234] = 0;
  ASSERT_TRUE(open_rewind_browser());
  rewind_commit();
  EXPECT_EQ(g_ram[0x1234], 0x77);
}

TEST_F(RewindRing, EnvironmentClampsDepthAndIntervalAndCanTurnItOff) {
  struct Case {
    const char* rewind;
    const char* depth;
    const char* interval;
    bool active;
    int want_depth, want_interval;
  };
  const Case kCases[] = {
      {nullptr, "1000", "0", true, 240, 1},
      {nullptr, "1", "99", true, 4, 60},
      {nullptr, "", "", true, 60, 6},
      {"0", nullptr, nullptr, false, 0, 0},
      {"1", "12", "3", true, 12, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rewind ? c.rewind : "-") + " " + (c.depth ? c.depth : "-"));
    reset_rewind();
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    set("TALVOR_REWIND", c.rewind);
    set("TALVOR_REWIND_DEPTH", c.depth);
    set("TALVOR_REWIND_INTERVAL", c.interval);
    setup_rewind();
    RewindInfo info = rewind_info();
    EXPECT_EQ(info.active, c.active);
    if (c.active) {
      EXPECT_EQ(info.depth, c.want_depth);
      EXPECT_EQ(info.interval, c.want_interval);
    }
  }
}

TEST(RewindLabel, AgeOfTheSelection) {
  struct Case {
    int interval, selection;
    const char* text;
  };
  const Case kCases[] = {{6, 25, "-2.5S"}, {4, 59, "-3.9S"}, {1, 239, "-4.0S"}, {6, 0, "-0.0S"}, {1, 59, "-1.0S"}};
  for (const Case& c : kCases) {
    char text[24];
    rewind_age_label(c.interval, c.selection, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.interval << " x " << c.selection;
  }
}

}  // namespace
