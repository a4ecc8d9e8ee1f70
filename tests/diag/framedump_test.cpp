// The frame dump's settings and files.
#include "diag/framedump.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/le_bytes.h"
#include "runtime/runtime_hooks.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "tests/support/env_switches.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// These are the environment variables the frame dump reads. Each test clears them before and after
// it runs, so no case sees another's settings.
constexpr const char* kVars[] = {"TALVOR_FRAMEDUMP_PIXELS", "TALVOR_FRAMEDUMP_START", "TALVOR_FRAMEDUMP_END",
                                 "TALVOR_FRAMEDUMP_VIDEO"};

class Framedump : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::temp_dir("framedump");
    for (const char* v : kVars) env_unset(v);
  }
  void TearDown() override {
    // Stopping the dump after each test keeps the next test's framedump_start from finding one
    // already running.
    framedump_stop();
    for (const char* v : kVars) env_unset(v);
  }
  // Returns exactly what framedump_start prints to stderr, so the settings line can be compared.
  std::string start_capturing() {
    testing::internal::CaptureStderr();
    framedump_start(dir_.c_str());
    return testing::internal::GetCapturedStderr();
  }
  std::string dir_;
};

TEST_F(Framedump, SettingsFromTheEnvironment) {
  struct Case {
    const char* pixels;
    const char* start;
    const char* end;
    bool expect_pixels;
    uint32_t expect_start, expect_end;
  };
  // The expectations show how the values are parsed. Start and end accept hex ("0x20" is 32) and
  // octal ("010" is 8), an empty or unset end keeps 0xFFFFFFFF, and only "1" turns pixels on
  // ("yes" does not).
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, 0, 0xFFFFFFFFu},
      {"1", "10", "0x20", true, 10, 32},
      {"1 ", "010", "", false, 8, 0xFFFFFFFFu},  // a trailing blank is not "1"; leading 0 is octal
      {"yes", nullptr, "7", false, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels ? c.pixels : "(unset)");
    // Each variable is set or cleared in every case, so a value from the previous case cannot
    // carry over.
    c.pixels ? env_set(kVars[0], c.pixels) : env_unset(kVars[0]);
    c.start ? env_set(kVars[1], c.start) : env_unset(kVars[1]);
    c.end ? env_set(kVars[2], c.end) : env_unset(kVars[2]);
    std::string said = start_capturing();
    EXPECT_EQ(g_framedump.pixels, c.expect_pixels);
    EXPECT_EQ(g_framedump.start, c.expect_start);
    EXPECT_EQ(g_framedump.end, c.expect_end);
    char line[700];
    snprintf(line, sizeof line, "framedump: writing to '%s' frames %u..%u\n", dir_.c_str(), c.expect_start,
             c.expect_end);
    EXPECT_EQ(said, line);
    // Starting the dump must also install framedump_wram as the work-RAM observer.
    EXPECT_EQ(g_frame_hooks.wram_observer, framedump_wram);
  }
}

