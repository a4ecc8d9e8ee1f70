// MSU-1 under a test program of our own (tests/roms/msu1_player.s): the game
// reads the pack's identity and data file, starts a sine track with a loop
// point and a sweep track, asks for a missing one, and a save state taken in
// the middle of a track resumes it. The sound is checked in the raw S-DSP
// dump, where the tracks arrive resampled to 32040 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/sdsp.h"
#include "snes/msu1/msu1.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/env_switches.h"
#include "tests/support/testdata.h"

namespace {

constexpr double kOutRate = 32040.0;
constexpr double kTrackRate = 44100.0;
constexpr int kAmplitude = 8000;
constexpr uint32_t kLoopFrame = 22050;  // the sine track loops to its second half

void put_frame(std::vector<uint8_t>& b, int16_t v) {
  for (int ch = 0; ch < 2; ch++) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Track 1: half a second of 1000 Hz, then half a second of 2000 Hz, with the
// loop point at the change: once looping it stays at 2000 Hz.
std::vector<uint8_t> sine_track() {
  std::vector<uint8_t> b = {'M', 'S', 'U', '1', uint8_t(kLoopFrame), uint8_t(kLoopFrame >> 8), 0, 0};
  for (uint32_t n = 0; n < 2 * kLoopFrame; n++) {
    double f = n < kLoopFrame ? 1000.0 : 2000.0;
    put_frame(b, int16_t(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * f * n / kTrackRate))));
  }
  return b;
}

// Track 2, without a header: one second sweeping from 200 Hz to 4000 Hz.
std::vector<uint8_t> sweep_track() {
  std::vector<uint8_t> b;
  for (uint32_t n = 0; n < 44100; n++) {
    double t = n / kTrackRate;
    double phase = 2 * std::numbers::pi * (200.0 * t + 3800.0 * t * t / 2);
    put_frame(b, int16_t(std::lround(kAmplitude * std::sin(phase))));
  }
  return b;
}

std::vector<int16_t> read_left(const std::string& path) {
  std::vector<uint8_t> raw = testsupport::read_file(path);
  std::vector<int16_t> left;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) left.push_back(int16_t(raw[i] | raw[i + 1] << 8));
  return left;
}

struct Window {
  double hz;
  int peak;
};

// Rising zero crossings over [from, to) seconds after `start`.
Window measure(const std::vector<int16_t>& s, size_t start, double from, double to) {
  size_t a = start + size_t(from * kOutRate), b = start + size_t(to * kOutRate);
  int crossings = 0, peak = 0;
  for (size_t i = a + 1; i < b && i < s.size(); i++) {
    if (s[i - 1] < 0 && s[i] >= 0) crossings++;
    peak = std::max(peak, std::abs(int(s[i])));
  }
  return {crossings / (to - from), peak};
}

// Frames as the host runs them, with the audio output draining the ring
// (a full ring would refuse new frames).
void run_frames(int n) {
  for (int i = 0; i < n; i++) {
    frame_step(0);
    Sdsp* dsp = &g_snes.apu->dsp;
    sdsp_consume(dsp, sdsp_available(dsp));
  }
}

class Msu1Rom : public ::testing::Test {
 protected:
  std::string dir, base, dump;
  void SetUp() override {
    dir = testsupport::temp_dir("msu1_rom");
    base = dir + "/pack";
    dump = dir + "/out.raw";
    std::vector<uint8_t> data(0x10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 5);
    write_file(base + ".msu", data);
    write_file(base + "-1.pcm", sine_track());
    write_file(base + "-2.pcm", sweep_track());
    apu_sync_shutdown();
    env_set("TALVOR_DSPOUT", dump.c_str());
    apu_sync_reload_switches();
    msu1_set_pack(base.c_str());
  }
  void TearDown() override {
    apu_sync_shutdown();
    env_unset("TALVOR_DSPOUT");
    apu_sync_reload_switches();
    msu1_set_pack(nullptr);
    msu1_configure();
  }
  bool boot() {
    if (!runtime_test::load_rom("msu1_player.sfc")) return false;
    msu1_configure();
    run_frames(2);
    return true;
  }
  // Leaves a command for the program; it runs at the next frame.
  void command(uint8_t cmd, uint16_t track = 0, uint8_t volume = 0, uint8_t control = 0) {
    g_ram[0] = cmd;
    g_ram[1] = uint8_t(track);
    g_ram[2] = uint8_t(track >> 8);
    g_ram[3] = volume;
    g_ram[4] = control;
  }
  size_t dumped() { return read_left(dump).size(); }
};

