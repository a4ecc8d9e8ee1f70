// Picture snapshots: the BMP format, the single snapshot at a frame or
// every 60th call, and the numbered series with a frame counter that jumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/video/snapshot.h"
#include "tests/host/host_test_util.h"
#include "tests/support/env_switches.h"

namespace {

// Reads four bytes starting at `at` as one little-endian value, lowest byte first. Each char is
// cast to uint8_t before widening, so bytes above 0x7F do not sign-extend into the upper bits.
// `at` must leave four bytes in s.
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(Snapshot, BmpIsTopDown32Bit) {
  hosttest::ScratchDir dir("snapshot_bmp");
  const uint32_t pixels[6] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF, 0x00010203};
  ASSERT_TRUE(snapshot_write_bmp("p.bmp", pixels, 3, 2));
  std::string f = hosttest::read_file("p.bmp");
  // A 3x2 picture at 4 bytes per pixel is 24 bytes of pixels after the 54-byte header (14 file
  // header plus 40 info header), so 78 in all, which is also the size stored at offset 2.
  ASSERT_EQ(f.size(), 54u + 24u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(le32(f, 2), 78u);
  EXPECT_EQ(le32(f, 6), 0u);
  EXPECT_EQ(le32(f, 10), 54u);
  EXPECT_EQ(le32(f, 14), 40u);
  EXPECT_EQ(le32(f, 18), 3u);
  // The height is stored as -2. A negative height marks the rows as top-down, so the first row in
  // the file is the first row of the array.
  EXPECT_EQ(int32_t(le32(f, 22)), -2);
  // One 32-bit word holds the plane count 1 in its low half and the 32 bits per pixel in its high
  // half.
  EXPECT_EQ(le32(f, 26), 1u | 32u << 16);
  EXPECT_EQ(le32(f, 30), 0u);
  EXPECT_EQ(le32(f, 34), 24u);
  // The resolution and palette fields at offsets 38 to 50 must all be zero; OR-ing them together
  // checks all four at once.
  EXPECT_EQ(le32(f, 38) | le32(f, 42) | le32(f, 46) | le32(f, 50), 0u);
  // Bytes as they are: blue, green, red, 0 of the first pixel first.
  EXPECT_EQ(uint8_t(f[54]), 0x33);
  EXPECT_EQ(uint8_t(f[55]), 0x22);
  EXPECT_EQ(uint8_t(f[56]), 0x11);
  EXPECT_EQ(uint8_t(f[57]), 0x00);
  // A row is 3 * 4 = 12 bytes, already a multiple of 4, so there is no padding. The sixth pixel
  // therefore sits at 54 + 5 * 4 = 74, in array order.
  EXPECT_EQ(le32(f, 54 + 20), 0x00010203u);
}

// Builds settings for a numbered series only. snprintf with "%s" copies dir truncated to
// series_dir and always ends it with a terminator.
SnapshotSettings series(const std::string& dir, int64_t start, int64_t end, int64_t step) {
  SnapshotSettings s{};
  s.read = true;
  s.single_frame = -1;
  snprintf(s.series_dir, sizeof s.series_dir, "%s", dir.c_str());
  s.series_start = start;
  s.series_end = end;
  s.series_step = step;
  return s;
}

// Probes frame_000000.bmp through frame_001000.bmp in order, so the list comes out sorted by frame
// number. Files past frame 1000, or named any other way, are not seen.
std::vector<std::string> bmps(const std::string& dir) {
  std::vector<std::string> names;
  for (int f = 0; f <= 1000; f++) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06d.bmp", f);
    if (hosttest::exists(dir + "/" + name)) names.push_back(name);
  }
  return names;
}

TEST(Snapshot, SeriesFollowsTheCounterAndFillsJumps) {
  hosttest::ScratchDir dir("snapshot_series");
  SnapshotSettings s = series(dir.path(), 0, 0x7FFFFFFF, 60);
  uint32_t pixel = 0x00FF0000;
  // With start 0 and step 60, frames 0 to 100 reach only 0 and 60, so only two files exist.
  for (uint32_t frame = 0; frame <= 100; frame++) snapshot_process(&s, frame, &pixel, 1, 1);
  EXPECT_EQ(bmps(dir.path()), (std::vector<std::string>{"frame_000000.bmp", "frame_000060.bmp"}));
  // A jump from 100 to 500 writes every skipped name with the current picture.
  uint32_t later = 0x000000FF;
  // The counter jumps from 100 to 500, and every multiple of 60 in between (120 to 480) gets a
  // file. 540 gets no file because the counter has not reached it.
  snapshot_process(&s, 500, &later, 1, 1);
  std::vector<std::string> want = {"frame_000000.bmp", "frame_000060.bmp", "frame_000120.bmp", "frame_000180.bmp",
                                   "frame_000240.bmp", "frame_000300.bmp", "frame_000360.bmp", "frame_000420.bmp",
                                   "frame_000480.bmp"};
  EXPECT_EQ(bmps(dir.path()), want);
  // The filled names hold the picture of the call that jumped, while 60 keeps the earlier red
  // pixel.
  EXPECT_EQ(le32(hosttest::read_file(dir / "frame_000120.bmp"), 54), 0x000000FFu);
  EXPECT_EQ(le32(hosttest::read_file(dir / "frame_000060.bmp"), 54), 0x00FF0000u);
}

