// The optional shadow mixer: off unless asked for, calibrates its level,
// engages while it follows the hardware mix and backs out when it stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "snes/apu/sdsp.h"
#include "snes/apu/sdsp_shadow.h"
#include "tests/support/env_switches.h"

namespace {

const char kArmed[] =
    "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n";

TEST(SdspShadow, CreatedOnlyWhenTheSwitchIsSetAndNotZero) {
  struct Case {
    const char* value;  // nullptr: unset
    bool created;
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"00", true}, {"1", true}};
  std::vector<uint8_t> ram(0x10000);
  for (const Case& c : cases) {
    if (c.value)
      env_set("TALVOR_AUDIO_SHADOW", c.value);
    else
      env_unset("TALVOR_AUDIO_SHADOW");
    ::testing::internal::CaptureStderr();
    Sdsp* dsp = sdsp_create(ram.data());
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp->shadow != nullptr, c.created) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(out, c.created ? kArmed : "") << (c.value ? c.value : "(unset)");
    sdsp_destroy(dsp);
  }
  env_unset("TALVOR_AUDIO_SHADOW");
}

// One looping triangle-shaped voice whose volume swells and fades slowly, so
// that the level followers of both mixes have a shape to compare.
struct SwellingTone {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  Sdsp* dsp = sdsp_create(ram.data());
  uint64_t samples = 0;
  SdspFrame last{};
  uint64_t level = 0;  // sum of |left| over the frames produced

  explicit SwellingTone(bool shadow) {
    if (shadow) {
      ::testing::internal::CaptureStderr();
      dsp->shadow = sdsp_shadow_create();
      ::testing::internal::GetCapturedStderr();
    }
    const uint8_t block[9] = {0xC3, 0x02, 0x46, 0x76, 0x42, 0x0E, 0xCA, 0x9A, 0xCE};
    for (int k = 0; k < 9; k++) ram[0x0200 + k] = block[k];
    ram[0x0100] = 0x00;
    ram[0x0101] = 0x02;
    ram[0x0102] = 0x00;
    ram[0x0103] = 0x02;
    sdsp_write(dsp, 0x5D, 0x01);
    sdsp_write(dsp, 0x6C, 0x20);
    sdsp_write(dsp, 0x05, 0x00);
    sdsp_write(dsp, 0x07, 0x7F);
    sdsp_write(dsp, 0x03, 0x10);
    sdsp_write(dsp, 0x0C, 0x60);
    sdsp_write(dsp, 0x1C, 0x60);
    sdsp_write(dsp, 0x4C, 0x01);
  }
  ~SwellingTone() { sdsp_destroy(dsp); }

  void run(uint64_t n) {
    for (uint64_t k = 0; k < n; k++, samples++) {
      if (samples % 256 == 0) {
        int phase = int(samples % 16384) / 256;  // 0..63
        int vol = 16 + (phase < 32 ? phase : 63 - phase) * 3;
        sdsp_write(dsp, 0x00, uint8_t(vol));
        sdsp_write(dsp, 0x01, uint8_t(vol));
      }
      sdsp_produce_sample(dsp);
      last = sdsp_peek(dsp, sdsp_available(dsp) - 1);
      level += uint64_t(last.l < 0 ? -last.l : last.l);
      sdsp_consume(dsp, sdsp_available(dsp));
    }
  }
};

constexpr uint64_t kEvaluation = uint64_t(kShadowHistory) * kShadowSnapshotEvery;

TEST(SdspShadow, CalibratesEngagesAndDegrades) {
  SwellingTone tone(true);
  SdspShadow* s = tone.dsp->shadow;

  // The float mix runs at a quarter of the hardware level: three steady
  // ratios calibrate the gain and count for nothing else.
  tone.run(3 * kEvaluation);
  EXPECT_EQ(s->evaluations, 3);
  ASSERT_TRUE(s->last_had_verdict);
  EXPECT_GT(s->last_correlation, 0.9);
  EXPECT_NEAR(s->last_ratio, 0.25, 0.02);
  EXPECT_TRUE(s->calibrated);
  EXPECT_EQ(s->calibration_used, 3);
  EXPECT_NEAR(s->gain, 4.0, 0.3);
  EXPECT_FALSE(s->engaged);

  tone.run(kEvaluation);
  EXPECT_NEAR(s->last_ratio, 1.0, 0.1);
  EXPECT_TRUE(s->engaged) << "one good verdict is the first required run";

  // While engaged the dry mix is the float mix: the same level, but the
  // cubic and Gaussian interpolators give different samples.
  SwellingTone plain(false);
  plain.run(tone.samples);
  tone.level = plain.level = 0;
  int differing = 0;
  for (int k = 0; k < 4096; k++) {
    tone.run(1);
    plain.run(1);
    differing += tone.last.l != plain.last.l;
  }
  EXPECT_NEAR(double(tone.level) / double(plain.level), 1.0, 0.1);
  EXPECT_GT(differing, 1000);

  // Knock the level off: three bad verdicts in a row disengage it, once.
  s->gain *= 0.1;
  ::testing::internal::CaptureStderr();
  tone.run(3 * kEvaluation);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->engaged);
  EXPECT_EQ(s->required_run, 2);
  EXPECT_EQ(out.rfind("[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation ", 0), 0u) << out;
  EXPECT_NE(out.find(", level ratio 0.10 (driver variant or unsupported feature)\n"), std::string::npos) << out;
}

TEST(SdspShadow, CalibrationVerdictsAreNotStrikes) {
  SwellingTone tone(true);
  SdspShadow* s = tone.dsp->shadow;
  s->gain = 4.0;  // level already right: engages uncalibrated
  tone.run(kEvaluation);
  ASSERT_TRUE(s->engaged);
  EXPECT_FALSE(s->calibrated);

  s->gain = 2.0;  // half the level, same shape
  ::testing::internal::CaptureStderr();
  tone.run(3 * kEvaluation);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(s->engaged);
  EXPECT_EQ(s->strikes, 0);
  EXPECT_TRUE(s->calibrated);
  EXPECT_NEAR(s->gain, 4.0, 0.3);
}

TEST(SdspShadow, SilenceGivesNoVerdict) {
  std::vector<uint8_t> ram(0x10000);
  Sdsp* dsp = sdsp_create(ram.data());
  ::testing::internal::CaptureStderr();
  dsp->shadow = sdsp_shadow_create();
  ::testing::internal::GetCapturedStderr();
  sdsp_write(dsp, 0x6C, 0x20);
  for (uint64_t k = 0; k < kEvaluation; k++) {
    sdsp_produce_sample(dsp);
    sdsp_consume(dsp, 1);
  }
  EXPECT_EQ(dsp->shadow->evaluations, 1);
  EXPECT_FALSE(dsp->shadow->last_had_verdict);
  EXPECT_FALSE(dsp->shadow->engaged);
  sdsp_destroy(dsp);
}

}  // namespace
