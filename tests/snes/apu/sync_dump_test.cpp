// Frame-end diagnostics: the raw S-DSP output dump and the audio statistics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snes/apu/sync_test_support.h"
#include "tests/support/testdata.h"
#include "tests/support/env_switches.h"

namespace {

using namespace synctest;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three frames of a tone with the queue clock anchored.
void play_frames(Apu* apu, int frames) {
  load_tone_program(apu);
  FrameDriver fd;
  fd.begin();
  apu_port_write(0x2140, 0);
  g_cpu.master_clock += kFrameMaster;
  fd.end();
  for (int i = 1; i < frames; i++) fd.frame(kFrameMaster);
}

TEST(ApuDspOut, AppendsEachFramesSamplesAsRawStereo) {
  std::string dir = testsupport::temp_dir("dspout");
  std::string path = dir + "/out.raw";
  env_set("TALVOR_DSPOUT", path.c_str());
  apu_sync_reload_switches();
  Apu* apu = fresh_console();
  play_frames(apu, 3);
  std::string first = slurp(path);
  ASSERT_EQ(first.size(), 3u * kFrameSamples * 4);
  bool audible = false;
  for (uint32_t i = 0; i < 3 * kFrameSamples; i++) {
    SdspFrame f = apu->dsp.ring[i];
    auto at = [&](size_t k) { return uint8_t(first[4 * i + k]); };
    ASSERT_EQ(int16_t(at(0) | at(1) << 8), f.l) << "frame " << i;
    ASSERT_EQ(int16_t(at(2) | at(3) << 8), f.r) << "frame " << i;
    audible = audible || f.l != 0;
  }
  EXPECT_TRUE(audible) << "the tone plays";

  // Consuming samples does not change what was produced; the next frame
  // appends exactly its own.
  sdsp_consume(&apu->dsp, 1000);
  FrameDriver fd;
  fd.frames = 3;
  fd.frame(kFrameMaster);
  EXPECT_EQ(slurp(path).size(), 4u * kFrameSamples * 4);

  env_unset("TALVOR_DSPOUT");
  apu_sync_reload_switches();
}

TEST(ApuAudioStats, HeaderThenOneLineOfCounters) {
  std::string dir = testsupport::temp_dir("audiostats");
  std::string path = dir + "/stats.txt";
  env_set("TALVOR_AUDIO_STATS", path.c_str());
  apu_sync_reload_switches();
  Apu* apu = fresh_console();
  play_frames(apu, 2);  // the second frame end is within a second: no second line
  apu_sync_shutdown();
  env_unset("TALVOR_AUDIO_STATS");
  apu_sync_reload_switches();

  std::ifstream text(path);  // a text file: line ends are the system's own
  std::string header, line, extra;
  ASSERT_TRUE(std::getline(text, header));
  EXPECT_EQ(header,
            "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
            "hiwater prod_cpu prod_audio missing_frames priming");
  ASSERT_TRUE(std::getline(text, line));
  EXPECT_FALSE(std::getline(text, extra)) << extra;
  std::istringstream fields(line);
  std::vector<unsigned long long> v;
  unsigned long long x;
  while (fields >> x) v.push_back(x);
  ASSERT_EQ(v.size(), 14u) << line;
  EXPECT_EQ(v[1], kFrameSamples) << "produced in the first frame";
  EXPECT_EQ(v[9], kFrameSamples) << "high-water fill";
  EXPECT_EQ(v[10], 0u) << "nothing produced by CPU-driven runs";
  EXPECT_EQ(v[11], kFrameSamples) << "all of it at the frame end";
}

}  // namespace
