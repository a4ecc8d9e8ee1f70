// The output resampler: S-DSP frames at 32040 Hz to the device rate, with the
// read rate nudged by at most half a percent so that the ring settles at four
// frames of samples, and short fades wherever the ring runs dry.
#include <cmath>

#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/apu_sync_internal.h"
#include "snes/apu/sdsp.h"
#include "snes/snes.h"

namespace {

struct Resampler {
  bool priming;
  bool fade_in;
  int fade_in_k;   // next fade-in step, 0..63
  int fade_out;    // countdown, 64 after an underrun
  SdspFrame last;  // the newest frame handed out
  double smoothed; // ring fill seen through a slow low-pass
  double fraction; // read position between ring frames
};

constexpr Resampler kFresh = {true, false, 0, kResampleFade, {0, 0}, 0.0, 0.0};

Resampler g_rs = kFresh;
int g_rate = int(kApuSampleRate);

inline int16_t to_sample(double v) {
  double r = std::floor(v + 0.5);
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return int16_t(r);
}

void fill_fade_out(int16_t* out, uint32_t from, uint32_t count) {
  Resampler& rs = g_rs;
  for (uint32_t i = from; i < count; i++) {
    if (rs.fade_out > 0) rs.fade_out--;
    int c = rs.fade_out;
    out[2 * i] = int16_t(rs.last.l * c / kResampleFade);
    out[2 * i + 1] = int16_t(rs.last.r * c / kResampleFade);
    if (c == 0) rs.last = {0, 0};
  }
}

// What the output side may read: everything, except what speculative frames
// added after speculation began.
uint32_t readable(const Sdsp* dsp) {
  uint32_t available = sdsp_available(dsp);
  if (g_apu_sync.speculative) {
    int32_t upto = int32_t(g_apu_speculative_mark - dsp->ring_read);
    uint32_t cap = upto > 0 ? uint32_t(upto) : 0;
    if (cap < available) available = cap;
  }
  return available;
}

}  // namespace

bool apu_set_output_rate(int rate) {
  if (rate < kOutputRateMin || rate > kOutputRateMax) return false;
  g_rate = rate;
  return true;
}

int apu_output_rate() { return g_rate; }

void apu_resampler_reset() { g_rs = kFresh; }

void apu_resample_output(int16_t* out, uint32_t count) {
  Resampler& rs = g_rs;
  ApuAudioStats& st = g_apu_audio_stats;
  st.consume_calls++;
  if (!count) return;
  Apu* apu = g_snes.apu;
  if (!apu) {
    fill_fade_out(out, 0, count);
    return;
  }
  Sdsp* dsp = &apu->dsp;
  uint32_t available = readable(dsp);

  if (rs.priming) {
    if (available < kResampleTargetFill || rs.fade_out != 0) {
      fill_fade_out(out, 0, count);
      st.priming++;
      return;
    }
    rs.priming = false;
    rs.fade_in = true;
    rs.fade_in_k = 0;
    rs.smoothed = available;
  }

  rs.smoothed += (double(available) - rs.smoothed) * 0.05;
  double pull = 1.0 + (rs.smoothed - kResampleTargetFill) / kResampleTargetFill * 0.05;
  if (pull < 0.995) pull = 0.995;
  if (pull > 1.005) pull = 1.005;
  double step = pull * double(kApuSampleRate) / double(g_rate);

  // Frame i reads ring frames m and m + 1 with m = floor(i * step + fraction),
  // so the block needs floor((count - 1) * step + fraction) + 2 of them.
  uint32_t h = count;
  double need = std::floor(double(count - 1) * step + rs.fraction) + 2;
  if (double(available) < need) {
    double room = double(available) - 2.0 - rs.fraction;
    if (available < 2 || room <= 0) {
      h = 0;
    } else {
      double made = std::floor(room / step) + 1;
      h = made < double(count) ? uint32_t(made) : count;
    }
  }

  for (uint32_t i = 0; i < h; i++) {
    double pos = double(i) * step + rs.fraction;
    double whole = std::floor(pos);
    double t = pos - whole;
    uint32_t m = uint32_t(whole);
    SdspFrame a = sdsp_peek(dsp, m);
    SdspFrame b = sdsp_peek(dsp, m + 1);
    double l = a.l + (b.l - a.l) * t;
    double r = a.r + (b.r - a.r) * t;
    if (rs.fade_in) {
      double k = double(rs.fade_in_k) / kResampleFade;
      l *= k;
      r *= k;
      if (++rs.fade_in_k >= kResampleFade) rs.fade_in = false;
    }
    out[2 * i] = to_sample(l);
    out[2 * i + 1] = to_sample(r);
  }
  if (h) rs.last = {out[2 * (h - 1)], out[2 * (h - 1) + 1]};

  double end = double(h) * step + rs.fraction;
  double used = std::floor(end);
  rs.fraction = end - used;
  if (used > 0) {
    sdsp_consume(dsp, uint32_t(used));
    st.consumed += uint64_t(used);
    g_apu_last_consume_ms = apu_sync_now_ms();
  }

  if (h < count) {
    rs.fraction = 0;
    rs.fade_in = true;
    rs.fade_in_k = 0;
    rs.priming = true;
    rs.fade_out = kResampleFade;
    st.resample_underruns++;
    st.resample_shortfall += count - h;
    fill_fade_out(out, h, count);
  }
}
