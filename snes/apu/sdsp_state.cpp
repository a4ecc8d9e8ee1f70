// The S-DSP's save-state image (33,664 bytes, little-endian):
//   offset      width  content
//   0           128    register file
//   128 + 86v   86     voice v (0-7), below
//   816         2      directory page x 256
//   818         1      key-on phase
//   819         1      mute
//   820         1      soft reset
//   821         2      master volume L, R
//   823         1      zero
//   824         2      noise value
//   826         2      noise period
//   828         2      noise counter
//   830         1      echo write enable
//   831         2      echo volume L, R
//   833         1      echo feedback
//   834         2      echo start page x 256
//   836         2      echo length in frames
//   838         2      echo countdown
//   840         2      echo frame offset
//   842         1      FIR history index
//   843         8      FIR coefficients 0-7
//   851         1      zero
//   852         16     FIR history L
//   868         16     FIR history R
//   884         32768  output ring, 8192 frames of left then right
//   33652       4      ring write counter
//   33656       4      ring read counter
//   33660       4      zero
// Voice (86 bytes): 0 pitch 2; 2 counter 2; 4 pmon 1; 5 zero; 6 buffer 19x2;
// 44 srcn 1; 45 zero; 46 brr_addr 2; 48 brr_flags 1; 49 zero; 50 brr_p1 2;
// 52 brr_p2 2; 54 noise 1; 55 zero; 56 attack, decay, sustain, gain periods
// 4x2; 64 period_counter 2; 66 env_state 1; 67 zero; 68 sustain_boundary 2;
// 70 adsr_disabled 1; 71 gain_mode 1; 72 direct_gain 1; 73 zero;
// 74 direct_value 2; 76 envelope 2; 78 kon_pending 1; 79 koff 1; 80 output 2;
// 82 vol_l 1; 83 vol_r 1; 84 echo 1; 85 zero.
#include "snes/apu/apu_state.h"
#include "snes/apu/sdsp.h"
#include "snes/state_stream.h"

