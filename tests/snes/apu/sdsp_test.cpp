// The S-DSP against values worked out from its published behaviour: BRR
// decoding, interpolation, envelopes, noise, echo FIR, key timing, the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/apu/sdsp.h"

namespace {

// Page that holds the sample directory; DIR is written as kDir >> 8, so it must stay page-aligned,
// and source() fills 4-byte entries at kDir + srcn * 4.
constexpr uint16_t kDir = 0x0100;

// An S-DSP on its own RAM, directory at $0100, every voice silent in
// release with ADSR off and direct gain 0, then out of soft reset.
struct Dsp {
  // ram is declared before dsp, and members are initialised in declaration order, so ram.data()
  // already points at the 64 KiB buffer when sdsp_create receives it.
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  Sdsp* dsp = sdsp_create(ram.data());

  Dsp() {
    // ADSR1, ADSR2 and GAIN of every voice are cleared before the two reset samples, so each test
    // starts from voices that have no curve of their own.
    for (int v = 0; v < kSdspVoices; v++)
      for (uint8_t reg : {0x05, 0x06, 0x07}) w(uint8_t(v << 4 | reg), 0);
    run(2);  // soft reset from power-on: release, envelope 0
    // Drops the frames made during the reset, so a test's own frames start at peek index 0;
    // FirImpulseResponse relies on this when it expects exactly 9 frames after run(9).
    sdsp_consume(dsp, sdsp_available(dsp));
    w(0x6C, 0x20);  // no soft reset, no mute, echo writes off, noise still
    // DIR takes the page number, here $01.
    w(0x5D, kDir >> 8);
  }
  ~Dsp() { sdsp_destroy(dsp); }

