// The shadow mixer's float mix, its level and shape comparison against the
// hardware mix, and the calibrate / engage / degrade decisions.
#include "snes/apu/sdsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "snes/apu/sdsp.h"
#include "snes/apu/sdsp_internal.h"
#include "platform/switches.h"

namespace {

// Each follower moves 0.75% of the way toward each new absolute sample.
constexpr double kFollowerWeight = 0.0075;
constexpr double kScale = 1.0 / 32768.0;
constexpr double kSilentMean = 0.002;
constexpr double kFlatVariance = 1e-10;
constexpr double kFlatSumSquares = 1e-12;
// The last 968 hardware snapshots are compared with float snapshots shifted back by up to 56
// entries.
constexpr int kWindow = kShadowHistory - kShadowMaxLag;  // 968 entries

// Noise voices use the shared noise value as it is. The interpolation position comes from the
// counter: $2480 gives buffer offset 2 and t = $48/256 = 0.28125.
double voice_value(const Sdsp* dsp, const SdspVoice& v) {
  if (v.noise) return dsp->noise;
  // Catmull-Rom through p+1 .. p+3, the last point standing in for the fourth.
  const int16_t* b = v.buffer + (v.counter >> 12);
  double t = ((v.counter >> 4) & 0xFF) / 256.0;
  double p0 = b[1], p1 = b[2], p2 = b[3], p3 = b[3];
  return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
}

double mean_of(const float* x, int n) {
  double sum = 0;
  for (int k = 0; k < n; k++) sum += x[k];
  return sum / n;
}

// Normalised cross-correlation of two equally long series about their own
// means; false when either is flat.
bool correlate(const float* x, const float* y, int n, double& r) {
  double mx = mean_of(x, n), my = mean_of(y, n);
  double sxx = 0, syy = 0, sxy = 0;
  for (int k = 0; k < n; k++) {
    double dx = x[k] - mx, dy = y[k] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // A flat series has no shape to compare, so that channel is left out.
  if (sxx <= kFlatSumSquares || syy <= kFlatSumSquares) return false;
  r = sxy / std::sqrt(sxx * syy);
  return true;
}

double shape_correlation(const SdspShadow* s) {
  double sum = 0, sum_sq = 0;
  for (int ch = 0; ch < 2; ch++)
    for (int k = 0; k < kShadowHistory; k++) {
      sum += s->history[ch][k];
      sum_sq += double(s->history[ch][k]) * s->history[ch][k];
    }
  double n = 2.0 * kShadowHistory;
  double mean = sum / n;
  // Only the hardware followers are tested here. A flat hardware level counts as a perfect match.
  if (sum_sq / n - mean * mean <= kFlatVariance) return 1.0;

  double best = 0;
  bool any = false;
  // Twenty-nine even lags from 0 to 56 are tried. Each lag averages the channels that could be
  // correlated, and the best average over all lags is kept.
  for (int lag = 0; lag <= kShadowMaxLag; lag += 2) {
    double total = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ch++) {
      double r;
      if (correlate(s->history[ch] + kShadowMaxLag, s->history[2 + ch] + kShadowMaxLag - lag, kWindow, r)) {
        total += r;
        counted++;
      }
    }
    if (!counted) continue;
    double value = total / counted;
    if (!any || value > best) best = value;
    any = true;
  }
  return any ? best : 0.0;
}

void verdict(SdspShadow* s, double ratio, double correlation) {
  // Calibration runs only before calibrated is set, uses at most six verdicts, and needs a
  // well-matched shape whose level is off by more than 15% but within 0.2 to 5. Once the last
  // three ratios lie within 10% of their mean, the gain is divided by that mean: ratios 1.3, 1.25
  // and 1.35 turn a gain of 1 into about 0.77, which is then clamped to 0.25 through 4.
  if (!s->calibrated && s->calibration_used < kShadowCalibrationVerdicts && correlation >= 0.7 &&
      (ratio < 0.85 || ratio > 1.15) && ratio >= 0.2 && ratio <= 5.0) {
    s->calibration_used++;
    s->ratios[0] = s->ratios[1];
    s->ratios[1] = s->ratios[2];
    s->ratios[2] = ratio;
    if (s->ratio_count < 3) s->ratio_count++;
    if (s->ratio_count == 3) {
      double mean = (s->ratios[0] + s->ratios[1] + s->ratios[2]) / 3;
      bool steady = true;
      for (double r : s->ratios) steady = steady && std::fabs(r - mean) <= 0.1 * mean;
      if (steady) {
        double gain = s->gain / mean;
        s->gain = gain < 0.25 ? 0.25 : gain > 4.0 ? 4.0 : gain;
        s->strikes = 0;
        s->calibrated = 1;
      }
    }
    return;
  }
  bool good = correlation >= 0.5 && ratio >= 0.55 && ratio <= 1.6;
  if (!s->engaged) {
    s->good_run = good ? s->good_run + 1 : 0;
    // Engaging takes required_run good verdicts in a row; any bad verdict restarts the run.
    if (s->good_run >= s->required_run) {
      s->engaged = 1;
      s->strikes = 0;
    }
    return;
  }
  if (good) {
    // While engaged, each good verdict forgives one strike.
    if (s->strikes > 0) s->strikes--;
    return;
  }
  if (++s->strikes < kShadowStrikesToDegrade) return;
  s->engaged = 0;
  s->strikes = 0;
  s->good_run = 0;
  // Each fall-back doubles the run needed to engage again: 1, 2, 4, 8 and then 16, where it stays.
  s->required_run = s->required_run * 2 > kShadowMaxRequiredRun ? kShadowMaxRequiredRun : s->required_run * 2;
  if (!s->degraded_reported) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  correlation, ratio);
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", text);
    s->degraded_reported = 1;
  }
}