TEST(Snapshot, SeriesRangeAndStep) {
  hosttest::ScratchDir dir("snapshot_range");
  // Range 10 to 40 with step 15 gives 10, 25 and 40. The next one, 55, is past the end, so frames
  // up to 200 add nothing more.
  SnapshotSettings s = series(dir.path(), 10, 40, 15);
  uint32_t pixel = 0;
  for (uint32_t frame = 0; frame <= 200; frame++) snapshot_process(&s, frame, &pixel, 1, 1);
  EXPECT_EQ(bmps(dir.path()),
            (std::vector<std::string>{"frame_000010.bmp", "frame_000025.bmp", "frame_000040.bmp"}));
}

TEST(Snapshot, SingleSnapshotAtAFrameOrEvery60thCall) {
  hosttest::ScratchDir dir("snapshot_single");
  SnapshotSettings s{};
  s.read = true;
  snprintf(s.single_path, sizeof s.single_path, "%s", (dir / "one.bmp").c_str());
  s.single_frame = 30;
  uint32_t pixel = 1;
  for (uint32_t frame = 0; frame < 30; frame++) snapshot_process(&s, frame, &pixel, 1, 1);
  EXPECT_FALSE(hosttest::exists(dir / "one.bmp"));
  pixel = 2;
  // Frame 30 itself is never passed, so the first call at or past it, frame 35, writes pixel 2.
  snapshot_process(&s, 35, &pixel, 1, 1);  // the first call at or past frame 30
  pixel = 3;
  snapshot_process(&s, 36, &pixel, 1, 1);  // only once
  EXPECT_EQ(le32(hosttest::read_file(dir / "one.bmp"), 54), 2u);

  // Setting single_frame to -1 and clearing the calls counter switches to the every-60th-call
  // mode. That mode counts calls, not frames: every call passes frame 0.
  s.single_frame = -1;
  s.calls = 0;
  for (uint32_t call = 0; call < 130; call++) {
    pixel = call;
    snapshot_process(&s, 0, &pixel, 1, 1);
  }
  // Calls 0, 60 and 120 each overwrite one.bmp, and pixel equals the call number, so the last one
  // written holds 120.
  EXPECT_EQ(le32(hosttest::read_file(dir / "one.bmp"), 54), 120u);  // calls 0, 60, 120 wrote it
}

TEST(Snapshot, SettingsFromTheEnvironment) {
  env_set("TALVOR_FRAME_BMP", "/tmp/x.bmp");
  env_set("TALVOR_FRAME_BMP_FRAME", "12");
  env_set("TALVOR_FRAME_BMP_DIR", "/tmp/series");
  env_set("TALVOR_FRAME_BMP_START", "5");
  env_set("TALVOR_FRAME_BMP_END", "50");
  env_set("TALVOR_FRAME_BMP_STEP", "0");
  SnapshotSettings s;
  snapshot_read_settings(&s);
  EXPECT_STREQ(s.single_path, "/tmp/x.bmp");
  EXPECT_EQ(s.single_frame, 12);
  EXPECT_STREQ(s.series_dir, "/tmp/series");
  EXPECT_EQ(s.series_start, 5);
  EXPECT_EQ(s.series_end, 50);
  // A step of 0 is replaced by 60.
  EXPECT_EQ(s.series_step, 60);  // a step below 1
  // Without the folder variable, START and END are ignored even though they are still set, so
  // start and end fall back to 0 and 0x7FFFFFFF.
  env_unset("TALVOR_FRAME_BMP_DIR");
  env_set("TALVOR_FRAME_BMP_FRAME", "");
  snapshot_read_settings(&s);
  EXPECT_EQ(s.single_frame, -1);   // empty counts as unset
  EXPECT_EQ(s.series_start, 0);    // range read only with a folder
  EXPECT_EQ(s.series_end, 0x7FFFFFFF);
  // The variables are cleared so that later tests read an empty environment. DIR was already
  // removed above.
  for (const char* v : {"TALVOR_FRAME_BMP", "TALVOR_FRAME_BMP_FRAME", "TALVOR_FRAME_BMP_START",
                        "TALVOR_FRAME_BMP_END", "TALVOR_FRAME_BMP_STEP"})
    env_unset(v);
}

TEST(Snapshot, FrameSnapshotCopiesRowsAtTheTargetPitch) {
  const uint32_t pixels[4] = {1, 2, 3, 4};
  uint32_t target[6] = {9, 9, 9, 9, 9, 9};
  // The pitch is 3 * 4 bytes, so each 2-pixel row lands in a 3-slot row of target, and each row's
  // third slot keeps its 9.
  frame_snapshot(target, 3 * 4, pixels, 2, 2);
  const uint32_t want[6] = {1, 2, 9, 3, 4, 9};
  EXPECT_EQ(0, memcmp(target, want, sizeof want));
}

}  // namespace