  void w(uint8_t reg, uint8_t value) { sdsp_write(dsp, reg, value); }
  void run(int samples) {
    for (int k = 0; k < samples; k++) sdsp_produce_sample(dsp);
  }
  // Returns a reference into the DSP's own voice state, so tests can read it and also poke counter
  // or buffer between samples.
  SdspVoice& voice(int n) { return dsp->voice[n]; }
  // Writes one directory entry: start address then loop address, each low byte first.
  void source(int srcn, uint16_t start, uint16_t loop) {
    uint16_t at = uint16_t(kDir + srcn * 4);
    ram[at] = uint8_t(start);
    ram[at + 1] = uint8_t(start >> 8);
    ram[at + 2] = uint8_t(loop);
    ram[at + 3] = uint8_t(loop >> 8);
  }
  void block(uint16_t at, uint8_t header, const uint8_t (&data)[8]) {
    ram[at] = header;
    std::memcpy(&ram[at + 1], data, 8);
  }
  // Writes KON so that the next sample is the one that acts on it.
  void key_on(uint8_t mask) {
    // KON is acted on only by a sample that begins with kon_phase set. When it is clear, one
    // sample is spent first, and that sample also puts a frame into the ring.
    if (!dsp->kon_phase) run(1);
    w(0x4C, mask);
  }
};

// The prefix block 0xC0 ends with nibbles 1 and 2, which at shift 12 leave a history of 2048 then
// 4096. Filter 1 on zero input then gives 4096 - (4096 >> 4) = 3840 as its first sample. With
// shift 0 a nibble is halved away: 1 gives 0, 2 gives 1 and 8 (that is -8) gives -4.
TEST(SdspBrr, DecodesEachFilterAndShift) {
  struct Case {
    const char* what;
    uint8_t prefix_header;  // the block before sets the filter history
    uint8_t prefix[8];
    uint8_t header;
    uint8_t data[8];
    int16_t want[16];
  };
  const Case cases[] = {
      {"filter 0, shift 0", 0x00, {0, 0, 0, 0, 0, 0, 0, 0}, 0x00,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0, 0, 1, 1, 2, 2, 3, 3, -4, -4, -3, -3, -2, -2, -1, -1}},
      {"filter 0, shift 11", 0x00, {0, 0, 0, 0, 0, 0, 0, 0}, 0xB0,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0, 1024, 2048, 3072, 4096, 5120, 6144, 7168, -8192, -7168, -6144, -5120, -4096, -3072, -2048, -1024}},
      {"filter 0, shift 12", 0x00, {0, 0, 0, 0, 0, 0, 0, 0}, 0xC0,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0, 2048, 4096, 6144, 8192, 10240, 12288, 14336, -16384, -14336, -12288, -10240, -8192, -6144, -4096,
        -2048}},
      {"shift 13 keeps only the sign", 0x00, {0, 0, 0, 0, 0, 0, 0, 0}, 0xD0,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0, 0, 0, 0, 0, 0, 0, 0, -2048, -2048, -2048, -2048, -2048, -2048, -2048, -2048}},
      {"shift 15 keeps only the sign", 0x00, {0, 0, 0, 0, 0, 0, 0, 0}, 0xF0,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0, 0, 0, 0, 0, 0, 0, 0, -2048, -2048, -2048, -2048, -2048, -2048, -2048, -2048}},
      {"filter 1 decays toward 0", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x04, {0, 0, 0, 0, 0, 0, 0, 0},
       {3840, 3600, 3375, 3164, 2966, 2780, 2606, 2443, 2290, 2146, 2011, 1885, 1767, 1656, 1552, 1455}},
      {"filter 2 rings", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x08, {0, 0, 0, 0, 0, 0, 0, 0},
       {5888, 7384, 8555, 9384, 9867, 10010, 9830, 9353, 8613, 7649, 6505, 5229, 3868, 2470, 1081, -256}},
      {"filter 3 rings", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x0C, {0, 0, 0, 0, 0, 0, 0, 0},
       {5696, 6907, 7783, 8373, 8721, 8866, 8845, 8689, 8426, 8080, 7671, 7218, 6736, 6238, 5735, 5236}},
      {"filter 1 with input", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x94,
       {0x17, 0x71, 0x8F, 0xF8, 0x35, 0x53, 0x9C, 0xC9},
       {4096, 5632, 7072, 6886, 4407, 3875, 3376, 1117, 1815, 2981, 4074, 4587, 2508, 1327, 220, -1586}},
      {"filter 2 with input, clamped extremes become 0", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x98,
       {0x17, 0x71, 0x8F, 0xF8, 0x35, 0x53, 0x9C, 0xC9},
       {6144, 9664, 14454, -14020, 0, 12887, -8459, 2513, 13488, -8133, 5899, -13132, 412, 12072, -11167, 0}},
      {"filter 3 with input", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x12}, 0x9C,
       {0x17, 0x71, 0x8F, 0xF8, 0x35, 0x53, 0x9C, 0xC9},
       {5952, 9159, 13413, -15853, 0, 12624, -10341, 1881, 12549, -10469, 5039, -14440, 934, 12386, -12295, 0}},
      {"filter 2 keeps 15 bits", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x77}, 0xC8, {0x77, 0x77, 0, 0, 0, 0, 0, 0},
       {-4544, -7766, 3792, -3924, -11036, 15408, -1, -14447, 5228, -9259, 10216, -4614, 14394, -1005, -15411,
        4332}},
      {"filter 3 clamps high to -1", 0xC0, {0, 0, 0, 0, 0, 0, 0, 0x87}, 0xCC,
       {0x77, 0x77, 0x88, 0x88, 0, 0, 0, 0},
       {-1, 2686, -13606, -12296, 5343, 3206, -14966, 0, 12159, -10920, 3266, 14740, -8937, 4732, 15763, -8289}},
  };
  for (const Case& c : cases) {
    Dsp d;
    d.source(0, 0x0200, 0x0200);
    d.block(0x0200, c.prefix_header, c.prefix);
    d.block(0x0209, c.header, c.data);
    d.key_on(0x01);
    // The key-on sample runs at pitch 0, and only afterwards is the pitch raised.
    d.run(1);
    d.w(0x02, 0xFF);  // pitch $3FFF: a block every four samples
    d.w(0x03, 0x3F);
    int guard = 0;
    while (d.voice(0).brr_addr != 0x0212 && guard++ < 64) d.run(1);
    ASSERT_EQ(d.voice(0).brr_addr, 0x0212) << c.what;
    // The second block's 16 decoded samples are read from buffer[3] onward.
    for (int k = 0; k < 16; k++) EXPECT_EQ(d.voice(0).buffer[3 + k], c.want[k]) << c.what << ", sample " << k;
  }
}

