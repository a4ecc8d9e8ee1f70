// One S-DSP output sample: voices, dry mix, echo with its FIR filter, noise
// clock and the output ring.
#include "snes/apu/sdsp.h"
#include "snes/apu/sdsp_internal.h"
#include "snes/apu/sdsp_shadow.h"

namespace {

// Seven older taps wrap at 16 bits; the newest one clamps.
int fir_filter(const Sdsp* dsp, const int16_t* hist) {
  int sum = 0;
  for (int k = 0; k < kSdspFirTaps - 1; k++)
    sum += (hist[(dsp->fir_index + 1 + k) & 7] * dsp->fir[k]) >> 6;
  sum = int16_t(uint16_t(sum));
  sum += (hist[dsp->fir_index] * dsp->fir[7]) >> 6;
  return sdsp_clamp16(sum) & ~1;
}

void store_ram_word(uint8_t* ram, uint16_t addr, int value) {
  ram[addr] = uint8_t(value);
  ram[uint16_t(addr + 1)] = uint8_t(value >> 8);
}

void echo_step(Sdsp* dsp, int& l, int& r) {
  uint8_t* ram = dsp->ram;
  uint16_t addr = uint16_t(dsp->esa + dsp->echo_offset * 4);
  dsp->fir_hist_l[dsp->fir_index] = int16_t(sdsp_ram_word(ram, addr)) >> 1;
  dsp->fir_hist_r[dsp->fir_index] = int16_t(sdsp_ram_word(ram, uint16_t(addr + 2))) >> 1;
  // With both echo volumes and the feedback (or the echo writes) off, the
  // filter's output reaches nothing: adding 0 to a clamped sum keeps it.
  const bool heard = dsp->evol_l || dsp->evol_r || (dsp->echo_write && dsp->efb);
  if (heard) {
    int fir_l = fir_filter(dsp, dsp->fir_hist_l);
    int fir_r = fir_filter(dsp, dsp->fir_hist_r);
    l = sdsp_clamp16(l + ((fir_l * dsp->evol_l) >> 7));
    r = sdsp_clamp16(r + ((fir_r * dsp->evol_r) >> 7));
    if (dsp->echo_write) {
      int in_l = 0, in_r = 0;
      for (const SdspVoice& v : dsp->voice) {
        if (!v.echo) continue;
        in_l = sdsp_clamp16(in_l + ((v.output * v.vol_l) >> 6));
        in_r = sdsp_clamp16(in_r + ((v.output * v.vol_r) >> 6));
      }
      in_l = sdsp_clamp16(in_l + ((fir_l * dsp->efb) >> 7));
      in_r = sdsp_clamp16(in_r + ((fir_r * dsp->efb) >> 7));
      store_ram_word(ram, addr, in_l & ~1);
      store_ram_word(ram, uint16_t(addr + 2), in_r & ~1);
    }
  } else if (dsp->echo_write) {
    // No feedback: what goes into the buffer is the echo-enabled voices alone.
    int in_l = 0, in_r = 0;
    for (const SdspVoice& v : dsp->voice) {
      if (!v.echo) continue;
      in_l = sdsp_clamp16(in_l + ((v.output * v.vol_l) >> 6));
      in_r = sdsp_clamp16(in_r + ((v.output * v.vol_r) >> 6));
    }
    store_ram_word(ram, addr, in_l & ~1);
    store_ram_word(ram, uint16_t(addr + 2), in_r & ~1);
  }

  dsp->echo_offset++;
  dsp->fir_index = (dsp->fir_index + 1) & 7;
  if (--dsp->echo_countdown == 0) {
    // A new EDL value takes effect only here, at the end of a pass.
    dsp->echo_countdown = dsp->echo_length;
    dsp->echo_offset = 0;
  }
}

void clock_noise(Sdsp* dsp) {
  if (!dsp->noise_period) return;
  if (++dsp->noise_counter < dsp->noise_period) return;
  dsp->noise_counter = 0;
  uint32_t lfsr = uint32_t(dsp->noise) & 0x7FFF;
  lfsr = (lfsr >> 1) | (((lfsr ^ (lfsr >> 1)) & 1) << 14);
  dsp->noise = int16_t(uint16_t(lfsr << 1)) >> 1;
}

}  // namespace

void sdsp_produce_sample(Sdsp* dsp) {
  for (int n = 0; n < kSdspVoices; n++) {
    SdspVoice& v = dsp->voice[n];
    // A released, silent voice that does not move (pitch 0, so modulation
    // cannot move it either) and is not keyed on: only its readouts are
    // written, as the voice step would.
    if (v.pitch == 0 && v.env_state == kEnvRelease && v.envelope == 0 && !v.kon_pending) {
      v.output = 0;
      dsp->regs[n << 4 | 0x8] = 0;
      dsp->regs[n << 4 | 0x9] = 0;
      continue;
    }
    sdsp_voice_step(dsp, n);
  }

  int l = 0, r = 0;
  for (const SdspVoice& v : dsp->voice) {
    if (!v.output) continue;  // adds nothing to a sum already in range
    l = sdsp_clamp16(l + ((v.output * v.vol_l) >> 6));
    r = sdsp_clamp16(r + ((v.output * v.vol_r) >> 6));
  }
  l = sdsp_clamp16((l * dsp->mvol_l) >> 7);
  r = sdsp_clamp16((r * dsp->mvol_r) >> 7);
  if (dsp->shadow) [[unlikely]] sdsp_shadow_mix(dsp, dsp->shadow, l, r);

  echo_step(dsp, l, r);
  if (dsp->mute) l = r = 0;
  clock_noise(dsp);

  if (sdsp_available(dsp) < kSdspRingFrames) {
    dsp->ring[dsp->ring_write & (kSdspRingFrames - 1)] = {int16_t(l), int16_t(r)};
    dsp->ring_write++;
  } else {
    dsp->dropped++;
  }
  dsp->kon_phase ^= 1;
}
