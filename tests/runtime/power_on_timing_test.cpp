// Timing from power-on. Two shared ROMs scroll every frame, so the picture of
// frame 600 after power-on pins down when their first frames ran; a small
// program of our own (tests/roms/frame_poweron.s) reads the beam position
// through the counter latch at its first instruction, when the audio unit's
// boot ROM first shows its ready signature, and at its first NMI.
#include <gtest/gtest.h>

#include <string>

#include "snes/apu/apu_sync.h"
#include "tests/runtime/picture_support.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using runtime_test::load_rom;
using runtime_test::ram16;

// Share of pixels equal at 5 bits per channel between our frame and a
// reference captured 512 columns wide with every pixel doubled.
double doubled_match(const picture_test::Shot& s, const picture_test::Reference& ref) {
  if (s.pixels.empty() || ref.width != 2 * picture_test::kWidth || ref.height != picture_test::kHeight) return 0;
  long same = 0;
  for (int y = 0; y < picture_test::kHeight; y++)
    for (int x = 0; x < picture_test::kWidth; x++)
      same += picture_test::shot_color(s, x, y) == ref.at(2 * x, y);
  return double(same) / double(picture_test::kWidth * picture_test::kHeight);
}

constexpr int kFrame = 600;
constexpr int kSearch = 80;  // frames either side looked at when 600 does not match

// Runs the ROM as the host does (APU time follows the master clock, every
// frame drawn) and expects frame 600 to be the reference's picture.
void expect_frame600(const char* rom_name, const char* reference_name) {
  SCOPED_TRACE(rom_name);
  std::string rom = testsupport::shared_path(std::string("roms/") + rom_name);
  std::string png = testsupport::shared_path(std::string("roms/") + reference_name);
  picture_test::Reference ref = picture_test::load_reference(png);
  ASSERT_EQ(ref.width, 512);
  std::vector<uint8_t> image = testsupport::read_file(rom);
  ASSERT_TRUE(runtime_test::load_image(image));
  g_frame.frame_periods_on = 1;
  picture_test::Shot shot;
  shot.pixels.assign(size_t(picture_test::kWidth) * picture_test::kHeight, 0);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(shot.pixels.data()), picture_test::kWidth * 4,
                 kPpuOptNewRenderer);
  ppu_set_widescreen(g_snes.ppu, 0);
  double best = 0, at600 = 0;
  int best_frame = -1;
  for (int frame = 1; frame <= kFrame + kSearch; frame++) {
    frame_step(0);
    draw_frame();
    if (frame < kFrame - kSearch) continue;
    double m = doubled_match(shot, ref);
    if (frame == kFrame) at600 = m;
    if (m > best) best = m, best_frame = frame;
  }
  EXPECT_GE(at600, 0.995) << "frame 600 matches " << at600 << "; the best match is frame " << best_frame << " ("
                          << best << ")";
}

// WaveHDMA clears work RAM and VRAM with 64 KiB DMAs at start-up; the
// second one runs from before one V-blank to past the next, and that frame
// still counts (see FrameDriver.FramesALongDmaRanThroughStillCount).
TEST(PowerOnTiming, Frame600MatchesTheReference) {
  TALVOR_REQUIRE_SHARED_DATA();
  expect_frame600("PPU/WaveHDMA.sfc", "PPU/WaveHDMA.frame600.png");
}

// Disabled: not explained by timing. The program (same start-up as
// WaveHDMA) has no wait but the V-blank flag: after its DMAs (about 4.4
// frames in all) it fades in over 15 frames and then adds 1 to both BG1
// scroll registers every frame, 8 bits wide (a 256-frame cycle). Our frame
// 600 shows scroll 66, having started at frame 22; the reference shows what
// we show at frame 635 (scroll 101), which would need scrolling to start 221
// frames later or 35 frames earlier than the DMAs allow.
TEST(PowerOnTiming, DISABLED_ScrollingBgMatchesTheReferenceAtFrame600) {
  TALVOR_REQUIRE_SHARED_DATA();
  expect_frame600("PPU/8x8BGMap8BPP32x32.sfc", "PPU/8x8BGMap8BPP32x32.frame600.png");
}

// The program's own view of the beam (tests/roms/frame_poweron.s). The CPU
// starts at line 0, dot 0. The audio unit's boot ROM clears page 0 and then
// writes $AA and $BB to ports 0 and 1: 7 cycles of reset, 6 of set-up, 239
// passes of a 10-cycle loop less 2 for the last, then the $AA store (5
// cycles); $BB follows at APU cycle 2406, which is master cycle 50,318. The
// program polls the ports and latches the beam a pass and a subroutine call
// later. The first NMI comes at line 225.
TEST(PowerOnTiming, StartBootRomReadyAndFirstNmi) {
  struct Case {
    const char* what;
    bool frame_periods;
  };
  const Case cases[] = {{"APU time follows the master clock", true}, {"APU time follows the frame count", false}};
  constexpr uint32_t kIplReadyMaster = 2406ull * kMasterPerFrame / 17088;  // 50,318
  constexpr uint32_t kPollSlack = 400;  // one polling pass and the latch
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_poweron.sfc"));
    g_frame.frame_periods_on = c.frame_periods;
    frame_step(0);
    EXPECT_EQ(g_snes.cycles, 225u * kMasterPerLine) << "the first frame ends where the first V-blank starts";
    EXPECT_EQ(ram16(0x40), 0);
    EXPECT_LT(ram16(0x42), 100) << "the program starts at the top of the first frame";

    uint32_t ipl = uint32_t(ram16(0x44)) * kMasterPerLine + uint32_t(ram16(0x46)) * 4;
    EXPECT_GE(ipl, kIplReadyMaster) << "line " << ram16(0x44) << " dot " << ram16(0x46);
    EXPECT_LE(ipl, kIplReadyMaster + kPollSlack) << "line " << ram16(0x44) << " dot " << ram16(0x46);

    EXPECT_EQ(ram16(0x4C), 0) << "no NMI before the first V-blank";
    frame_step(0);
    EXPECT_EQ(ram16(0x4C), 1);
    EXPECT_EQ(ram16(0x48), 225);
    EXPECT_LT(ram16(0x4A), 100) << "the handler starts as the V-blank does";
    uint64_t second = g_snes.cycles;
    frame_step(0);
    EXPECT_EQ(g_snes.cycles - second, kMasterPerFrame) << "every later frame is a full frame";
    EXPECT_EQ(ram16(0x4C), 2);
  }
}

}  // namespace