// Header bit 0 is the end flag and bit 1 the loop flag. In every case the address first moves from
// $0200 to $0209 with ENDX still clear. The end flag shows only after the next 16 samples, when
// the address reads $0309 instead of $0212.
TEST(SdspBrr, EndAndLoopFlags) {
  struct Case {
    uint8_t flags;
    bool want_endx;
    bool want_silenced;
    uint16_t want_next;  // read address after the following block
  };
  const Case cases[] = {
      {0, false, false, 0x0212},
      {2, false, false, 0x0212},  // loop without end just goes on
      {1, true, true, 0x0309},    // end: jump to the loop point and release
      {3, true, false, 0x0309},   // end and loop: jump, keep playing
  };
  for (const Case& c : cases) {
    Dsp d;
    d.source(0, 0x0200, 0x0300);
    d.block(0x0200, uint8_t(0xC0 | c.flags), {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    d.block(0x0209, 0xC0, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22});
    d.block(0x0300, 0xC0, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33});
    d.w(0x07, 0x7F);  // direct gain 2032 with ADSR off
    // At pitch $1000 the counter gains $10000 every 16 samples, so run(16) below covers exactly
    // one block.
    d.w(0x03, 0x10);  // pitch $1000: one block per 16 samples
    d.key_on(0x01);
    d.run(1);
    int guard = 0;
    while (d.voice(0).brr_addr == 0x0200 && guard++ < 64) d.run(1);
    ASSERT_EQ(d.voice(0).brr_addr, 0x0209);
    EXPECT_EQ(d.dsp->regs[0x7C], 0);
    d.run(16);
    EXPECT_EQ(d.voice(0).brr_addr, c.want_next) << int(c.flags);
    EXPECT_EQ((d.dsp->regs[0x7C] & 1) != 0, c.want_endx) << int(c.flags);
    EXPECT_EQ(d.voice(0).envelope == 0, c.want_silenced) << int(c.flags);
    EXPECT_EQ(d.voice(0).env_state == kEnvRelease, c.want_silenced) << int(c.flags);
    d.w(0x7C, 0x5A);
    EXPECT_EQ(sdsp_read(d.dsp, 0x7C), 0) << "any write clears ENDX";
  }
}

// Counter bits 12-15 pick the buffer offset p and bits 4-11 the fraction, so $0FF0 is fraction 255
// and $2000 is p = 2.
TEST(SdspInterpolation, GaussianOverFourSamples) {
  struct Case {
    const char* what;
    uint16_t counter;
    int16_t samples[4];  // buffer entries p .. p+3
    int want_sample;
  };
  const Case cases[] = {
      {"fraction 0 centres on the second sample", 0x0000, {1000, 2000, 3000, 4000}, 2002},
      {"fraction 255 reaches toward the third", 0x0FF0, {1000, 2000, 3000, 4000}, 2999},
      {"buffer offset p = 2", 0x2000, {1000, 2000, 3000, 4000}, 2002},
      {"the first three terms wrap at 16 bits", 0x0000, {16383, 16383, 16383, 16383}, -16378},
      {"the fourth term clamps", 0x0FF0, {16383, 16383, 16383, 16383}, 16383},
  };
  for (const Case& c : cases) {
    Dsp d;
    d.w(0x07, 0x7F);
    d.key_on(0x01);
    d.run(1);
    SdspVoice& v = d.voice(0);
    int p = c.counter >> 12;
    for (int k = 0; k < 4; k++) v.buffer[p + k] = c.samples[k];
    v.counter = c.counter;  // pitch 0: no step, no decode
    d.run(1);
    // The interpolated sample is scaled by the envelope 2032 from direct gain $7F; for example
    // 2002 * 2032 >> 11 = 1986.
    EXPECT_EQ(v.output, c.want_sample * 2032 >> 11) << c.what;
  }
}

