// The audio output on a real SDL device (the dummy driver, which pulls data at
// the device rate like a sound card): start-up messages, and ten emulated
// seconds of a tone drained at the device rate with the emulation paced by
// the producer throttle.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "host/audio/audio_output.h"
#include "host/config/config.h"
#include "tests/snes/apu/sync_test_support.h"

namespace {

using namespace synctest;

struct DummyAudio : ::testing::Test {
  void SetUp() override {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    config_defaults(&g_config.s);
    g_config.s.volume = 100;
    audio_apply_volume_setting();
  }
  void TearDown() override {
    audio_shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

TEST_F(DummyAudio, DisabledInConfigOpensNothing) {
  fresh_console();
  ASSERT_TRUE(audio_lock_init());
  g_config.s.enable_audio = false;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(audio_startup());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio disabled in config"), std::string::npos) << err;
  EXPECT_FALSE(audio_is_open());
  EXPECT_EQ(audio_device_rate(), 0);
}

TEST_F(DummyAudio, OpensTheDefaultDeviceAndReportsIt) {
  fresh_console();
  ASSERT_TRUE(audio_lock_init());
  g_config.s.enable_audio = true;
  g_config.s.audio_freq = 48000;
  g_config.s.audio_samples = 1024;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(audio_startup());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio outputs: "), std::string::npos) << err;
  EXPECT_NE(err.find("audio device opened: freq=48000 (want 48000) ch=2 samples=1024 frames_per_block=800"),
            std::string::npos)
      << err;
  EXPECT_TRUE(audio_is_open());
  EXPECT_EQ(audio_device_rate(), 48000);
  EXPECT_EQ(apu_output_rate(), 48000);
}

// The emulation side: a tone program, one frame step per emulated frame, the
// frame-in-progress mark set as the main loop sets it with pacing on.
TEST_F(DummyAudio, TenSecondsDrainWithoutUnderrunOrGrowth) {
  Apu* apu = fresh_console();
  ASSERT_TRUE(audio_lock_init());
  load_tone_program(apu);
  g_config.s.enable_audio = true;
  g_config.s.audio_freq = 48000;
  g_config.s.audio_samples = 1024;
  ASSERT_TRUE(audio_startup());
  audio_set_paused(false);

  const int frames = 601;  // ten seconds at 60.1 frames per second
  FrameDriver fd;
  uint32_t highest_after_frame = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    audio_set_frame_in_progress(true);
    fd.begin();
    if (i == 0) apu_port_write(0x2140, 0);  // anchors the queue clock
    g_cpu.master_clock += kFrameMaster;
    fd.end();  // catches the unit up, then the throttle waits for playback
    audio_set_frame_in_progress(false);
    audio_lock();
    highest_after_frame = std::max(highest_after_frame, sdsp_available(&apu->dsp));
    audio_unlock();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  audio_lock();
  ApuAudioStats st = g_apu_audio_stats;
  uint32_t left = sdsp_available(&apu->dsp);
  audio_unlock();
  const uint64_t produced = uint64_t(frames) * kFrameSamples;
  EXPECT_EQ(st.produced, produced);
  EXPECT_EQ(apu->dsp.dropped, 0u) << "the ring never overflowed";
  EXPECT_EQ(st.resample_underruns, 0u) << "the resampler never ran dry once playing";
  EXPECT_LT(highest_after_frame, uint32_t(kAudioAheadFrames)) << "the emulation stayed near playback";
  EXPECT_EQ(st.consumed + left, produced) << "every frame produced was played or is still queued";
  // Paced by the device: all but the last 4096 frames were played before the
  // loop could finish, at about 32040 frames per second (the dummy driver
  // rounds its period down to whole milliseconds, so it runs a little fast).
  EXPECT_GT(seconds, double(produced - kAudioAheadFrames) / kApuSampleRate * 0.95);
}

}  // namespace