// Work RAM is written for the frames of the range whatever "pixels" says;
// pictures only with it.
TEST_F(Framedump, WorkRamInRangeAndPicturesOnlyWithPixels) {
  // "1 " leaves pixels off, as the settings test shows, and the range is frames 2 to 3.
  env_set(kVars[0], "1 ");
  env_set(kVars[1], "2");
  env_set(kVars[2], "3");
  start_capturing();
  std::vector<uint8_t> wram(kWramSize);
  // The contents are not constant, so a shifted or truncated file would not compare equal.
  for (size_t i = 0; i < wram.size(); i++) wram[i] = uint8_t(i * 31 + 7);
  const uint32_t pixels[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  // Frames 1 to 4 straddle the range 2..3, so the frames on either side must produce no files.
  for (uint32_t frame = 1; frame <= 4; frame++) {
    g_frame_hooks.wram_observer(frame, wram.data());
    framedump_picture(frame, pixels, 8, 2, 2);
  }
  for (uint32_t frame = 1; frame <= 4; frame++) {
    char name[64];
    snprintf(name, sizeof name, "/frame_%06u", frame);
    bool in = frame >= 2 && frame <= 3;
    EXPECT_EQ(fs::exists(dir_ + name + "_wram.bin"), in) << frame;
    EXPECT_EQ(fs::exists(dir_ + name + ".json"), in) << frame;
    EXPECT_FALSE(fs::exists(dir_ + name + ".bmp")) << frame;
  }
  EXPECT_EQ(testsupport::read_file(dir_ + "/frame_000002_wram.bin"), wram);
  std::vector<uint8_t> json = testsupport::read_file(dir_ + "/frame_000003.json");
  char expected[160];
  // The sidecar records the frame number, the work-RAM size (131072 = kWramSize) and zlib's CRC-32
  // of the whole work RAM.
  snprintf(expected, sizeof expected, "{\n  \"frame\": 3,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
           unsigned(crc32(0, wram.data(), uInt(wram.size()))));
  EXPECT_EQ(std::string(json.begin(), json.end()), expected);
}

TEST_F(Framedump, PicturesAndVideoMemoryWithPixels) {
  env_set(kVars[0], "1");
  env_set(kVars[3], "1");
  start_capturing();
  // Two rows of two pixels in a buffer three pixels wide.
  const uint32_t pixels[6] = {0x00010203, 0x00040506, 0xDEAD, 0x00070809, 0x000A0B0C, 0xBEEF};
  framedump_picture(5, pixels, 12, 2, 2);
  framedump_picture(6, pixels, 4, 2, 2);    // stride below width * 4: refused
  framedump_picture(7, pixels, 12, 0, 2);   // empty: refused
  std::vector<uint8_t> bmp = testsupport::read_file(dir_ + "/frame_000005.bmp");
  // A 54-byte header plus 2 × 2 pixels of 4 bytes each is 70 bytes, so the padding pixels were
  // dropped.
  ASSERT_EQ(bmp.size(), 54u + 16u);
  EXPECT_EQ(int32_t(get32(bmp.data() + 22)), -2);  // top-down
  EXPECT_EQ(get16(bmp.data() + 28), 32);
  EXPECT_EQ(get32(bmp.data() + 54), 0x00010203u);
  // The second row starts at 54 + 2 × 4 = 62 and holds 0x00070809. That shows the first row's
  // padding was skipped.
  EXPECT_EQ(get32(bmp.data() + 62), 0x00070809u);
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000006.bmp"));
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000007.bmp"));

  static Ppu ppu = {};
  // Word i is i × 3, so word 1000 at byte 2000 reads 3000. Colour i is 0x7FFF − i, so entry 5
  // reads 0x7FFA.
  for (int i = 0; i < kVramWords; i++) ppu.vram[i] = uint16_t(i * 3);
  for (int i = 0; i < kCgramWords; i++) ppu.cgram[i] = uint16_t(0x7FFF - i);
  ppu.bgmode = 1;
  ppu.bgsc[2] = 0x44;
  ppu.tm = 0x13;
  ppu.window[3] = 0xF0;
  framedump_video(5, &ppu);
  std::vector<uint8_t> vram = testsupport::read_file(dir_ + "/frame_000005_vram.bin");
  ASSERT_EQ(vram.size(), 65536u);
  EXPECT_EQ(get16(&vram[2 * 1000]), 3000);
  std::vector<uint8_t> cgram = testsupport::read_file(dir_ + "/frame_000005_cgram.bin");
  ASSERT_EQ(cgram.size(), 512u);
  EXPECT_EQ(get16(&cgram[2 * 5]), 0x7FFA);
  std::vector<uint8_t> json = testsupport::read_file(dir_ + "/frame_000005_ppu.json");
  // The set fields come out in decimal: bgsc[2] = 0x44 as the third map (68), tm = 0x13 as the
  // first screen value (19) and window[3] = 0xF0 as the last position (240).
  EXPECT_EQ(std::string(json.begin(), json.end()),
            "{\"frame\":5,\"bgmode\":1,\"bg_tile_address\":0,\"bg_maps\":[0,0,68,0],\"hscroll\":[0,0,0,0],"
            "\"vscroll\":[0,0,0,0],\"screen_enabled\":[19,0],\"screen_windowed\":[0,0],\"cgadsub\":0,\"cgwsel\":0,"
            "\"fixed_color\":0,\"windowsel\":0,\"window_positions\":[0,0,0,240]}\n");

  // With the video variable unset, framedump_video writes nothing even though pixels stays on.
  env_unset(kVars[3]);
  framedump_video(6, &ppu);
  EXPECT_FALSE(fs::exists(dir_ + "/frame_000006_vram.bin"));
}

}  // namespace