// ADSR1 bit 7 enables ADSR, its low nibble is the attack rate and bits 4-6 the decay rate; ADSR2
// bits 5-7 are the sustain level and bits 0-4 the sustain rate. Attack rate 10 climbs 32 per step
// and hands over to decay at 2016 (63 steps) without reaching 2047. With sustain level 3 the
// boundary is (3 + 1) * 256 = 1024: the exponential step 1025 - ((1025 - 1) >> 8) - 1 = 1020
// crosses it.
TEST(SdspEnvelope, AdsrCurves) {
  struct Case {
    const char* what;
    uint8_t adsr1, adsr2;
    int samples;  // counting the key-on sample
    int want_env;
    uint8_t want_state;
  };
  const Case cases[] = {
      {"attack 15 adds 1024", 0x8F, 0x00, 1, 1024, kEnvAttack},
      {"attack 15 reaches decay", 0x8F, 0x00, 2, 2047, kEnvDecay},
      {"attack 0 waits 2048 samples", 0x80, 0x00, 2047, 0, kEnvAttack},
      {"attack 0 first step", 0x80, 0x00, 2048, 32, kEnvAttack},
      {"attack 10 one step short", 0x8A, 0x00, 1259, 1984, kEnvAttack},
      {"attack 10 at 2016 turns to decay", 0x8A, 0x00, 1260, 2016, kEnvDecay},
      {"decay 7 to sustain level 3, last decay step", 0xFF, 0x60, 327, 1025, kEnvDecay},
      {"decay 7 crosses the sustain boundary", 0xFF, 0x60, 328, 1020, kEnvSustain},
      {"sustain level 7 starts at once", 0xFF, 0xE0, 4, 2039, kEnvSustain},
      {"sustain rate 31 steps every sample", 0xFF, 0xFF, 5, 2031, kEnvSustain},
      {"sustain rate 0 never moves", 0xFF, 0xE0, 400, 2039, kEnvSustain},
  };
  for (const Case& c : cases) {
    Dsp d;
    d.w(0x05, c.adsr1);
    d.w(0x06, c.adsr2);
    d.key_on(0x01);
    d.run(c.samples);
    EXPECT_EQ(d.voice(0).envelope, c.want_env) << c.what;
    EXPECT_EQ(d.voice(0).env_state, c.want_state) << c.what;
    // ENVX is the envelope shifted right by 4, so 2047 reads as 127.
    EXPECT_EQ(sdsp_read(d.dsp, 0x08), c.want_env >> 4) << c.what << " (ENVX)";
  }
}

TEST(SdspEnvelope, GainModes) {
  struct Case {
    const char* what;
    uint8_t direct;  // GAIN value for the key-on sample (direct mode)
    uint8_t gain;    // then this GAIN
    int samples;
    int want_env;
  };
  // Direct mode gives its low 7 bits times 16, so $40 is 1024 and $7F is 2032. Exponential down
  // takes ((env - 1) >> 8) + 1 per step: 1024, 1020, 1016, 1012, 1008, 1004. Bent line adds 32 up
  // to 1536 after 48 samples, then 8 per sample: 1536 + 63 * 8 = 2040 at 111, and 2047 once 2048
  // is clamped. Rate 28 steps every 4 samples, so 8 samples give 2 * 32 = 64.
  const Case cases[] = {
      {"direct", 0x40, 0x40, 0, 1024},
      {"linear down, rate 31", 0x7F, 0x9F, 10, 2032 - 320},
      {"linear down stops at 0", 0x7F, 0x9F, 64, 0},
      {"exponential down", 0x40, 0xBF, 5, 1004},
      {"linear up", 0x00, 0xDF, 10, 320},
      {"linear up stops at 2047", 0x00, 0xDF, 64, 2047},
      {"linear up, rate 28 every 4 samples", 0x00, 0xDC, 8, 64},
      {"bent line fast part", 0x00, 0xFF, 48, 1536},
      {"bent line slow part", 0x00, 0xFF, 49, 1544},
      {"bent line top", 0x00, 0xFF, 111, 2040},
      {"bent line stops at 2047", 0x00, 0xFF, 112, 2047},
  };
  for (const Case& c : cases) {
    Dsp d;
    d.w(0x07, c.direct);  // ADSR1 bit 7 is clear: GAIN rules
    d.key_on(0x01);
    d.run(1);
    EXPECT_EQ(d.voice(0).envelope, (c.direct & 0x7F) * 16) << c.what;
    d.w(0x07, c.gain);
    d.run(c.samples);
    EXPECT_EQ(d.voice(0).envelope, c.want_env) << c.what;
  }
}

