// MSU-1: pack configuration, the register window, track loading, the
// resampling mixer, the folder auto-detection and the state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "snes/msu1/msu1.h"
#include "snes/state_stream.h"
#include "tests/support/env_switches.h"
#include "tests/support/testdata.h"

namespace {

// A failed open records a fatal failure and returns from this helper only, so the calling test
// carries on and fails later on the missing file.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A track whose frame n holds (n + 1, -(n + 1)), so every mixed sample
// names the source frame it came from.
std::vector<uint8_t> ramp_track(uint32_t frames, bool header, uint32_t loop = 0) {
  std::vector<uint8_t> b;
  if (header) {
    // Eight-byte header: the four tag bytes, then the loop point as a little-endian 32-bit frame
    // index; a loop of 6 gives 06 00 00 00.
    b = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
  }
  for (uint32_t n = 0; n < frames; n++) {
    // Values start at 1 so frame 0 is told apart from silence, and the right channel is negated so
    // a swapped channel shows; int16 wraps past 32767 frames, beyond any track used here.
    int16_t l = int16_t(n + 1), r = int16_t(-int32_t(n + 1));
    // Each frame is stored left then right, each sample low byte first.
    b.push_back(uint8_t(l));
    b.push_back(uint8_t(uint16_t(l) >> 8));
    b.push_back(uint8_t(r));
    b.push_back(uint8_t(uint16_t(r) >> 8));
  }
  return b;
}

// Each test gets a fresh temporary folder whose pack base is "<dir>/pack": the data file is
// base.msu and track N is base-N.pcm.
class Msu1 : public ::testing::Test {
 protected:
  std::string dir;
  std::string base;
  void SetUp() override {
    dir = testsupport::temp_dir("msu1");
    base = dir + "/pack";
    // The pack is set before msu1_configure, which is the call that picks it up.
    msu1_set_pack(base.c_str());
    msu1_configure();
  }
  // Clearing the pack and reconfiguring before shutdown keeps one test's pack from leaking into
  // the next.
  void TearDown() override {
    msu1_set_pack(nullptr);
    msu1_configure();
    msu1_shutdown();
  }
  // The track number goes to $2004/$2005 and the control byte to $2007; in these tests bit 0 plays
  // and bit 1 repeats, seen in the status byte as 0x10 and 0x20.
  void play(uint16_t track, uint8_t control) {
    msu1_write(0x2004, uint8_t(track));
    msu1_write(0x2005, uint8_t(track >> 8));
    msu1_write(0x2007, control);
  }
  // Mixes `frames` output frames into silence at `rate`; returns the left channel.
  std::vector<int> mix_left(uint32_t frames, uint32_t rate = 44100) {
    // The buffer starts at zero because msu1_mix adds into it, as the saturation case with a
    // preloaded 20000 shows; samples are interleaved left, right.
    std::vector<int16_t> out(frames * 2, 0);
    msu1_mix(out.data(), frames, rate);
    std::vector<int> left;
    for (uint32_t i = 0; i < frames; i++) left.push_back(out[2 * i]);
    return left;
  }
};

TEST(Msu1Config, PackWordsAndRomPaths) {
  struct Case {
    const char* value;
    const char* rom;
    bool active;
    const char* base;
  };
  // A switch word takes the base from the ROM path by dropping the extension of the last component
  // only, so dots in folder names stay; any other value is itself the base and the ROM path is
  // ignored; an empty value leaves MSU-1 off.
  const Case cases[] = {
      {"ON", "games/title.sfc", true, "games/title"},
      {"auto", "games/v1.2/title", true, "games/v1.2/title"},
      {"True", "C:\\roms.old\\title", true, "C:\\roms.old\\title"},
      {"1", "dir.x/sub\\game.smc", true, "dir.x/sub\\game"},
      {"packs/star", "games/other.sfc", true, "packs/star"},
      {"", "games/title.sfc", false, ""},
  };
  for (const Case& c : cases) {
    env_set("TALVOR_MSU1", c.value);
    msu1_configure();
    msu1_set_rom_path(c.rom);
    EXPECT_EQ(msu1_active(), c.active) << c.value;
    if (c.active) {
      EXPECT_STREQ(msu1_base(), c.base) << c.value;
    }
  }
  // A word with no ROM path yet is enabled but not active.
  env_set("TALVOR_MSU1", "on");
  msu1_configure();
  EXPECT_FALSE(msu1_active());
  // The mod runtime's pack wins over the environment, "" switches it off.
  msu1_set_pack("");
  msu1_configure();
  msu1_set_rom_path("games/title.sfc");
  EXPECT_FALSE(msu1_active());
  // With the pack cleared and the variable gone, a ROM path set earlier no longer activates
  // anything.
  msu1_set_pack(nullptr);
  env_unset("TALVOR_MSU1");
  msu1_configure();
  EXPECT_FALSE(msu1_active());
}

TEST(Msu1Config, FolderAutoDetectsTheBaseWithMostTracks) {
  std::string dir = testsupport::temp_dir("msu1_detect");
  // Only "a" has two numbered tracks; every other name gives at most one, so "a" is chosen and
  // reported with its count.
  for (const char* name : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "c.pcm", "d-x.pcm", "-7.PCM"})
    write_file(dir + "/" + name, {0, 0, 0, 0});
  testing::internal::CaptureStdout();
  msu1_set_pack((dir + "/").c_str());
  msu1_configure();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_base(), (dir + "/a").c_str());
  EXPECT_NE(out.find("[MSU-1] pack base auto-detected: " + dir + "/a (2 tracks)\n"), std::string::npos) << out;
  msu1_set_pack(nullptr);
  msu1_configure();
}

