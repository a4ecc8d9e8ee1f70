// The audio output without a device: block sizes, volume and gain, the
// callback's block refill with its start threshold, and the producer throttle.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/config/config.h"
#include "platform/audio_lock.h"
#include "tests/snes/apu/sync_test_support.h"

namespace {

using synctest::fresh_console;

void push_constant(Sdsp* dsp, uint32_t n, int16_t l, int16_t r) {
  for (uint32_t i = 0; i < n; i++) {
    dsp->ring[dsp->ring_write & (kSdspRingFrames - 1)] = {l, r};
    dsp->ring_write++;
  }
}

std::vector<int16_t> fill_frames(int frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  audio_output_fill(reinterpret_cast<uint8_t*>(out.data()), frames * 4);
  return out;
}

// A console with an empty ring and a block configured for the rate, with the
// host's lock pair installed.
struct AudioFill : ::testing::Test {
  Apu* apu = nullptr;
  void SetUp() override {
    apu = fresh_console();
    ASSERT_TRUE(audio_lock_init());
    ASSERT_TRUE(audio_output_configure(32040));
    g_config.s.volume = 100;
    audio_apply_volume_setting();
  }
  void TearDown() override {
    audio_set_frame_in_progress(false);
    audio_output_release();
    apu_sync_set_lock(nullptr, nullptr);
  }
};

TEST(AudioBlocks, OneVideoFrameAtTheDeviceRate) {
  struct Case {
    int rate;
    int frames;
  };
  const Case cases[] = {{32000, 533}, {32040, 534}, {48000, 800}, {44100, 735}, {11025, 184}, {96000, 1600}};
  for (const Case& c : cases) EXPECT_EQ(audio_frames_per_block(c.rate), c.frames) << c.rate;
}

TEST(AudioVolume, GainAndSteps) {
  struct GainCase {
    int volume;
    int gain;
  };
  const GainCase gains[] = {{0, 0}, {1, 1}, {3, 4}, {50, 64}, {99, 127}, {100, 128}};
  for (const GainCase& c : gains) EXPECT_EQ(audio_gain_for_volume(c.volume), c.gain) << c.volume;

  struct StepCase {
    int from;
    int step;
    int want;
  };
  const StepCase steps[] = {{100, +1, 100}, {3, -1, 0}, {50, +1, 55}, {0, -1, 0}, {97, +1, 100}};
  for (const StepCase& c : steps) {
    g_config.s.volume = c.from;
    g_config.changed_at_run_time = false;
    audio_volume_step(c.step);
    EXPECT_EQ(g_config.s.volume, c.want) << c.from << " " << c.step;
    EXPECT_EQ(audio_gain(), audio_gain_for_volume(c.want));
    EXPECT_TRUE(g_config.changed_at_run_time) << "rewritten at exit";
    int shown = -1;
    uint64_t now = SDL_GetTicks();
    EXPECT_TRUE(audio_volume_bar(now, &shown)) << "the bar shows even when nothing changed";
    EXPECT_EQ(shown, c.want);
    EXPECT_FALSE(audio_volume_bar(now + kVolumeBarMs + 1, nullptr));
  }
  g_config.s.volume = 150;
  audio_apply_volume_setting();
  EXPECT_EQ(g_config.s.volume, 100);
  EXPECT_EQ(audio_gain(), 128);
}

TEST_F(AudioFill, SilenceUntilMoreThan2135FramesAreBuffered) {
  Sdsp* dsp = &apu->dsp;
  push_constant(dsp, 2135, 1000, -1000);
  auto a = fill_frames(1000);  // two blocks of 534
  for (int16_t s : a) ASSERT_EQ(s, 0);
  EXPECT_EQ(g_apu_audio_stats.underflows, 2u);
  EXPECT_EQ(g_apu_audio_stats.missing_frames, 2u * 534);
  EXPECT_EQ(g_apu_audio_stats.occupancy, 2135u);
  EXPECT_EQ(sdsp_available(dsp), 2135u) << "nothing consumed before the start";

  push_constant(dsp, 3000, 1000, -1000);
  fill_frames(68);   // the rest of the current silent block
  fill_frames(534);  // first started block: the resampler's start-up fade
  auto b = fill_frames(534);
  for (int k = 64; k < 534; k++) {
    ASSERT_EQ(b[2 * k], 1000) << "volume 100 copies samples bit-exactly";
    ASSERT_EQ(b[2 * k + 1], -1000);
  }
  EXPECT_EQ(g_apu_audio_stats.underflows, 2u);

  // Once started, a short ring no longer gives silent blocks here: the
  // resampler's own fades take over.
  dsp->ring_read = dsp->ring_write - 100;
  fill_frames(534);
  EXPECT_EQ(g_apu_audio_stats.underflows, 2u);
  EXPECT_EQ(g_apu_audio_stats.resample_underruns, 1u);

  // A resynchronisation drops the block and waits for the threshold again.
  audio_resync();
  auto c = fill_frames(10);
  for (int16_t s : c) ASSERT_EQ(s, 0);
  EXPECT_EQ(g_apu_audio_stats.underflows, 3u);
}

TEST_F(AudioFill, VolumeScalesAndZeroKeepsConsuming) {
  struct Case {
    int volume;
    int want;
  };
  const Case cases[] = {{0, 0}, {50, 500}, {25, 250}};
  for (const Case& c : cases) {
    apu = fresh_console();
    ASSERT_TRUE(audio_lock_init());
    audio_resync();
    push_constant(&apu->dsp, 4000, 1000, -1000);
    g_config.s.volume = c.volume;
    audio_apply_volume_setting();
    fill_frames(534);
    uint32_t before = apu->dsp.ring_read;
    auto out = fill_frames(534);
    EXPECT_GT(apu->dsp.ring_read - before, 500u) << "volume " << c.volume << ": the stream keeps running";
    for (int k = 64; k < 534; k++) {
      ASSERT_NEAR(out[2 * k], c.want, 1) << "volume " << c.volume;
      ASSERT_NEAR(out[2 * k + 1], -c.want, 1) << "volume " << c.volume;
    }
  }
}

uint64_t ms_since(std::chrono::steady_clock::time_point t0) {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count());
}