TEST(SdspKeys, KeyOnAndKeyOffActOnEveryOtherSample) {
  struct Case {
    uint8_t phase_when_written;
    int samples;
    int want_env;
  };
  // KON written while kon_phase is 1 acts on the very next sample, where attack 15 adds 1024.
  // Written while it is 0, the next sample leaves the voice silent, and the sample after that keys
  // it on.
  const Case cases[] = {{1, 1, 1024}, {0, 1, 0}, {0, 2, 1024}};
  for (const Case& c : cases) {
    Dsp d;
    d.w(0x05, 0x8F);
    if (d.dsp->kon_phase != c.phase_when_written) d.run(1);
    d.w(0x4C, 0x01);
    EXPECT_EQ(sdsp_read(d.dsp, 0x4C), 0) << "KON reads 0";
    d.run(c.samples);
    EXPECT_EQ(d.voice(0).envelope, c.want_env) << int(c.phase_when_written) << "/" << c.samples;
  }

  Dsp d;
  d.w(0x05, 0x8F);
  d.key_on(0x01);
  d.run(2);  // 1024, 2047
  d.w(0x5C, 0x01);
  d.run(1);  // key-off sample: release begins at once
  EXPECT_EQ(d.voice(0).env_state, kEnvRelease);
  // Release takes 8 per sample and starts on the key-off sample itself.
  EXPECT_EQ(d.voice(0).envelope, 2047 - 8);
  d.run(100);
  // 101 release samples give 2047 - 808 = 1239.
  EXPECT_EQ(d.voice(0).envelope, 2047 - 8 * 101);
  d.run(200);
  // The 1239 that remain last about 155 samples, so after 200 more the envelope has stopped at 0
  // and does not go negative.
  EXPECT_EQ(d.voice(0).envelope, 0);
  // KOFF is cleared before keying on again, as the message below requires.
  d.w(0x5C, 0x00);
  d.key_on(0x01);
  d.run(1);
  EXPECT_EQ(d.voice(0).envelope, 1024) << "keys on again once KOFF is cleared";
}

