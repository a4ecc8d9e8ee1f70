// The output resampler: priming and fades, rate conversion of a known sine,
// the fill steering that keeps the ring from drifting, and speculative output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/snes/apu/sync_test_support.h"

namespace {

using namespace synctest;

void push(Sdsp* dsp, int16_t l, int16_t r) {
  dsp->ring[dsp->ring_write & (kSdspRingFrames - 1)] = {l, r};
  dsp->ring_write++;
}

void push_constant(Sdsp* dsp, uint32_t n, int16_t l, int16_t r) {
  for (uint32_t i = 0; i < n; i++) push(dsp, l, r);
}

std::vector<int16_t> pull(uint32_t frames) {
  std::vector<int16_t> out(2 * frames, int16_t(0x7777));
  apu_resample_output(out.data(), frames);
  return out;
}

TEST(ApuResampler, PrimesUntilFourFramesAreBufferedThenFadesIn) {
  Apu* apu = fresh_console();
  Sdsp* dsp = &apu->dsp;
  push_constant(dsp, 2135, 6400, -6400);
  auto a = pull(100);
  for (int16_t s : a) ASSERT_EQ(s, 0) << "priming gives silence";
  EXPECT_EQ(sdsp_available(dsp), 2135u);
  EXPECT_EQ(g_apu_audio_stats.priming, 1u);

  push(dsp, 6400, -6400);  // 2136: enough, and the start-up fade has run out
  auto b = pull(100);
  for (int k = 0; k < 100; k++) {
    int want = k < kResampleFade ? 6400 * k / kResampleFade : 6400;
    ASSERT_EQ(b[2 * k], want) << "frame " << k;
    ASSERT_EQ(b[2 * k + 1], -want) << "frame " << k;
  }
  EXPECT_EQ(sdsp_available(dsp), 2036u) << "exactly 100 frames at 32040 Hz with the ring on target";
  EXPECT_EQ(g_apu_audio_stats.consumed, 100u);
}

TEST(ApuResampler, FreshStartNeedsTheFadeOutToRunOutFirst) {
  Apu* apu = fresh_console();
  push_constant(&apu->dsp, 3000, 6400, 6400);
  auto a = pull(40);  // 40 of the 64 start-up fade frames
  for (int16_t s : a) ASSERT_EQ(s, 0);
  auto b = pull(40);  // the last 24: still priming
  for (int16_t s : b) ASSERT_EQ(s, 0);
  auto c = pull(10);
  EXPECT_EQ(c[0], 0) << "first frame of the fade-in";
  EXPECT_EQ(c[2], 6400 / 64) << "second frame of the fade-in";
  EXPECT_EQ(g_apu_audio_stats.priming, 2u);
}

TEST(ApuResampler, AnUnderrunFadesTheLastFrameOutAndPrimesAgain) {
  Apu* apu = fresh_console();
  Sdsp* dsp = &apu->dsp;
  push_constant(dsp, 2136, 6400, -6400);
  pull(64);  // start-up fade
  pull(64);  // fade-in
  // Leave only 30 frames in the ring.
  dsp->ring_read = dsp->ring_write - 30;
  auto out = pull(100);
  int h = 0;
  while (h < 100 && out[2 * h] == 6400) h++;
  ASSERT_GE(h, 28);
  ASSERT_LE(h, 29);
  for (int k = 0; h + k < 100; k++) {
    int c = k < 63 ? 63 - k : 0;
    ASSERT_EQ(out[2 * (h + k)], 6400 * c / 64) << "fade frame " << k;
    ASSERT_EQ(out[2 * (h + k) + 1], -6400 * c / 64) << "fade frame " << k;
  }
  EXPECT_EQ(g_apu_audio_stats.resample_underruns, 1u);
  EXPECT_EQ(g_apu_audio_stats.resample_shortfall, uint64_t(100 - h));
  EXPECT_GE(sdsp_available(dsp), 1u) << "the last frame pair is never consumed";

  // The fade-out ran out within that block, so with the ring refilled the
  // next block fades in again from silence.
  push_constant(dsp, 3000, 6400, -6400);
  auto again = pull(50);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(again[2], 100);
  EXPECT_EQ(again[4], 200);
}

TEST(ApuResampler, ConvertsASineTo48kHz) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kFreq = 1000.0;
  constexpr double kAmp = 10000.0;
  constexpr int kRate = 48000;
  constexpr uint32_t kBlock = 800;
  Apu* apu = fresh_console();
  Sdsp* dsp = &apu->dsp;
  ASSERT_TRUE(apu_set_output_rate(kRate));
  uint64_t produced = 0;
  auto top_up = [&] {
    // Exactly on target at every call, so that the steering stays neutral.
    while (sdsp_available(dsp) < kResampleTargetFill) {
      double phase = 2 * kPi * kFreq * double(produced) / kApuSampleRate;
      push(dsp, int16_t(std::lrint(kAmp * std::sin(phase))), int16_t(std::lrint(kAmp * std::cos(phase))));
      produced++;
    }
  };
  top_up();
  pull(kBlock);  // start-up fade
  ASSERT_EQ(dsp->ring_read, 0u);
  const double step = double(kApuSampleRate) / kRate;
  std::vector<int16_t> all;
  for (int block = 0; block < 120; block++) {
    top_up();
    auto out = pull(kBlock);
    all.insert(all.end(), out.begin(), out.end());
  }
  size_t frames = all.size() / 2;
  double worst = 0;
  int rising = 0;
  for (size_t j = kResampleFade; j < frames; j++) {
    double phase = 2 * kPi * kFreq * double(j) * step / kApuSampleRate;
    worst = std::fmax(worst, std::fabs(all[2 * j] - kAmp * std::sin(phase)));
    worst = std::fmax(worst, std::fabs(all[2 * j + 1] - kAmp * std::cos(phase)));
    if (all[2 * (j - 1)] < 0 && all[2 * j] >= 0) rising++;
  }
  // Linear interpolation of a 1 kHz sine at 32040 Hz is off by at most
  // A (pi f / fs)^2 / 2 = 48, plus rounding.
  EXPECT_LT(worst, 50.0);
  // 96000 frames at 48 kHz are 2 s of 1 kHz; past the fade-in the rising
  // zero crossings fall at frames 96, 144, ..., 95952.
  EXPECT_NEAR(rising, 1998, 1);
  EXPECT_EQ(g_apu_audio_stats.resample_underruns, 0u);
}