namespace {

constexpr size_t kHead = 884;
constexpr size_t kVoice = 86;
constexpr size_t kRingBytes = kSdspRingFrames * sizeof(SdspFrame);
constexpr size_t kTail = 12;
static_assert(kHead + kRingBytes + kTail == kSdspImageSize, "S-DSP image is 33,664 bytes");
static_assert(128 + kSdspVoices * kVoice == 816, "voice blocks end at 816");
// A field added to these records needs a place in the image above.
static_assert(sizeof(SdspVoice) == 86, "S-DSP voice record changed");
static_assert(sizeof(SdspFrame) == 4, "ring frame is left then right, 16-bit each");

void pack_voice(const SdspVoice& v, uint8_t* b) {
  state_put16(b + 0, v.pitch);
  state_put16(b + 2, v.counter);
  b[4] = v.pmon;
  memcpy(b + 6, v.buffer, sizeof v.buffer);
  b[44] = v.srcn;
  state_put16(b + 46, v.brr_addr);
  b[48] = v.brr_flags;
  state_put16(b + 50, uint16_t(v.brr_p1));
  state_put16(b + 52, uint16_t(v.brr_p2));
  b[54] = v.noise;
  state_put16(b + 56, v.attack_period);
  state_put16(b + 58, v.decay_period);
  state_put16(b + 60, v.sustain_period);
  state_put16(b + 62, v.gain_period);
  state_put16(b + 64, v.period_counter);
  b[66] = v.env_state;
  state_put16(b + 68, v.sustain_boundary);
  b[70] = v.adsr_disabled;
  b[71] = v.gain_mode;
  b[72] = v.direct_gain;
  state_put16(b + 74, v.direct_value);
  state_put16(b + 76, v.envelope);
  b[78] = v.kon_pending;
  b[79] = v.koff;
  state_put16(b + 80, uint16_t(v.output));
  b[82] = uint8_t(v.vol_l);
  b[83] = uint8_t(v.vol_r);
  b[84] = v.echo;
}

void unpack_voice(SdspVoice& v, const uint8_t* b) {
  v.pitch = state_get16(b + 0);
  v.counter = state_get16(b + 2);
  v.pmon = b[4];
  memcpy(v.buffer, b + 6, sizeof v.buffer);
  v.srcn = b[44];
  v.brr_addr = state_get16(b + 46);
  v.brr_flags = b[48];
  v.brr_p1 = int16_t(state_get16(b + 50));
  v.brr_p2 = int16_t(state_get16(b + 52));
  v.noise = b[54];
  v.attack_period = state_get16(b + 56);
  v.decay_period = state_get16(b + 58);
  v.sustain_period = state_get16(b + 60);
  v.gain_period = state_get16(b + 62);
  v.period_counter = state_get16(b + 64);
  v.env_state = b[66];
  v.sustain_boundary = state_get16(b + 68);
  v.adsr_disabled = b[70];
  v.gain_mode = b[71];
  v.direct_gain = b[72];
  v.direct_value = state_get16(b + 74);
  v.envelope = state_get16(b + 76);
  v.kon_pending = b[78];
  v.koff = b[79];
  v.output = int16_t(state_get16(b + 80));
  v.vol_l = int8_t(b[82]);
  v.vol_r = int8_t(b[83]);
  v.echo = b[84];
}

void pack_head(const Sdsp* d, uint8_t* b) {
  memset(b, 0, kHead);
  memcpy(b, d->regs, kSdspRegisters);
  for (int v = 0; v < kSdspVoices; v++) pack_voice(d->voice[v], b + 128 + kVoice * v);
  state_put16(b + 816, d->dir);
  b[818] = d->kon_phase;
  b[819] = d->mute;
  b[820] = d->soft_reset;
  b[821] = uint8_t(d->mvol_l);
  b[822] = uint8_t(d->mvol_r);
  state_put16(b + 824, uint16_t(d->noise));
  state_put16(b + 826, d->noise_period);
  state_put16(b + 828, d->noise_counter);
  b[830] = d->echo_write;
  b[831] = uint8_t(d->evol_l);
  b[832] = uint8_t(d->evol_r);
  b[833] = uint8_t(d->efb);
  state_put16(b + 834, d->esa);
  state_put16(b + 836, d->echo_length);
  state_put16(b + 838, d->echo_countdown);
  state_put16(b + 840, d->echo_offset);
  b[842] = d->fir_index;
  memcpy(b + 843, d->fir, kSdspFirTaps);
  memcpy(b + 852, d->fir_hist_l, sizeof d->fir_hist_l);
  memcpy(b + 868, d->fir_hist_r, sizeof d->fir_hist_r);
}

void unpack_head(Sdsp* d, const uint8_t* b) {
  memcpy(d->regs, b, kSdspRegisters);
  for (int v = 0; v < kSdspVoices; v++) unpack_voice(d->voice[v], b + 128 + kVoice * v);
  d->dir = state_get16(b + 816);
  d->kon_phase = b[818];
  d->mute = b[819];
  d->soft_reset = b[820];
  d->mvol_l = int8_t(b[821]);
  d->mvol_r = int8_t(b[822]);
  d->noise = int16_t(state_get16(b + 824));
  d->noise_period = state_get16(b + 826);
  d->noise_counter = state_get16(b + 828);
  d->echo_write = b[830];
  d->evol_l = int8_t(b[831]);
  d->evol_r = int8_t(b[832]);
  d->efb = int8_t(b[833]);
  d->esa = state_get16(b + 834);
  d->echo_length = state_get16(b + 836);
  d->echo_countdown = state_get16(b + 838);
  d->echo_offset = state_get16(b + 840);
  d->fir_index = b[842];
  memcpy(d->fir, b + 843, kSdspFirTaps);
  memcpy(d->fir_hist_l, b + 852, sizeof d->fir_hist_l);
  memcpy(d->fir_hist_r, b + 868, sizeof d->fir_hist_r);
}

}  // namespace

void sdsp_state(Sdsp* dsp, StateStream* s) {
  uint8_t head[kHead];
  if (state_writing(s)) pack_head(dsp, head);
  s->transfer(s, head, kHead);
  if (state_applies(s)) unpack_head(dsp, head);

  s->transfer(s, dsp->ring, kRingBytes);

  uint8_t tail[kTail] = {};
  if (state_writing(s)) {
    state_put32(tail, dsp->ring_write);
    state_put32(tail + 4, dsp->ring_read);
  }
  s->transfer(s, tail, kTail);
  if (state_applies(s)) {
    dsp->ring_write = state_get32(tail);
    dsp->ring_read = state_get32(tail + 4);
    // A damaged image must not claim more queued frames than the ring holds.
    if (dsp->ring_write - dsp->ring_read > kSdspRingFrames) dsp->ring_read = dsp->ring_write - kSdspRingFrames;
  }
}