TEST(SdspKeys, NewSampleStartsAtTheNextCounterOverflow) {
  struct Case {
    uint16_t counter;  // pitch counter when the key-on sample begins
    int first_sound;   // sample (1 = key-on sample) whose output is first non-zero
  };
  // At pitch $1000 the counter wraps every 16 samples. Starting from $8000 the first sound comes 8
  // samples sooner than from $0000, yet starting from $F000 it comes one sample later than from
  // $0000.
  const Case cases[] = {{0x0000, 17}, {0x8000, 9}, {0xF000, 18}};
  for (const Case& c : cases) {
    Dsp d;
    d.source(0, 0x0200, 0x0200);
    d.block(0x0200, 0xC3, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    d.w(0x07, 0x7F);
    d.w(0x03, 0x10);
    if (!d.dsp->kon_phase) d.run(1);
    // The counter is set before KON is written, so the key-on sample begins from this value.
    d.voice(0).counter = c.counter;
    d.w(0x4C, 0x01);
    int first = 0;
    for (int k = 1; k <= 40 && !first; k++) {
      d.run(1);
      if (d.voice(0).output != 0) first = k;
    }
    EXPECT_EQ(first, c.first_sound) << std::hex << c.counter;
  }
}

TEST(SdspPitch, ModulationByThePreviousVoice) {
  Dsp d;
  d.w(0x3D, 0x01);  // voice 0 plays noise at full direct gain
  d.w(0x07, 0x7F);
  d.w(0x02, 0x00);
  d.w(0x03, 0x08);
  d.w(0x13, 0x10);  // voice 1 pitch $1000
  d.w(0x2D, 0x03);  // bit 0 has no previous voice and no effect
  // These two lines leave kon_phase clear for the sample measured below, so the KON written after
  // it is acted on at once.
  if (!d.dsp->kon_phase) d.run(1);
  d.run(1);  // not the key-on phase: voice 0 still silent
  uint16_t before = d.voice(1).counter;
  d.run(1);
  // Bit 1 of PMON is set, but with voice 0 silent voice 1 gains exactly its own pitch.
  EXPECT_EQ(uint16_t(d.voice(1).counter - before), 0x1000) << "silent modulator: plain pitch";
  d.w(0x4C, 0x01);
  uint16_t v0 = d.voice(0).counter;
  before = d.voice(1).counter;
  d.run(1);
  // Noise -16384 at gain 2032 gives -16256; ((-16256 >> 4) + 1024) * $1000 >> 10 = 32.
  EXPECT_EQ(d.voice(0).output, -16256);
  EXPECT_EQ(uint16_t(d.voice(1).counter - before), 32);
  // The modulator's own pitch $0800 is unaffected by PMON.
  EXPECT_EQ(uint16_t(d.voice(0).counter - v0), 0x0800);
}

TEST(SdspNoise, PublishedLfsrSequenceAndPeriod) {
  const int16_t want[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64,   32,   16,
                          8,    4,    2,    -16383, -8192, 12288, 6144, 3072, 1536, 768};
  Dsp d;
  EXPECT_EQ(d.dsp->noise, -16384) << "reset value $4000 as a 15-bit sample";
  d.w(0x6C, 0x3F);  // rate 31: clock every sample
  for (int16_t w : want) {
    d.run(1);
    EXPECT_EQ(d.dsp->noise, w);
  }
  // 20 + (32767 - 20) = 32767 samples bring the register back to its start value.
  d.run(32767 - 20);
  EXPECT_EQ(d.dsp->noise, -16384) << "15-bit maximal-length sequence";

  Dsp slow;
  slow.w(0x6C, 0x3A);  // rate 26: every 6 samples
  slow.run(5);
  EXPECT_EQ(slow.dsp->noise, -16384);
  slow.run(1);
  // At rate 26 the first clock falls on the sixth sample, and it yields the same first value as at
  // rate 31.
  EXPECT_EQ(slow.dsp->noise, 8192);
}

// One echo frame holding an impulse, read back through the FIR.
struct EchoImpulse : Dsp {
  // Signed taps; they are written to the FIR registers as raw bytes.
  const int8_t fir[8] = {-128, 64, -32, 16, 8, -4, 2, 127};
  EchoImpulse(uint8_t flg) {
    w(0x6C, flg);
    w(0x6D, 0x40);  // echo buffer at $4000
    w(0x7D, 0x00);  // one 4-byte frame
    // Echo volume 64 on both channels, so the FIR output is halved.
    w(0x2C, 64);
    w(0x3C, 64);
    for (int k = 0; k < 8; k++) w(uint8_t(k << 4 | 0x0F), uint8_t(fir[k]));
    ram[0x4000] = 0x00;  // L = $2000
    ram[0x4001] = 0x20;
    ram[0x4002] = 0x00;  // R = -$2000
    ram[0x4003] = 0xE0;
  }
};

TEST(SdspEcho, FirImpulseResponse) {
  EchoImpulse d(0x00);  // echo writes on, feedback 0: the frame becomes 0
  d.run(9);
  // Exactly 9 frames, because the Dsp constructor consumed the reset frames.
  ASSERT_EQ(sdsp_available(d.dsp), 9u);
  // History holds 8192 >> 1; sample k meets tap 7 - k; (4096 c >> 6) = 64 c; x EVOL 64 >> 7 = 32 c.
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(sdsp_peek(d.dsp, k).l, 32 * d.fir[7 - k]) << k;
    EXPECT_EQ(sdsp_peek(d.dsp, k).r, -32 * d.fir[7 - k]) << k;
  }
  // By the ninth sample the impulse has passed all eight taps, and the frame was rewritten as 0
  // with feedback 0.
  EXPECT_EQ(sdsp_peek(d.dsp, 8).l, 0);
  // The echo write replaced the high byte $20 of the impulse with 0.
  EXPECT_EQ(d.ram[0x4001], 0);
}

TEST(SdspEcho, WritesOffStillReadsAndMixes) {
  EchoImpulse d(0x20);
  d.run(2);
  EXPECT_EQ(d.ram[0x4001], 0x20) << "FLG bit 5 keeps the buffer untouched";
  EXPECT_EQ(sdsp_peek(d.dsp, 0).l, 32 * 127);
  // The buffer keeps the impulse, so the second sample sums tap 7 (127) and tap 6 (2).
  EXPECT_EQ(sdsp_peek(d.dsp, 1).l, 32 * (127 + 2));
}

