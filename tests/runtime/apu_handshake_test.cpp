// CPU-APU handshakes through the frame step (tests/roms/frame_apuhandshake.s):
// a boot-ROM upload and thousands of echo rounds must run at port speed,
// hundreds of rounds per frame, and an SPC700 timer wait must take its
// hardware time in frames, neither less nor more.
#include <gtest/gtest.h>

#include "snes/apu/apu_sync.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using runtime_test::load_rom;
using runtime_test::ram16;

constexpr int kMarkers = 4;  // upload, 8-bit rounds, 16-bit rounds, timer wait
constexpr uint16_t kMarkerBase = 0x0100;
constexpr uint16_t kRoundCounters[2] = {0x0104, 0x0106};  // 8-bit, 16-bit rounds so far
constexpr int kRounds = 2000;
constexpr int kFrameLimit = 60;
// A round costs the SPC700 about 20 APU cycles and the CPU a few
// instructions: some 600 master cycles, so about 600 rounds per frame. A
// round that had to wait for a frame end, or for an idle step of a line,
// falls far below the floor; an audio unit that ran ahead of the CPU's
// clock would leave only the CPU's share and exceed the ceiling.
constexpr int kMinRoundsPerFrame = 400;
constexpr int kMaxRoundsPerFrame = 1000;

struct Case {
  const char* what;
  bool frame_periods;
};
const Case cases[] = {
    {"APU time follows the master clock", true},
    {"APU time follows the frame count", false},
};

TEST(ApuHandshake, RoundsRunAtPortSpeedAndTimerWaitsTakeTheirTime) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_apuhandshake.sfc"));
    apu_sync_reset(g_cpu.master_clock);
    g_frame.frame_periods_on = c.frame_periods;

    // The frame (1-based) at whose end each phase marker was first seen,
    // and the rounds of each kind counted at every frame end.
    int done[kMarkers] = {-1, -1, -1, -1};
    int rounds[2][kFrameLimit + 1] = {};
    int frames = 0;
    while (frames < kFrameLimit && done[kMarkers - 1] < 0) {
      frame_step(0);
      frames++;
      for (int m = 0; m < kMarkers; m++)
        if (done[m] < 0 && g_ram[kMarkerBase + m] == 0xA1 + m) done[m] = frames;
      for (int k = 0; k < 2; k++) rounds[k][frames] = ram16(kRoundCounters[k]);
    }
    for (int m = 0; m < kMarkers; m++) ASSERT_GT(done[m], 0) << "phase " << m << " never finished";

    // 39 bytes through the boot ROM, a few hundred master cycles each.
    EXPECT_LE(done[0], 2);
    for (int k = 0; k < 2; k++) {
      SCOPED_TRACE(k == 0 ? "8-bit rounds" : "16-bit rounds");
      EXPECT_EQ(rounds[k][frames], kRounds);
      // Every frame that the phase filled from start to end.
      int whole_frames = 0;
      for (int f = 2; f <= frames; f++) {
        if (rounds[k][f - 1] == 0 || rounds[k][f] == kRounds) continue;
        whole_frames++;
        int per_frame = rounds[k][f] - rounds[k][f - 1];
        EXPECT_GE(per_frame, kMinRoundsPerFrame) << "frame " << f;
        EXPECT_LE(per_frame, kMaxRoundsPerFrame) << "frame " << f;
      }
      EXPECT_GE(whole_frames, 1);
    }
    // 64 x 32 x 128 APU cycles = 15.34 frames of 17088.
    int wait = done[3] - done[2];
    EXPECT_GE(wait, 15);
    EXPECT_LE(wait, 16);
  }
}

}  // namespace
