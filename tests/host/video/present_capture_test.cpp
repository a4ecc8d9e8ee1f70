// Captures of presented pictures: the checksum, the PPM, the present log
// over a frame range, the one-shot SCREENSHOT, and the screenshot BMP.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/video/present_capture.h"
#include "host/video/screenshot.h"
#include "tests/host/host_test_util.h"
#include "tests/support/env_switches.h"

namespace {

// The checksum must equal a plain CRC-32 update started from 0 with no final inversion, computed
// over the pixels' bytes in memory order.
TEST(PresentCapture, ChecksumIsRawCrcChainedOverRows) {
  // zlib inverts before and after its update; undoing both gives the raw
  // update from 0 this checksum is defined as.
  const char text[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0};
  // The twelve bytes, three of them zero padding, fill exactly three 32-bit pixels, so the pixels
  // carry the same bytes that zlib sees.
  uint32_t px[3];
  memcpy(px, text, sizeof px);
  uint32_t raw = ~uint32_t(crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(text), sizeof text));
  // Here the arguments read as pitch, width and height in pixels: one row of three pixels.
  EXPECT_EQ(capture_checksum(px, 3, 3, 1), raw);
  // Row by row with a pitch gives the same as one long row.
  uint32_t rows[6] = {px[0], 0xDEADBEEF, px[1], 0xDEADBEEF, px[2], 0xDEADBEEF};
  // With a pitch of 2, a width of 1 and three rows, the 0xDEADBEEF filler words fall in the pitch
  // gap. If they were read, the result would differ from the one long row.
  EXPECT_EQ(capture_checksum(rows, 2, 1, 3), raw);
  const uint32_t zero = 0;
  // Zero bytes leave a raw update from 0 at 0, so an all-zero picture checks to 0.
  EXPECT_EQ(capture_checksum(&zero, 1, 1, 1), 0u);
}

TEST(PresentCapture, Luma) {
  // The mean of 255 and 1 is 128.
  const uint32_t px[2] = {0x00FFFFFF, 0x00030000};  // 255 and 1
  EXPECT_DOUBLE_EQ(capture_luma(px, 2, 2, 1), 128.0);
}

TEST(PresentCapture, PpmAndTheSwitches) {
  hosttest::ScratchDir dir("capture");
  // The switches ask for one PPM at frame 3 (hex is accepted), and a present log plus per-present
  // PPMs for frames 2 to 3.
  env_set("TALVOR_SCREENSHOT", (dir / "shot.ppm").c_str());
  env_set("TALVOR_SCREENSHOT_FRAME", "0x3");
  env_set("TALVOR_SCREENSHOT_DIR", dir.path().c_str());
  env_set("TALVOR_SCREENSHOT_FROM", "2");
  env_set("TALVOR_SCREENSHOT_TO", "3");
  CaptureSettings c{};
  capture_read_settings(&c);
  const uint32_t px[2] = {0x00102030, 0x00405060};
  // Five frames are processed but only frames 2 and 3 fall in the range. They are logged as
  // presents 0 and 1, so there is no present 2 line and no third per-present PPM.
  for (uint32_t frame = 1; frame <= 5; frame++) capture_process(&c, frame, 0.5f, px, 2, 2, 1);
  capture_close(&c);
  // The 11-byte P6 header is followed by R, G, B taken from each XRGB pixel, for 17 bytes in all.
  EXPECT_EQ(hosttest::read_file(dir / "shot.ppm"), std::string("P6\n2 1\n255\n\x10\x20\x30\x40\x50\x60", 17));
  std::string log = hosttest::read_text(dir / "presents.csv");
  char want_line[64];
  // Each log line holds the present index, the frame number, alpha to four places, the CRC as
  // eight hex digits and the luma to three places.
  snprintf(want_line, sizeof want_line, "0,2,0.5000,%08x,%.3f\n", capture_checksum(px, 2, 2, 1),
           capture_luma(px, 2, 2, 1));
  // rfind at position 0 returning 0 checks that the log starts with the header line.
  EXPECT_EQ(log.rfind("present,frame,alpha,crc32,luma\n", 0), 0u) << log;
  EXPECT_NE(log.find(want_line), std::string::npos) << log;
  EXPECT_NE(log.find("\n1,3,"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2,"), std::string::npos) << log;
  EXPECT_TRUE(hosttest::exists(dir / "present_000000.ppm"));
  EXPECT_TRUE(hosttest::exists(dir / "present_000001.ppm"));
  EXPECT_FALSE(hosttest::exists(dir / "present_000002.ppm"));
  // The switches are cleared so that later tests reading the settings start without them.
  for (const char* v : {"TALVOR_SCREENSHOT", "TALVOR_SCREENSHOT_FRAME", "TALVOR_SCREENSHOT_DIR",
                        "TALVOR_SCREENSHOT_FROM", "TALVOR_SCREENSHOT_TO"})
    env_unset(v);
}

TEST(PresentScreenshot, FileNameBmpAndRepeatGuard) {
  char name[96];
  screenshot_file_name(LocalTime{2024, 3, 9, 7, 5, 1}, name, sizeof name);
  // The name zero-pads each time field to two digits after a four-digit year.
  EXPECT_STREQ(name, "screenshots/screenshot_20240309_070501.bmp");

  hosttest::ScratchDir dir("screenshot");
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(screenshot_write_bmp("s.bmp", px, 1, 2));
  std::string f = hosttest::read_file("s.bmp");
  // 62 bytes are the 14-byte file header, the 40-byte info header and two 4-byte pixels.
  ASSERT_EQ(f.size(), 62u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  // Byte 2 is the low byte of the file size.
  EXPECT_EQ(uint8_t(f[2]), 62);
  EXPECT_EQ(uint8_t(f[22]), 2);   // positive height: rows bottom-up
  EXPECT_EQ(uint8_t(f[28]), 32);
  EXPECT_EQ(uint8_t(f[34]), 8);
  // Pixel data begins at offset 54, right after the two headers.
  EXPECT_EQ(uint8_t(f[54]), 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(screenshot_save(px, 1, 2));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Screenshot saved: screenshots/screenshot_", 0), 0u) << out;

  // Two presses 0.3 s apart produce one screenshot; a third after 0.5 s another.
  double last = kScreenshotNever;
  // The first press is always taken. A press 0.3 s after an accepted one is refused, and one 0.5 s
  // after it is taken.
  EXPECT_TRUE(screenshot_accept(&last, 100.0));
  EXPECT_FALSE(screenshot_accept(&last, 100.3));
  EXPECT_TRUE(screenshot_accept(&last, 100.5));
  // The flash fades linearly from 0.5 to 0 over 0.15 s, so halfway, at 0.075 s, it is 0.25.
  EXPECT_DOUBLE_EQ(screenshot_flash_alpha(0), 0.5);
  EXPECT_DOUBLE_EQ(screenshot_flash_alpha(0.075), 0.25);
  EXPECT_DOUBLE_EQ(screenshot_flash_alpha(0.15), 0);
}

}  // namespace