TEST(SdspEcho, NewLengthTakesEffectAfterThePass) {
  Dsp d;
  d.w(0x6D, 0x40);
  d.w(0x7D, 0x01);  // 512 frames
  d.run(1);         // the reset length of 1 ends here
  d.run(10);
  // echo_offset counts 4-byte frames: 10 samples give 10, not 40.
  EXPECT_EQ(d.dsp->echo_offset, 10);
  // EDL 0 is written in the middle of a pass: the offset still runs to 511 before wrapping, and
  // from then on the length of 1 holds it at 0.
  d.w(0x7D, 0x00);
  d.run(501);
  EXPECT_EQ(d.dsp->echo_offset, 511);
  d.run(1);
  EXPECT_EQ(d.dsp->echo_offset, 0);
  d.run(5);
  EXPECT_EQ(d.dsp->echo_offset, 0);
}

TEST(SdspRing, FullRingDropsNewFrames) {
  Dsp d;
  d.w(0x3D, 0x01);
  d.w(0x07, 0x7F);
  d.w(0x00, 0x7F);
  d.w(0x0C, 0x7F);
  // Noise clocked every sample makes neighbouring frames differ, so an overwrite would be noticed.
  d.w(0x6C, 0x3F);
  d.key_on(0x01);
  // Discards the frame made by key_on, so peek index k is the frame produced in step k.
  sdsp_consume(d.dsp, sdsp_available(d.dsp));
  std::vector<SdspFrame> produced;
  for (uint32_t k = 0; k < kSdspRingFrames + 10; k++) {
    d.run(1);
    if (k < kSdspRingFrames) produced.push_back(sdsp_peek(d.dsp, k));
  }
  EXPECT_EQ(sdsp_available(d.dsp), kSdspRingFrames);
  // Each frame made while the ring is full is counted and discarded; the frames already held stay
  // as they were.
  EXPECT_EQ(d.dsp->dropped, 10u);
  for (uint32_t k : {0u, 1u, 4000u, kSdspRingFrames - 1}) {
    EXPECT_EQ(sdsp_peek(d.dsp, k).l, produced[k].l) << k;
    EXPECT_EQ(sdsp_peek(d.dsp, k).r, produced[k].r) << k;
  }
  EXPECT_NE(produced[0].l, produced[1].l) << "noise frames differ, so overwriting would show";

  sdsp_consume(d.dsp, 100);
  EXPECT_EQ(sdsp_available(d.dsp), kSdspRingFrames - 100);
  EXPECT_EQ(sdsp_peek(d.dsp, 0).l, produced[100].l);
  // Consuming more than is available stops at empty.
  sdsp_consume(d.dsp, 1u << 20);
  EXPECT_EQ(sdsp_available(d.dsp), 0u);
  uint32_t read = sdsp_write_counter(d.dsp);
  sdsp_set_write_counter(d.dsp, read - 5);
  EXPECT_EQ(sdsp_write_counter(d.dsp), read) << "never below the reader";
  d.run(3);
  // After 3 more frames, moving the write counter to one past the reader leaves only 1 frame
  // available.
  sdsp_set_write_counter(d.dsp, read + 1);
  EXPECT_EQ(sdsp_available(d.dsp), 1u);
}

TEST(SdspMix, MuteAndSoftReset) {
  Dsp d;
  d.w(0x3D, 0x01);
  d.w(0x07, 0x7F);
  d.w(0x00, 0x7F);
  d.w(0x0C, 0x7F);
  d.key_on(0x01);
  d.run(1);
  EXPECT_NE(sdsp_peek(d.dsp, sdsp_available(d.dsp) - 1).l, 0);
  // FLG $60 sets mute (bit 6) and keeps echo writes off (bit 5).
  d.w(0x6C, 0x60);
  d.run(1);
  EXPECT_EQ(sdsp_peek(d.dsp, sdsp_available(d.dsp) - 1).l, 0);
  EXPECT_NE(d.voice(0).envelope, 0) << "mute alone leaves the voices running";
  // FLG $A0 sets soft reset (bit 7), which puts every voice into release with envelope 0.
  d.w(0x6C, 0xA0);
  d.run(1);
  EXPECT_EQ(d.voice(0).envelope, 0);
  EXPECT_EQ(d.voice(0).env_state, kEnvRelease);
}

}  // namespace
