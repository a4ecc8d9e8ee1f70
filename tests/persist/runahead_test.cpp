// Run-ahead must be invisible to the game: the picture shown at frame F with
// depth d is the picture the plain run makes at F + d, while work RAM and
// every sound sample stay those of the plain run at F.
#include <gtest/gtest.h>

#include <string>

#include "persist/runahead.h"
#include "snes/state_stream.h"
#include "runtime/bridge.h"
#include "runtime/recomp_stack.h"
#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

namespace {

using namespace state_run;

// The state_run frame and draw hooks; `boot` installs them through boot_rom, so every run below
// starts from power-on with these hooks.
const TitleHooks kHooks = {.short_name = "runahead-test", .run_frame = run_frame, .draw_frame = draw_frame};

bool boot(const std::string& path, Screen* screen) { return boot_rom(path, &kHooks, screen); }

// Held for 24 frames at a time, so most frames have the same input over
// the whole run-ahead window.
uint32_t held_input(int frame) {
  // Six inputs, each held for 24 frames: frame 50 gives 50 / 24 = 2, so 0x100, and the pattern
  // repeats every 144 frames.
  static const uint32_t kPattern[] = {0x000, 0x080, 0x100, 0x040, 0x900, 0x001};
  return kPattern[(frame / 24) % 6];
}

bool input_constant(int from, int to) {
  for (int f = from; f <= to; f++)
    if (held_input(f) != held_input(from)) return false;
  return true;
}

struct Shown {
  Screen* screen;
  std::vector<uint32_t> picture;
  int presents;
};

// Called by the run-ahead code. Every call draws, but the screen is copied and counted only when
// `present` is nonzero.
void output(int present, void* data) {
  Shown* shown = static_cast<Shown*>(data);
  draw_frame();
  if (present) {
    shown->picture = shown->screen->pixels;
    shown->presents++;
  }
}

const char* const kRoms[] = {"roms/SPC700/Twinkle.sfc", "roms/PPU/WaveHDMA.sfc", "roms/SPC700/PlayBRRSample.sfc"};
constexpr int kFrames = 150;

TEST(RunAhead, ShowsTheFrameDepthAheadAndLeavesTheGameAndItsSoundAsTheyWere) {
  TALVOR_REQUIRE_SHARED_DATA();
  for (const char* rom : kRoms) {
    Screen screen;
    ASSERT_TRUE(boot(testsupport::shared_path(rom), &screen)) << rom;
    Recording plain;
    // The plain run is extended by kRunAheadMax frames so that plain.pictures[f + depth] exists
    // for f up to kFrames - 1. plain_samples is read first, so the sound comparison covers only
    // the first kFrames frames.
    run(&screen, 0, kFrames, held_input, &plain);
    size_t plain_samples = plain.samples.size();
    run(&screen, kFrames, kRunAheadMax, held_input, &plain);

    for (int depth = 1; depth <= kRunAheadMax; depth++) {
      SCOPED_TRACE(std::string(rom) + " depth " + std::to_string(depth));
      // Rebooting for each depth puts the frame counter and work RAM back at power-on, in step
      // with the plain recording.
      ASSERT_TRUE(boot(testsupport::shared_path(rom), &screen));
      Shown shown{&screen, {}, 0};
      set_runahead_output(output, &shown);
      set_runahead_frames(depth);
      Recording ahead;
      int compared = 0, moving = 0;
      for (int f = 0; f < kFrames; f++) {
        // runahead_frame is given only frame f's input, so a picture is compared only where the
        // plain run had that same input from f through f + depth.
        ASSERT_TRUE(runahead_frame(held_input(f)));
        ASSERT_EQ(shown.presents, f + 1) << "one picture per displayed frame";
        ASSERT_EQ(g_frame.frame_counter, uint32_t(f + 1)) << "the game advances one frame per displayed frame";
        drain_samples(&ahead.samples);
        ASSERT_TRUE(std::equal(g_ram, g_ram + kWramSize, plain.wram[f].begin())) << "work RAM after frame " << f;
        if (input_constant(f, f + depth)) {
          ASSERT_TRUE(shown.picture == plain.pictures[f + depth]) << "picture shown at frame " << f;
          compared++;
          if (plain.pictures[f + depth] != plain.pictures[f]) moving++;
        }
      }
      // More than half of the frames must pass the input check. For example, at least 76 of 150.
      EXPECT_GT(compared, kFrames / 2);
      if (std::string(rom) == "roms/PPU/WaveHDMA.sfc") {
        EXPECT_GT(moving, 0) << "the picture must move for the check to mean something";
      }
      ASSERT_EQ(ahead.samples.size(), plain_samples) << "samples of the real frames only";
      EXPECT_GT(plain_samples, 0u);
      EXPECT_TRUE(std::equal(ahead.samples.begin(), ahead.samples.end(), plain.samples.begin()))
          << "sound differs from the plain run";
      // Turning run-ahead off and dropping the callback keeps `shown` from being used by the next
      // ROM or by later tests.
      set_runahead_frames(0);
      set_runahead_output(nullptr, nullptr);
    }
  }
  free_runahead_buffer();
}

TEST(RunAhead, DepthFromTheEnvironmentIsClampedAndAnnounced) {
  struct Case {
    const char* value;
    int depth;
    const char* line;
  };
  const Case kCases[] = {
      {"9", 4, "[runahead] 4 frame(s)\n"},
      {"-1", 0, "[runahead] 0 frame(s) (off)\n"},
      {"2", 2, "[runahead] 2 frame(s)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    // The test starts from a depth unlike the expected one (3 when 0 is expected), so a passing
    // check shows that the environment changed it.
    set_runahead_frames(c.depth == 0 ? 3 : 0);
    setenv("TALVOR_RUNAHEAD", c.value, 1);
    testing::internal::CaptureStderr();
    apply_runahead_environment();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runahead_frames(), c.depth);
    EXPECT_EQ(err, c.line);
  }
  setenv("TALVOR_RUNAHEAD", "", 1);
  set_runahead_frames(1);
  apply_runahead_environment();
  EXPECT_EQ(runahead_frames(), 1) << "an empty value leaves the depth";
  unsetenv("TALVOR_RUNAHEAD");
  set_runahead_frames(0);
}

TEST(RunAhead, DamagedSnapshotsAreRefused) {
  TALVOR_REQUIRE_SHARED_DATA();
  Screen screen;
  ASSERT_TRUE(boot(testsupport::shared_path("roms/PPU/WaveHDMA.sfc"), &screen));
  run(&screen, 0, 10, held_input, nullptr);
  // This is room for a full state, 8 bytes and the largest tail. take_snapshot returns the used
  // length, whose last 4 bytes hold the tail length.
  std::vector<uint8_t> buffer(kSnapshotStateRoom + 8 + snapshot_tail_size());
  size_t end = take_snapshot(buffer.data(), buffer.size());
  ASSERT_GT(end, 8u);
  const size_t tail = state_get32(buffer.data() + end - 4);
  ASSERT_LE(tail, snapshot_tail_size());
  ASSERT_GT(end, tail + 8);
  // The snapshot needs exactly `end` bytes, so a buffer one byte smaller must give 0.
  EXPECT_EQ(take_snapshot(buffer.data(), end - 1), 0u) << "one byte short of the room it needs";
  std::vector<uint8_t> ram_before(g_ram, g_ram + kWramSize);
  uint32_t loads = state_load_count();

  struct Damage {
    const char* what;
    // The byte that is changed is bad[end - offset].
    size_t offset;  // from the end
    uint8_t value;
  };
  const Damage kDamage[] = {
      {"tail magic", tail + 4, 'X'},
      {"tail version", tail, 8},
      {"extra count past the start", tail + 5, 0x7F},
      {"tail length past the start", 1, 0x7F},
      {"tail length one short", 4, uint8_t(tail - 1)},
  };
  for (const Damage& d : kDamage) {
    std::vector<uint8_t> bad(buffer.begin(), buffer.begin() + end);
    bad[end - d.offset] = d.value;
    EXPECT_FALSE(restore_snapshot(bad.data(), end)) << d.what;
  }
  // A buffer holding only the tail and 8 bytes has no room for the state itself.
  EXPECT_FALSE(restore_snapshot(buffer.data(), tail + 8)) << "too short";
  // None of the refused restores may touch work RAM.
  EXPECT_TRUE(std::equal(g_ram, g_ram + kWramSize, ram_before.begin()));

  // After five more frames, restoring the good snapshot brings back frame 10's work RAM without
  // counting as a state load.
  run(&screen, 10, 5, held_input, nullptr);
  ASSERT_TRUE(restore_snapshot(buffer.data(), end));
  EXPECT_TRUE(std::equal(g_ram, g_ram + kWramSize, ram_before.begin()));
  EXPECT_EQ(state_load_count(), loads) << "a rollback is not a state load";
}

}  // namespace
