// The state dump's files: which are written, the picture's width rule, and
// the result when a file cannot be written.
#include "diag/state_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/le_bytes.h"
#include "snes/cart/cart.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// A picture whose every pixel tells its column and row: blue = x, green = y.
std::vector<uint8_t> numbered_picture(int pitch_pixels, int height) {
  // Four bytes per pixel in blue, green, red, unused order, the order the dump's .bgrx file is
  // read back in; pitch_pixels is the full buffer row, not the visible width.
  std::vector<uint8_t> fb(size_t(pitch_pixels) * size_t(height) * 4);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < pitch_pixels; x++) {
      uint8_t* p = &fb[(size_t(y) * size_t(pitch_pixels) + size_t(x)) * 4];
      // Red holds the column's high byte, so columns past 255 (up to 383 here) are still told
      // apart; green takes only the row's low byte, which is enough for the heights used.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x >> 8), p[3] = 0;
    }
  return fb;
}

class StateDump : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::temp_dir("state-dump");
    // The dumped memories then hold the test program's state after three frames.
    ASSERT_TRUE(runtime_test::load_rom("wlog_writes.sfc"));
    runtime_test::run_frames(3);
  }
  std::string dir_;
};

TEST_F(StateDump, PictureWidthFollowsMarginAndPitch) {
  struct Case {
    const char* name;
    int margin;
    int pitch_pixels;
    int expected_width;
    int first_column;  // of the picture rows, in the buffer
  };
  // The cases expect this: when the pitch holds 256 columns plus a margin on each side, the whole
  // pitch is written from column 0 (64 + 256 + 64 = 384). When it does not, as with 320, only 256
  // columns are written, starting one margin in at column 64.
  const Case cases[] = {
      {"widescreen", 64, 384, 384, 0},
      {"no margin", 0, 256, 256, 0},
      {"pitch too narrow for the margin", 64, 320, 256, 64},
  };
  const int height = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> fb = numbered_picture(c.pitch_pixels, height);
    // The stride goes in as bytes, four per pixel; 0 means every file was written.
    ASSERT_EQ(state_dump(dir_.c_str(), c.name, fb.data(), c.pitch_pixels * 4, c.margin, height, 7), 0);
    std::string base = dir_ + "/" + c.name;
    std::vector<uint8_t> bgrx = testsupport::read_file(base + ".fb.bgrx");
    // The raw file holds only the chosen width, not the pitch: the narrow case gives 256 * 4 * 4 =
    // 4096 bytes.
    ASSERT_EQ(bgrx.size(), size_t(c.expected_width) * height * 4);
    // Blue of the first pixel is the column it was copied from, 64 when the margin is cut off.
    EXPECT_EQ(bgrx[0], uint8_t(c.first_column));
    // Green of the last row's first pixel is that row's number, 3.
    EXPECT_EQ(bgrx[(size_t(height - 1) * c.expected_width) * 4 + 1], height - 1);

    std::vector<uint8_t> bmp = testsupport::read_file(base + ".fb.bmp");
    // BMP rows of 24-bit pixels are padded up to a multiple of four bytes; 256 * 3 = 768 and 384 *
    // 3 = 1152 need no padding.
    const size_t row = (size_t(c.expected_width) * 3 + 3) & ~size_t(3);
    // The 54 bytes of file and info headers come before the pixels.
    ASSERT_EQ(bmp.size(), 54 + row * height);
    // Offset 28 of the header holds the bits per pixel.
    EXPECT_EQ(get16(bmp.data() + 28), 24);
    EXPECT_EQ(int32_t(get32(bmp.data() + 22)), height);  // bottom-up
    EXPECT_EQ(bmp[54], uint8_t(c.first_column));        // bottom row first
    // Pixels are stored blue, green, red, so byte 55 is green: the bottom row's number, 3.
    EXPECT_EQ(bmp[55], height - 1);

    std::vector<uint8_t> info = testsupport::read_file(base + ".info.json");
    std::string text(info.begin(), info.end());
    // The width is matched as exact JSON text, spacing included.
    EXPECT_NE(text.find("\"fb_width\": " + std::to_string(c.expected_width) + ", \"fb_height\": 4"), std::string::npos)
        << text;
  }
}

TEST_F(StateDump, BoardWithoutSramWritesNoSramFileAndIsComplete) {
  // The test program's board has no save RAM, which the missing .sram.bin below depends on.
  ASSERT_EQ(g_cart.sram_size, 0u);
  // A null picture with zero sizes, so no picture files are expected.
  ASSERT_EQ(state_dump(dir_.c_str(), "plain", nullptr, 0, 0, 0, 3), 0);
  const std::vector<std::pair<const char*, size_t>> files = {
      {".wram.bin", 131072}, {".vram.bin", 65536}, {".cgram.bin", 512}, {".oam.bin", 544}, {".apu_ram.bin", 65536}};
  for (const auto& [suffix, size] : files) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(fs::file_size(dir_ + "/plain" + suffix), size);
  }
  for (const char* suffix : {".regs.json", ".ppuw.tsv", ".dma.tsv", ".apu.tsv", ".info.json"})
    EXPECT_TRUE(fs::exists(dir_ + "/plain" + suffix)) << suffix;
  EXPECT_FALSE(fs::exists(dir_ + "/plain.sram.bin"));
  EXPECT_FALSE(fs::exists(dir_ + "/plain.fb.bgrx"));
  EXPECT_FALSE(fs::exists(dir_ + "/plain.gsu.tsv"));
  std::vector<uint8_t> wram = testsupport::read_file(dir_ + "/plain.wram.bin");
  // The work RAM file must be a byte-for-byte copy of g_ram.
  EXPECT_TRUE(std::equal(wram.begin(), wram.end(), g_ram));
  // The APU port table opens with its header whatever the log holds.
  std::vector<uint8_t> apu = testsupport::read_file(dir_ + "/plain.apu.tsv");
  // An rfind at position 0 tests that the text starts with the header line.
  EXPECT_EQ(std::string(apu.begin(), apu.end()).rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u);
}

TEST_F(StateDump, FilesThatCannotBeOpenedMakeThePartialResult) {
  testing::internal::CaptureStderr();
  // The folder does not exist, so files cannot be opened there; the message names the work RAM
  // file's full path.
  int result = state_dump((dir_ + "/missing-folder").c_str(), "x", nullptr, 0, 0, 0, 3);
  std::string err = testing::internal::GetCapturedStderr();
  // -1 reports that some files were not written, and the call returns instead of ending the
  // process.
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("state_dump: cannot open '" + dir_ + "/missing-folder/x.wram.bin'"), std::string::npos) << err;
}

TEST_F(StateDump, EmptyFolderMeansTheWorkingFolder) {
  fs::path saved = fs::current_path();
  // The working folder is changed for the whole process and is put back before the check, whatever
  // the dump returned.
  fs::current_path(dir_);
  // An empty folder string gives bare file names, which resolve against the working folder.
  EXPECT_EQ(state_dump("", "here", nullptr, 0, 0, 0, 3), 0);
  fs::current_path(saved);
  EXPECT_TRUE(fs::exists(dir_ + "/here.wram.bin"));
}

}  // namespace
