// The Super FX demos draw into a bitmap in cartridge RAM; their reference
// pictures show it centred on the screen, inside a band that an HDMA table
// opens (the 192-line one shows only 185 of its lines). The band depends on
// the DMA unit, the bitmap only on the GSU: here the bitmap the GSU left in
// RAM is compared with the reference wherever the band shows it, pixel for
// pixel (set pixels are white there, clear ones blue).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "snes/cart/cart.h"
#include "snes/coproc/gsu.h"
#include "tests/runtime/picture_support.h"

using namespace picture_test;

namespace {

// Colour index of pixel (x, y) of a 2 bpp GSU screen `height` lines high,
// characters in columns as the PLOT addressing lays them out.
int bitmap_pixel(const uint8_t* ram, uint32_t ram_size, uint32_t base, int height, int x, int y) {
  uint32_t cn = uint32_t(y >> 3) + uint32_t(x >> 3) * uint32_t(height / 8);
  uint32_t row = base + cn * 16 + uint32_t(y & 7) * 2;
  int bit = 7 - (x & 7);
  int lo = ram[row % ram_size] >> bit & 1;
  int hi = ram[(row + 1) % ram_size] >> bit & 1;
  return lo | hi << 1;
}

TEST(GsuDemos, BitmapsMatchTheReferenceBand) {
  TALVOR_REQUIRE_SHARED_DATA();
  const char* shapes[] = {"FillPoly", "PlotLine", "PlotPixel"};
  const int heights[] = {128, 160, 192};
  for (const char* shape : shapes)
    for (int height : heights) {
      std::string name = "GSU/GSU2BPP256x" + std::to_string(height) + shape;
      SCOPED_TRACE(name);
      Shot shot = run_rom(testsupport::shared_path("roms/" + name + ".sfc"), 30, 0);
      ASSERT_FALSE(shot.pixels.empty());
      const Gsu* gsu = static_cast<const Gsu*>(g_cart.superfx);
      ASSERT_NE(gsu, nullptr);
      Reference ref = load_reference(testsupport::shared_path("roms/" + name + ".png"));
      ASSERT_EQ(ref.width, kWidth);
      // The bitmap sits about centred; its exact line is the picture
      // processor's business, so the best of a few placements is taken.
      uint32_t base = uint32_t(gsu->scbr) << 10;
      int best_equal = -1, best_shown = 1, lit = 0, best_top = 0, inked = 0;
      for (int top = (kHeight - height) / 2 - 4; top <= (kHeight - height) / 2 + 4; top++) {
        int equal = 0, shown = 0, white_seen = 0, white_set = 0;
        for (int y = 0; y < height && top + y < kHeight; y++) {
          if (top + y < 0) continue;
          if (ref.at(0, top + y) == 0 && ref.at(kWidth - 1, top + y) == 0) continue;  // outside the band
          shown++;
          for (int x = 0; x < kWidth; x++) {
            bool white = (ref.at(x, top + y) & 0x1F) > 16;  // red is high only in white
            bool set = bitmap_pixel(g_cart.sram, g_cart.sram_size, base, height, x, y) != 0;
            equal += white == set;
            white_seen += white;
            white_set += white && set;
          }
        }
        if (shown && double(equal) / shown > double(best_equal) / best_shown) {
          best_equal = equal, best_shown = shown, lit = white_seen, best_top = top, inked = white_set;
        }
      }
      int shown = best_shown, equal = best_equal;
      printf("[gsu-bitmap] bitmap row 0 on line %d, %d lines shown\n", best_top, shown);
      EXPECT_GE(shown, height - 8) << "the band shows most of the bitmap";
      double share = double(equal) / (shown * kWidth);
      printf("[gsu-bitmap] %-32s %6.2f%% (%d white pixels in the reference)\n", name.c_str(), share * 100, lit);
      EXPECT_GT(lit, 0) << "the reference band shows a drawing";
      EXPECT_EQ(inked, lit) << "every white pixel of the reference is set in the bitmap";
      EXPECT_GE(share, kRequiredShare);
    }
}

}  // namespace