// A stalled consumer holds the producer back a quarter of a second once; a
// second wait with the consumer still stalled returns at once.
TEST_F(AudioFill, ThrottleGivesUpOnAStalledConsumer) {
  push_constant(&apu->dsp, 5000, 1, 1);
  audio_set_frame_in_progress(true);
  auto t0 = std::chrono::steady_clock::now();
  audio_lock();
  audio_unlock();
  uint64_t first = ms_since(t0);
  EXPECT_GE(first, kAudioThrottleGiveUpMs - 9) << "about a quarter of a second";
  t0 = std::chrono::steady_clock::now();
  audio_lock();
  audio_lock();
  audio_unlock();  // nested: no throttle
  audio_unlock();
  EXPECT_LT(ms_since(t0), 100u);

  // Below the mark the throttle returns at once and forgets the stall.
  apu->dsp.ring_read = apu->dsp.ring_write - 4096;
  t0 = std::chrono::steady_clock::now();
  audio_lock();
  audio_unlock();
  EXPECT_LT(ms_since(t0), 100u);
}

// With a consumer draining the ring, the producer never gets more than 4096
// frames ahead of it.
TEST_F(AudioFill, ThrottleKeepsTheProducerNearPlayback) {
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    std::vector<int16_t> block(534 * 2);
    while (!done.load()) {
      audio_lock();
      apu_resample_output(block.data(), 534);
      audio_unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  audio_set_frame_in_progress(true);
  uint32_t worst = 0;
  for (int frame = 0; frame < 300; frame++) {
    audio_lock();
    push_constant(&apu->dsp, 534, 100, 100);
    audio_unlock();  // throttles
    audio_lock();
    worst = std::max(worst, sdsp_available(&apu->dsp));
    audio_unlock();
  }
  audio_set_frame_in_progress(false);
  done.store(true);
  consumer.join();
  EXPECT_LT(worst, uint32_t(kAudioAheadFrames));
  EXPECT_GT(g_apu_audio_stats.consumed, 300u * 534 - 4096 - 534);
}

}  // namespace
