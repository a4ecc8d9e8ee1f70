// The shared ROMs whose reference is not the picture after a fixed number of
// idle frames: two need joypad input to reach the state their reference
// shows, one is animated. Input goes in through the frame step as the host
// feeds it; every frame is drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/runtime/picture_support.h"

using namespace picture_test;

namespace {

struct Case {
  const char* rom;
  const char* reference;
  const char* how;
  std::vector<InputStep> steps;
};

// Found by reading the ROMs' state as the buttons move it. RotZoom: R turns
// one step (1/256 turn) per frame, A zooms out by 1/256 per frame, the d-pad
// moves the view one texel per frame; the reference is angle 48, scale $174,
// centre (798, 800) with the map wrapping, i.e. (-226, -224) from (128, 128).
// MosaicMode3: R held raises the mosaic size by one every 8 frames of its own
// count; after 30 idle frames (its start-up DMAs run through one V-blank,
// which still counts as a frame) size 16 is written on the 120th held frame,
// during V-blank.
const Case kCases[] = {
    {"PPU/RotZoom.sfc", "PPU/RotZoom.png", "rotated, zoomed and moved by input",
     {{0, 30}, {kR, 48}, {0, 2}, {kA, 116}, {0, 2}, {kUp | kLeft, 352}, {kLeft, 2}, {0, 2}}},
    {"PPU/MosaicMode3.sfc", "PPU/MosaicMode3.png", "mosaic 16, on the frame that sets it",
     {{0, 30}, {kR, 120}}},
    {"PPU/MosaicMode3.sfc", "PPU/MosaicMode3.png", "mosaic 16, frames later", {{0, 30}, {kR, 120}, {0, 5}}},
};

TEST(PicturesByInput, ReachTheReferenceState) {
  TALVOR_REQUIRE_SHARED_DATA();
  for (const Case& c : kCases) {
    Reference ref = load_reference(testsupport::shared_path(std::string("roms/") + c.reference));
    ASSERT_FALSE(ref.rgb.empty()) << c.reference;
    for (const Renderer& renderer : kRenderers) {
      Shot shot = run_rom(testsupport::shared_path(std::string("roms/") + c.rom), c.steps, renderer.options);
      ASSERT_FALSE(shot.pixels.empty()) << c.rom;
      Share share = compare(shot, ref);
      printf("[picture] %-24s %-9s %6.2f%% (%s)\n", c.rom, renderer.name, share.equal * 100, c.how);
      EXPECT_GE(share.equal, kRequiredShare) << c.rom << " " << c.how << " with the " << renderer.name << " renderer";
    }
  }
}

// Row `row` of the shot is the reference's row turned left by some amount;
// returns it, or -1.
int row_rotation(const Shot& s, const Reference& ref, int row) {
  for (int k = 0; k < kWidth; k++) {
    int x = 0;
    while (x < kWidth && shot_color(s, x, row) == ref.at((x + k) % kWidth, row)) x++;
    if (x == kWidth) return k;
  }
  return -1;
}

// WaveHDMA animates one HDMA table entry per frame over a 672-frame cycle.
// Frame 186 is the reference's phase (looked at; so is frame 400), and so is
// one cycle later. At any other phase HDMA only moves BG1 sideways line by
// line: every row is the reference's row turned, by amounts that follow a
// smooth wave down the screen.
TEST(PicturesByInput, WaveHdmaPhaseAndShape) {
  TALVOR_REQUIRE_SHARED_DATA();
  const std::string rom = testsupport::shared_path("roms/PPU/WaveHDMA.sfc");
  Reference ref = load_reference(testsupport::shared_path("roms/PPU/WaveHDMA.png"));
  ASSERT_EQ(ref.width, kWidth);
  for (const Renderer& renderer : kRenderers) {
    for (int frames : {186, 186 + 672}) {
      Shot shot = run_rom(rom, frames, renderer.options);
      ASSERT_FALSE(shot.pixels.empty());
      Share share = compare(shot, ref);
      printf("[picture] PPU/WaveHDMA.sfc frame %d %-9s %6.2f%%\n", frames, renderer.name, share.equal * 100);
      EXPECT_GE(share.equal, kRequiredShare) << renderer.name << " frame " << frames;
    }

    Shot shot = run_rom(rom, 400, renderer.options);
    ASSERT_FALSE(shot.pixels.empty());
    EXPECT_LT(compare(shot, ref).equal, 0.5) << "another phase looks different";
    std::set<int> shifts;
    int previous = -1;
    for (int row = 0; row < kHeight; row++) {
      int k = row_rotation(shot, ref, row);
      ASSERT_GE(k, 0) << renderer.name << ": row " << row << " is no turned reference row";
      bool plain = true;  // a row of one colour (the bottom one) fits every turn
      for (int x = 1; x < kWidth && plain; x++) plain = ref.at(x, row) == ref.at(0, row);
      if (plain) continue;
      if (previous >= 0) {
        int step = std::abs(k - previous);
        EXPECT_LE(std::min(step, kWidth - step), 8) << renderer.name << ": row " << row;
      }
      previous = k;
      shifts.insert(k);
    }
    EXPECT_GE(shifts.size(), 16u) << renderer.name << ": the rows follow a wave";
  }
}

}  // namespace