void evaluate(SdspShadow* s) {
  double mean[4];
  for (int k = 0; k < 4; k++) mean[k] = mean_of(s->history[k], kShadowHistory);
  s->evaluations++;
  s->last_had_verdict = 0;
  // A near-silent hardware level gives no verdict, though evaluations is still counted.
  if ((mean[0] + mean[1]) / 2 < kSilentMean) return;
  // Above 1, the float mix is louder than the hardware mix.
  double ratio = (mean[2] + mean[3]) / (mean[0] + mean[1]);
  double correlation = shape_correlation(s);
  s->last_had_verdict = 1;
  s->last_ratio = ratio;
  s->last_correlation = correlation;
  verdict(s, ratio, correlation);
}

}  // namespace

SdspShadow* sdsp_shadow_create() {
  SdspShadow* s = new (std::nothrow) SdspShadow;
  if (!s) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->gain = 1.0;
  // With a run of 1, the first good verdict engages the float mix.
  s->required_run = 1;
  std::fprintf(stderr,
               "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
               "divergence)\n");
  return s;
}

SdspShadow* sdsp_shadow_create_from_env() {
  const char* value = process_switches().audio_shadow;
  if (!value || !*value || std::strcmp(value, "0") == 0) return nullptr;  // empty counts as unset
  return sdsp_shadow_create();
}

void sdsp_shadow_destroy(SdspShadow* shadow) { delete shadow; }

void sdsp_shadow_mix(Sdsp* dsp, SdspShadow* s, int& l, int& r) {
  double fl = 0, fr = 0;
  for (const SdspVoice& v : dsp->voice) {
    // The voice volumes over 64 and the master volumes over 128 match the hardware mix's shifts by
    // 6 and by 7.
    double value = voice_value(dsp, v) * 0.25 * (v.envelope / 2048.0);
    fl += value * (v.vol_l / 64.0);
    fr += value * (v.vol_r / 64.0);
  }
  fl *= dsp->mvol_l / 128.0 * s->gain;
  fr *= dsp->mvol_r / 128.0 * s->gain;

  const double seen[4] = {l * kScale, r * kScale, fl * kScale, fr * kScale};
  for (int k = 0; k < 4; k++) s->follower[k] += (std::fabs(seen[k]) - s->follower[k]) * kFollowerWeight;
  // One snapshot is taken every 64 samples. With 1024 snapshots, an evaluation runs every 65536
  // samples.
  if (++s->sample_count == kShadowSnapshotEvery) {
    s->sample_count = 0;
    for (int k = 0; k < 4; k++) s->history[k][s->history_len] = float(s->follower[k]);
    if (++s->history_len == kShadowHistory) {
      evaluate(s);
      s->history_len = 0;
    }
  }

  // The output is replaced only while engaged. The float mix is clamped to 16 bits and rounded,
  // and the hardware values fed to the followers are never changed.
  if (s->engaged) {
    l = int(std::lrint(fl < -32768.0 ? -32768.0 : fl > 32767.0 ? 32767.0 : fl));
    r = int(std::lrint(fr < -32768.0 ? -32768.0 : fr > 32767.0 ? 32767.0 : fr));
  }
}
