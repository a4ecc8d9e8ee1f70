// One S-DSP voice: BRR block decoding, pitch stepping with modulation,
// Gaussian interpolation, key on/off and the ADSR/GAIN envelope.
#include "snes/apu/sdsp.h"
#include "snes/apu/sdsp_internal.h"

namespace {

constexpr int kEnvMax = 2047;
constexpr int kAttackToDecay = 2016;

// Filters 1-3 predict from the two newest samples; p1 is the newer.
int brr_filter(int s, int filter, int p1, int p2) {
  switch (filter) {
    case 1:
      return s + p1 + (-p1 >> 4);
    case 2:
      return s + 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
    case 3:
      return s + 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
    default:
      return s;
  }
}

void decode_brr_block(Sdsp* dsp, SdspVoice& v, int n) {
  const uint8_t* ram = dsp->ram;
  for (int k = 0; k < 3; k++) v.buffer[k] = v.buffer[16 + k];
  if (v.brr_flags == 1 || v.brr_flags == 3) {
    v.brr_addr = sdsp_ram_word(ram, uint16_t(dsp->dir + v.srcn * 4 + 2));
    if (v.brr_flags == 1) {
      v.env_state = kEnvRelease;
      v.envelope = 0;
    }
    dsp->regs[0x7C] |= uint8_t(1 << n);
  }
  uint8_t header = ram[v.brr_addr];
  int range = header >> 4;
  int filter = (header >> 2) & 3;
  int p1 = v.brr_p1, p2 = v.brr_p2;
  for (int k = 0; k < 16; k++) {
    uint8_t byte = ram[uint16_t(v.brr_addr + 1 + k / 2)];
    int nibble = (k & 1) ? (byte & 15) : (byte >> 4);
    int s;
    if (range > 12)
      s = nibble < 8 ? 0 : -2048;  // out-of-range shifts keep only the sign
    else
      s = ((nibble ^ 8) - 8) * (1 << range) >> 1;
    s = sdsp_clamp16(brr_filter(s, filter, p1, p2));
    s = int16_t(uint16_t(s << 1)) >> 1;  // 15 significant bits
    v.buffer[3 + k] = int16_t(s);
    p2 = p1;
    p1 = s;
  }
  v.brr_p1 = int16_t(p1);
  v.brr_p2 = int16_t(p2);
  v.brr_addr = uint16_t(v.brr_addr + 9);
  v.brr_flags = header & 3;
}

int interpolate(const SdspVoice& v) {
  int i = (v.counter >> 4) & 0xFF;
  const int16_t* b = v.buffer + (v.counter >> 12);
  const int16_t* g = kSdspGauss;
  int out = (b[0] * g[255 - i]) >> 10;
  out += (b[1] * g[511 - i]) >> 10;
  out += (b[2] * g[256 + i]) >> 10;
  out = int16_t(uint16_t(out));  // the first three terms wrap, the last one clamps
  out += (b[3] * g[i]) >> 10;
  return sdsp_clamp16(out) >> 1;
}

inline int exponential_step(int env) { return env - (((env - 1) >> 8) + 1); }

void run_envelope(SdspVoice& v) {
  if (v.env_state == kEnvRelease) {
    v.envelope = uint16_t(v.envelope > 8 ? v.envelope - 8 : 0);
    return;
  }
  if (v.adsr_disabled && v.direct_gain) {
    v.envelope = v.direct_value;
    return;
  }
  uint16_t period;
  if (v.adsr_disabled)
    period = v.gain_period;
  else if (v.env_state == kEnvAttack)
    period = v.attack_period;
  else if (v.env_state == kEnvDecay)
    period = v.decay_period;
  else
    period = v.sustain_period;
  v.period_counter++;
  if (period == 0 || v.period_counter < period) return;
  v.period_counter = 0;

  int env = v.envelope;
  if (v.adsr_disabled) {
    switch (v.gain_mode) {
      case 0:
        env -= 32;
        break;
      case 1:
        env = exponential_step(env);
        break;
      case 2:
        env += 32;
        break;
      default:  // bent line: fast up to 3/4, then slow
        env += env < 1536 ? 32 : 8;
        break;
    }
  } else if (v.env_state == kEnvAttack) {
    env += v.attack_period == 1 ? 1024 : 32;
  } else {
    env = exponential_step(env);
  }
  env = env < 0 ? 0 : env > kEnvMax ? kEnvMax : env;
  v.envelope = uint16_t(env);

  if (v.env_state == kEnvAttack) {
    if (env >= kAttackToDecay) v.env_state = kEnvDecay;
  } else if (v.env_state == kEnvDecay) {
    if (env < v.sustain_boundary) v.env_state = kEnvSustain;
  }
}

}  // namespace

void sdsp_voice_step(Sdsp* dsp, int n) {
  SdspVoice& v = dsp->voice[n];

  uint32_t step = v.pitch;
  if (n > 0 && v.pmon) {
    uint32_t modulated = uint32_t(((dsp->voice[n - 1].output >> 4) + 1024) * int(v.pitch)) >> 10;
    step = modulated < 0x3FFF ? modulated : 0x3FFF;
  }
  uint32_t next = v.counter + step;
  if (next > 0xFFFF) decode_brr_block(dsp, v, n);
  v.counter = uint16_t(next);

  // A voice whose envelope ends this sample at 0 puts out 0 whatever the
  // sample is (released voices sit there most of the time): skip the
  // interpolation. Key on, key off and soft reset are weighed as below.
  const bool kon_fires = dsp->kon_phase && !v.koff && v.kon_pending;
  if (v.env_state == kEnvRelease && v.envelope == 0 && !kon_fires) {
    // Released and already silent, where idle voices spend their time: the
    // envelope stays at 0, so the output and both readouts are 0 whatever
    // the sample, key off and soft reset would do.
    v.output = 0;
    dsp->regs[n << 4 | 0x8] = 0;
    dsp->regs[n << 4 | 0x9] = 0;
    return;
  }
  const bool releasing = dsp->soft_reset || (!kon_fires && (v.env_state == kEnvRelease || (dsp->kon_phase && v.koff)));
  const bool silent = releasing && (dsp->soft_reset || v.envelope <= 8);
  int sample = v.noise ? dsp->noise : silent ? 0 : interpolate(v);

  // Key on and key off are looked at on every other sample only.
  if (dsp->kon_phase) {
    if (v.koff) {
      v.env_state = kEnvRelease;
    } else if (v.kon_pending) {
      v.kon_pending = 0;
      v.brr_addr = sdsp_ram_word(dsp->ram, uint16_t(dsp->dir + v.srcn * 4));
      for (int16_t& s : v.buffer) s = 0;
      v.brr_flags = 0;
      v.envelope = 0;
      v.env_state = kEnvAttack;
    }
  }
  if (dsp->soft_reset) {
    v.env_state = kEnvRelease;
    v.envelope = 0;
  }
  run_envelope(v);

  int scaled = sample * v.envelope;
  v.output = int16_t(scaled >> 11);
  dsp->regs[n << 4 | 0x8] = uint8_t(v.envelope >> 4);
  dsp->regs[n << 4 | 0x9] = uint8_t(scaled >> 18);
}
