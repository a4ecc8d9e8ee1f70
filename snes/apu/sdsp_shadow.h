#pragma once
// The shadow mixer: a floating-point mix of the same voices with cubic
// interpolation, computed beside the hardware mix and used in its place only
// while its level and shape keep following the hardware's. Created only when
// TALVOR_AUDIO_SHADOW is set (and is not "0").
#include <cstdint>

struct Sdsp;

constexpr int kShadowHistory = 1024;      // follower snapshots per evaluation
constexpr int kShadowSnapshotEvery = 64;  // samples between snapshots
constexpr int kShadowMaxLag = 56;
constexpr int kShadowCalibrationVerdicts = 6;
constexpr int kShadowStrikesToDegrade = 3;
constexpr int kShadowMaxRequiredRun = 16;

struct SdspShadow {
  double gain;  // calibration gain, 1 until calibrated
  // Exponential followers of |value|: hardware L, R, float L, R.
  double follower[4];
  float history[4][kShadowHistory];
  int history_len;
  int sample_count;  // samples since the last snapshot
  // Verdicts.
  uint8_t calibrated;
  int calibration_used;
  double ratios[3];
  int ratio_count;
  uint8_t engaged;
  int good_run;
  int required_run;
  int strikes;
  uint8_t degraded_reported;
  // The last evaluation, for diagnostics and tests.
  uint8_t last_had_verdict;
  double last_ratio, last_correlation;
  int evaluations;
};

// Reads TALVOR_AUDIO_SHADOW; returns nullptr when it is unset, empty or "0".
SdspShadow* sdsp_shadow_create_from_env();
SdspShadow* sdsp_shadow_create();
void sdsp_shadow_destroy(SdspShadow* shadow);

// Sees the hardware dry mix and may replace it with the float mix.
void sdsp_shadow_mix(Sdsp* dsp, SdspShadow* shadow, int& l, int& r);
