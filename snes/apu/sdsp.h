#pragma once
// The S-DSP: eight BRR voices with Gaussian interpolation and ADSR/GAIN
// envelopes, the echo unit with its FIR filter, and the stereo output ring.
// Sample-step model: all of one output sample's work happens in one call.
#include <cstdint>

constexpr int kSdspVoices = 8;
constexpr int kSdspRegisters = 128;
constexpr int kSdspBrrBuffer = 19;     // 3 carried over + 16 of the current block
constexpr uint32_t kSdspRingFrames = 8192;
constexpr int kSdspFirTaps = 8;

enum : uint8_t {
  kEnvAttack = 0,
  kEnvDecay = 1,
  kEnvSustain = 2,
  kEnvRelease = 4,
};

struct SdspVoice {
  int8_t vol_l, vol_r;
  uint16_t pitch;    // 14 bits
  uint16_t counter;  // pitch counter: 4.12 position in the sample buffer
  uint8_t pmon;
  int16_t buffer[kSdspBrrBuffer];
  uint8_t srcn;
  uint16_t brr_addr;
  uint8_t brr_flags;  // header flags of the block in the buffer
  int16_t brr_p1, brr_p2;  // newest and older decoded sample
  uint8_t noise;
  uint16_t attack_period, decay_period, sustain_period, gain_period;
  uint16_t period_counter;
  uint8_t env_state;
  uint16_t sustain_boundary;
  uint8_t adsr_disabled;
  uint8_t gain_mode;
  uint8_t direct_gain;
  uint16_t direct_value;
  uint16_t envelope;  // 0..2047
  uint8_t kon_pending;
  uint8_t koff;
  int16_t output;  // sample x envelope >> 11
  uint8_t echo;
};

struct SdspShadow;

struct SdspFrame {
  int16_t l, r;
};

struct Sdsp {
  uint8_t regs[kSdspRegisters];
  SdspVoice voice[kSdspVoices];
  uint8_t* ram;  // the owning unit's 64 KiB audio RAM
  uint16_t dir;  // directory page x 256
  uint8_t kon_phase;
  uint8_t mute;
  uint8_t soft_reset;
  int8_t mvol_l, mvol_r;
  int16_t noise;  // 15-bit LFSR, sign-extended
  uint16_t noise_period, noise_counter;
  uint8_t echo_write;
  int8_t evol_l, evol_r;
  int8_t efb;
  uint16_t esa;            // echo start page x 256
  uint16_t echo_length;    // in 4-byte frames
  uint16_t echo_countdown;
  uint16_t echo_offset;
  uint8_t fir_index;
  int8_t fir[kSdspFirTaps];
  int16_t fir_hist_l[kSdspFirTaps], fir_hist_r[kSdspFirTaps];
  SdspFrame ring[kSdspRingFrames];
  uint32_t ring_write, ring_read;
  // Not part of the saved image.
  uint32_t dropped;     // frames refused because the ring was full
  SdspShadow* shadow;   // the optional shadow mixer, null unless armed
};

// Binds a record to its audio RAM, arms the shadow mixer when
// TALVOR_AUDIO_SHADOW asks for it, and resets. sdsp_create allocates one
// standalone (free with sdsp_destroy); sdsp_init sets up one in place and
// sdsp_shutdown releases what it holds.
Sdsp* sdsp_create(uint8_t* ram);
void sdsp_destroy(Sdsp* dsp);
void sdsp_init(Sdsp* dsp, uint8_t* ram);
void sdsp_shutdown(Sdsp* dsp);
void sdsp_reset(Sdsp* dsp);

uint8_t sdsp_read(const Sdsp* dsp, uint8_t reg);
void sdsp_write(Sdsp* dsp, uint8_t reg, uint8_t value);

void sdsp_produce_sample(Sdsp* dsp);

// Output ring consumer; callers hold the audio lock.
uint32_t sdsp_available(const Sdsp* dsp);
SdspFrame sdsp_peek(const Sdsp* dsp, uint32_t offset);
void sdsp_consume(Sdsp* dsp, uint32_t n);
uint32_t sdsp_write_counter(const Sdsp* dsp);
void sdsp_set_write_counter(Sdsp* dsp, uint32_t value);

// The counter-rate periods in samples (0 = never) and the Gaussian table.
extern const uint16_t kSdspRatePeriods[32];
extern const int16_t kSdspGauss[512];