TEST_F(Msu1, RegistersReadTheIdentityAndStatus) {
  std::string id;
  // The six identity bytes sit at $2002-$2007; $2000 is the status byte, whose low bits carry the
  // revision.
  for (uint16_t a = 0x2002; a <= 0x2007; a++) id.push_back(char(msu1_read(a)));
  EXPECT_EQ(id, "S-MSU1");
  EXPECT_EQ(msu1_read(0x2000), 0x01) << "revision 1, idle";
}

TEST_F(Msu1, DataPortSeeksAndReadsZeroPastTheEnd) {
  std::vector<uint8_t> data(0x30000);
  // The (i >> 16) term makes the bytes differ between 64 KiB pages, so a seek that lost its high
  // byte would read the wrong value.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + (i >> 16));
  write_file(base + ".msu", data);
  EXPECT_EQ(msu1_read(0x2001), data[0]);
  EXPECT_EQ(msu1_read(0x2001), data[1]);
  // Writes to $2000-$2003 form a little-endian 32-bit offset; each read of $2001 returns a byte
  // and advances.
  const uint8_t seek[4] = {0xFE, 0xFF, 0x02, 0x00};  // $2FFFE
  for (int i = 0; i < 4; i++) msu1_write(uint16_t(0x2000 + i), seek[i]);
  EXPECT_EQ(msu1_read(0x2001), data[0x2FFFE]);
  EXPECT_EQ(msu1_read(0x2001), data[0x2FFFF]);
  EXPECT_EQ(msu1_read(0x2001), 0) << "end of file";
}

TEST_F(Msu1, MissingDataFileReadsZero) {
  EXPECT_EQ(msu1_read(0x2001), 0);
  // Seeking with no data file still reads 0.
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1, MissingTrackSetsTheErrorAndNeverPlays) {
  write_file(base + "-1.pcm", ramp_track(16, true));
  play(3, 0x03);
  // Status 0x29 decodes as revision 1, error 0x08 and repeat 0x20, without playing 0x10, so the
  // repeat bit is kept even though loading failed.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08 | 0x20) << "error and repeat, not playing";
  // A track that exists clears the error.
  play(1, 0x01);
  // Playing track 1 clears the error; with control 0x01 the repeat bit drops as well.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10);
}

TEST_F(Msu1, TrackPlaysAtTheSourceRateAndLoopsToItsLoopPoint) {
  // Ten frames with loop point 6: values 1-10 play, then frames 6-9 (values 7-10) repeat.
  write_file(base + "-2.pcm", ramp_track(10, true, 6));
  play(2, 0x03);
  std::vector<int> got = mix_left(16);
  // Frames 0-9, then the loop 6-9, 6-7: a loop shorter than the block
  // repeats as often as the block needs.
  const std::vector<int> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8};
  EXPECT_EQ(got, want);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0x10) << "still playing";
}

TEST_F(Msu1, HeaderlessTrackStartsAndLoopsAtByteZero) {
  // With no header the frames begin at byte 0, and the loop goes back to frame 0.
  write_file(base + "-4.pcm", ramp_track(5, false));
  play(4, 0x03);
  const std::vector<int> want = {1, 2, 3, 4, 5, 1, 2, 3};
  EXPECT_EQ(mix_left(8), want);
}

TEST_F(Msu1, ShortTrackWithoutRepeatStopsIntoSilence) {
  write_file(base + "-5.pcm", ramp_track(4, true));
  play(5, 0x01);
  // After four frames without repeat the output stays zero, because the mixer only adds and has
  // nothing left to add.
  const std::vector<int> want = {1, 2, 3, 4, 0, 0};
  EXPECT_EQ(mix_left(6), want);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0) << "playback stopped";
  EXPECT_EQ(mix_left(3), (std::vector<int>{0, 0, 0}));
}