TEST_F(Msu1Rom, GameReadsDataAndPlaysTracksAtPitchLoopAndVolume) {
  ASSERT_TRUE(boot());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_ram[0x20]), 6), "S-MSU1");
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_ram[0x30 + i], uint8_t((0x1234 + i) * 13 + 5)) << "data byte " << i;

  size_t sine_start = dumped();
  command(1, 1, 255, 0x03);
  run_frames(120);
  EXPECT_EQ(g_ram[0x10], 0x31) << "playing and repeating";

  size_t sweep_start = dumped();
  command(1, 2, 128, 0x01);
  run_frames(80);
  command(2);
  run_frames(2);
  EXPECT_EQ(g_ram[0x10], 0x01) << "the sweep has ended";
  command(1, 7, 255, 0x01);
  run_frames(2);
  EXPECT_EQ(g_ram[0x10], 0x09) << "a missing track: error, not playing";
  apu_sync_shutdown();

  std::vector<int16_t> s = read_left(dump);
  // A command takes effect within a frame of being left: windows keep clear
  // of the edges by more than that.
  struct Case {
    const char* what;
    size_t start;
    double from, to;
    double hz;
    int peak;
  };
  const int half = kAmplitude * 128 / 255;
  const Case cases[] = {
      {"first half", sine_start, 0.05, 0.45, 1000, kAmplitude},
      {"second half", sine_start, 0.55, 0.95, 2000, kAmplitude},
      {"after the loop", sine_start, 1.05, 1.95, 2000, kAmplitude},
      {"sweep, early", sweep_start, 0.1, 0.2, 200 + 3800 * 0.15, half},
      {"sweep, late", sweep_start, 0.8, 0.9, 200 + 3800 * 0.85, half},
  };
  for (const Case& c : cases) {
    Window w = measure(s, c.start, c.from, c.to);
    EXPECT_NEAR(w.hz, c.hz, c.hz * 0.03) << c.what;
    EXPECT_NEAR(w.peak, c.peak, c.peak * 0.03) << c.what;
  }
  Window after = measure(s, sweep_start, 1.1, 1.3);
  EXPECT_EQ(after.peak, 0) << "silence after a track without repeat";
  if (getenv("TALVOR_KEEP_DUMP")) printf("dump kept: %s\n", dump.c_str());
}

TEST_F(Msu1Rom, StateLoadedMidTrackResumesIt) {
  ASSERT_TRUE(boot());
  command(1, 1, 200, 0x03);
  run_frames(15);
  std::vector<uint8_t> state(serialize_state(nullptr, 0));
  ASSERT_GT(state.size(), 0u);
  ASSERT_EQ(serialize_state(state.data(), state.size()), state.size());
  Sdsp* dsp = &g_snes.apu->dsp;
  auto next_frames = [&](int frames) {
    uint32_t from = sdsp_write_counter(dsp);
    run_frames(frames);
    uint32_t to = sdsp_write_counter(dsp);
    std::vector<int16_t> out;
    for (uint32_t i = from; i != to; i++) {
      SdspFrame f = dsp->ring[i & (kSdspRingFrames - 1)];
      out.push_back(f.l);
      out.push_back(f.r);
    }
    return out;
  };
  std::vector<int16_t> first = next_frames(10);
  // Something else plays before the load.
  command(1, 2, 255, 0x01);
  run_frames(5);
  ASSERT_TRUE(apply_state(state.data(), state.size()));
  std::vector<int16_t> again = next_frames(10);
  ASSERT_GT(first.size(), 4000u);
  int peak = 0;
  for (int16_t v : first) peak = std::max(peak, std::abs(int(v)));
  EXPECT_GT(peak, kAmplitude * 200 / 255 - 100) << "the track is audible";
  EXPECT_EQ(again, first) << "the same samples after the load";
}

}  // namespace