// The device clock never matches the emulated one exactly. Within the
// steering's half a percent the ring settles near its target and never runs
// dry or overflows, however long it plays.
TEST(ApuResampler, NoDriftAgainstAMismatchedDeviceClock) {
  const double errors[] = {-0.004, -0.001, 0.0, 0.001, 0.004};
  for (double e : errors) {
    Apu* apu = fresh_console();
    Sdsp* dsp = &apu->dsp;
    ASSERT_TRUE(apu_set_output_rate(48000));
    const double produce_every = 1.0 / 60.0;  // 534 frames of 32040 Hz
    const double consume_every = 800.0 / (48000.0 * (1.0 + e));
    double next_produce = 0, next_consume = 0;
    uint32_t low = kSdspRingFrames, high = 0;
    double late_sum = 0;
    int late_n = 0;
    uint64_t underruns_after_start = 0;
    bool started = false;
    int16_t v = 0;
    std::vector<int16_t> block(2 * 800);
    for (int produced_frames = 0; produced_frames < 12000;) {
      if (next_produce <= next_consume) {
        for (uint32_t i = 0; i < kFrameSamples; i++) {
          push(dsp, v, int16_t(-v));
          v = int16_t(v + 37);
        }
        produced_frames++;
        next_produce += produce_every;
      } else {
        uint64_t before = g_apu_audio_stats.resample_underruns;
        uint32_t fill = sdsp_available(dsp);
        apu_resample_output(block.data(), 800);
        if (started) {
          underruns_after_start += g_apu_audio_stats.resample_underruns - before;
          low = std::min(low, fill);
          high = std::max(high, fill);
          if (produced_frames > 9000) late_sum += fill, late_n++;
        }
        started = started || g_apu_audio_stats.consumed > 0;
        next_consume += consume_every;
      }
    }
    EXPECT_EQ(underruns_after_start, 0u) << "device clock off by " << e;
    EXPECT_EQ(dsp->dropped, 0u) << "device clock off by " << e;
    EXPECT_GT(low, 1000u) << "device clock off by " << e;
    EXPECT_LT(high, 4000u) << "device clock off by " << e;
    EXPECT_NEAR(late_sum / late_n, double(kResampleTargetFill), 300.0) << "device clock off by " << e;
  }
}

TEST(ApuResampler, OutputRateRange) {
  fresh_console();
  EXPECT_FALSE(apu_set_output_rate(7999));
  EXPECT_FALSE(apu_set_output_rate(192001));
  EXPECT_EQ(apu_output_rate(), int(kApuSampleRate));
  EXPECT_TRUE(apu_set_output_rate(8000));
  EXPECT_TRUE(apu_set_output_rate(192000));
  EXPECT_EQ(apu_output_rate(), 192000);
}

TEST(ApuResampler, NeverPlaysWhatSpeculativeFramesProduced) {
  Apu* apu = fresh_console();
  Sdsp* dsp = &apu->dsp;
  push_constant(dsp, 3000, 500, 500);
  apu_sync_set_speculative(true);
  push_constant(dsp, 3000, 9999, 9999);
  pull(64);
  for (int i = 0; i < 6; i++) {
    auto out = pull(1000);
    for (int16_t s : out) ASSERT_NE(s, 9999);
  }
  EXPECT_LE(dsp->ring_read, 3000u);
  apu_sync_set_speculative(false);
}

}  // namespace