// Blocks of any length continue one another: the fractional position and
// the carried frames join them without a skip or a repeat.
TEST_F(Msu1, ResamplesAcrossBlocksAtOtherRates) {
  write_file(base + "-6.pcm", ramp_track(4000, true));
  struct Case {
    uint32_t rate;
    std::vector<uint32_t> blocks;
  };
  // Blocks of 1 and 2 frames test the fractional carry at its smallest; at 32040 Hz, 534 + 533 is
  // about one 60 Hz frame.
  const Case cases[] = {{22050, {7, 1, 30}}, {32040, {534, 533, 1, 2}}, {48000, {5, 100, 3}}};
  for (const Case& c : cases) {
    // Each case calls play again, so every rate starts from frame 0.
    play(6, 0x01);
    // Source frames per output frame: 2.0 at 22050 Hz, 0.91875 at 48000 Hz.
    const double step = 44100.0 / c.rate;
    uint32_t done = 0;
    for (uint32_t n : c.blocks) {
      std::vector<int> got = mix_left(n, c.rate);
      for (uint32_t i = 0; i < n; i++) {
        // For example, at 22050 Hz output frame 3 maps to source frame 6, value 7; a tolerance of
        // 1 accepts either interpolation or truncation.
        double p = (done + i) * step;  // source frame p holds p + 1
        ASSERT_NEAR(got[i], p + 1, 1.0) << "rate " << c.rate << " frame " << done + i;
      }
      done += n;
    }
  }
}

TEST_F(Msu1, VolumeScalesAndSaturatesAndZeroStillAdvances) {
  std::vector<uint8_t> loud = {'M', 'S', 'U', '1', 0, 0, 0, 0};
  for (int n = 0; n < 8; n++) {
    // Frames 0-3 hold 20000, loud enough to saturate; frames 4-7 hold 1275, 1530, 1785 and 2040.
    int16_t v = int16_t(n < 4 ? 20000 : 255 * (n + 1));
    for (int ch = 0; ch < 2; ch++) {
      loud.push_back(uint8_t(v));
      loud.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  write_file(base + "-7.pcm", loud);
  play(7, 0x01);
  msu1_write(0x2006, 0);
  EXPECT_EQ(mix_left(2), (std::vector<int>{0, 0})) << "silent at volume 0";
  // At volume 255 frames 2 and 3 come through at full scale, and 20000 + 20000 clamps to 32767.
  msu1_write(0x2006, 255);
  std::vector<int16_t> out(4, 20000);
  msu1_mix(out.data(), 2, 44100);
  EXPECT_EQ(out[0], 32767) << "saturates";
  EXPECT_EQ(out[2], 32767);
  // Frames 4 and 5 (1275 and 1530) at a fifth: had volume 0 held the track,
  // these would be frames 2 and 3.
  msu1_write(0x2006, 51);
  EXPECT_EQ(mix_left(2), (std::vector<int>{255, 306}));
}

TEST_F(Msu1, StateBlockResumesATrackWhereItWas) {
  write_file(base + "-9.pcm", ramp_track(3000, true, 100));
  play(9, 0x03);
  // 777 output frames at 32040 Hz cover about 1069 source frames, so the track is saved well away
  // from its start.
  mix_left(777, 32040);
  uint8_t block[kMsu1StateSize];
  StateStream w = state_memory_writer(block, sizeof block);
  msu1_state(&w);
  ASSERT_FALSE(w.error);
  // The block has a fixed size, and the writer must fill all of it.
  ASSERT_EQ(w.position, kMsu1StateSize);
  // 3000 more output frames reach past source frame 3000, so this reference includes a jump back
  // to frame 100.
  std::vector<int> after = mix_left(3000, 32040);

  // Another track plays meanwhile; the load brings back the first one.
  write_file(base + "-10.pcm", ramp_track(50, false));
  // Another track, control and volume are set, so the load must restore all of them along with the
  // position.
  play(10, 0x00);
  msu1_write(0x2006, 9);
  StateStream r = state_memory_reader(block, sizeof block);
  msu1_state(&r);
  ASSERT_FALSE(r.error);
  // After the load the status is revision 1, playing and repeating, with no error.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10 | 0x20);
  EXPECT_EQ(mix_left(3000, 32040), after) << "the same samples, loop included";
}

TEST_F(Msu1, StateWithAVanishedTrackReportsTheError) {
  write_file(base + "-11.pcm", ramp_track(100, true));
  play(11, 0x01);
  uint8_t block[kMsu1StateSize];
  StateStream w = state_memory_writer(block, sizeof block);
  msu1_state(&w);
  // Windows keeps a file that is open from going away.
  if (std::remove((base + "-11.pcm").c_str()) != 0) GTEST_SKIP() << "the open track cannot be removed here";
  StateStream r = state_memory_reader(block, sizeof block);
  msu1_state(&r);
  // Once the file is gone the load reports the error and does not resume playback.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08);
}

}  // namespace
