// The shared ROMs drawn as the console shows them (hi-res output: 512
// half-columns and 448 rows), against the references that are 512 wide:
// the interlaced font (both fields woven) and the LZ77 artwork; and
// low-resolution references, whose pixels the picture doubles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/runtime/picture_support.h"

using namespace picture_test;

namespace {

constexpr int kWideWidth = 2 * kWidth;
constexpr int kWideHeight = 2 * kHeight;

// A fresh console running `path` for `frames` frames, every frame drawn into
// a 512 x 448 picture.
std::vector<uint32_t> run_wide(const std::string& path, int frames, uint32_t options) {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> image = testsupport::read_file(path);
  if (!runtime_fresh_console(image.data(), image.size(), &kHooks)) return pixels;
  pixels.assign(size_t(kWideWidth) * kWideHeight, 0xDEADBEEF);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(pixels.data()), kWideWidth * 4,
                 options | kPpuOptHiResOutput);
  ppu_set_widescreen(g_snes.ppu, 0);
  for (int i = 0; i < frames; i++) {
    frame_step(0);
    draw_frame();
  }
  return pixels;
}

uint16_t wide_color(const std::vector<uint32_t>& px, int x, int y) {
  uint32_t p = px[size_t(y) * kWideWidth + x];
  return uint16_t(to5(int(p >> 16 & 0xFF)) | to5(int(p >> 8 & 0xFF)) << 5 | to5(int(p & 0xFF)) << 10);
}

// Share of equal pixels over every column of the output rows that `ref_row`
// maps to a reference row (-1: not compared), and of those not black in
// either picture.
Share compare_wide(const std::vector<uint32_t>& px, const Reference& ref, int (*ref_row)(int row)) {
  Share out;
  long equal = 0, ink = 0, ink_equal = 0;
  for (int y = 0; y < kWideHeight; y++) {
    int ry = ref_row(y);
    if (ry < 0 || ry >= ref.height) continue;
    for (int x = 0; x < kWideWidth; x++) {
      uint16_t a = wide_color(px, x, y), b = ref.at(x, ry);
      out.compared++;
      equal += a == b;
      if (a || b) {
        ink++;
        ink_equal += a == b;
      }
    }
  }
  if (out.compared) out.equal = double(equal) / double(out.compared);
  if (ink) out.ink = double(ink_equal) / double(ink);
  return out;
}

// Output row y shows interlace line y + 2; where the font reference keeps it
// (see interlace_font_row in the picture table).
int font_row(int y) { return y + 2 + 7 + (y + 2 + 6) / 30; }

TEST(PicturesHiRes, InterlacedFontWovenFromBothFields) {
  TALVOR_REQUIRE_SHARED_DATA();
  Reference ref = load_reference(testsupport::shared_path("roms/PPU/InterlaceFont.png"));
  ASSERT_EQ(ref.width, kWideWidth);
  ASSERT_EQ(ref.height, kWideHeight);
  for (const Renderer& renderer : kRenderers) {
    std::vector<uint32_t> px = run_wide(testsupport::shared_path("roms/PPU/InterlaceFont.sfc"), 31, renderer.options);
    ASSERT_FALSE(px.empty());
    Share share = compare_wide(px, ref, font_row);
    printf("[picture] hi-res PPU/InterlaceFont.sfc %-9s %6.2f%% (lit pixels %6.2f%%)\n", renderer.name,
           share.equal * 100, share.ink * 100);
    EXPECT_GE(share.equal, kRequiredShare) << renderer.name;
    EXPECT_GE(share.ink, kRequiredShare) << renderer.name;
  }
}

// Progressive low-resolution pictures: every pixel of the 256 x 224
// reference covers two half-columns on two rows.
TEST(PicturesHiRes, LowResPicturesDoubled) {
  TALVOR_REQUIRE_SHARED_DATA();
  struct Case {
    const char* rom;
    const char* reference;
  };
  const Case cases[] = {
      {"PPU/HiColor3840.sfc", "PPU/HiColor3840.png"},
      {"PPU/HiColor64PerTileRow.sfc", "PPU/HiColor64PerTileRow.png"},
      {"PPU/WindowHDMA.sfc", "PPU/WindowHDMA.png"},
      {"PPU/RedSpaceHDMA.sfc", "PPU/RedspaceHDMA.png"},
      {"PPU/8x8BGMapTileFlip.sfc", "PPU/8x8BGMapTileFlip.png"},
  };
  for (const Case& c : cases) {
    Reference ref = load_reference(testsupport::shared_path(std::string("roms/") + c.reference));
    ASSERT_EQ(ref.width, kWidth) << c.reference;
    for (const Renderer& renderer : kRenderers) {
      std::vector<uint32_t> px = run_wide(testsupport::shared_path(std::string("roms/") + c.rom), 30, renderer.options);
      ASSERT_FALSE(px.empty()) << c.rom;
      long equal = 0;
      for (int y = 0; y < kWideHeight; y++)
        for (int x = 0; x < kWideWidth; x++) equal += wide_color(px, x, y) == ref.at(x / 2, y / 2);
      double share = double(equal) / double(kWideWidth * kWideHeight);
      printf("[picture] hi-res %-32s %-9s %6.2f%%\n", c.rom, renderer.name, share * 100);
      EXPECT_GE(share, kRequiredShare) << c.rom << " with the " << renderer.name << " renderer";
    }
  }
}

// The LZ77 reference is the source artwork (512 x 448), not a capture: a
// loose check, within two 5-bit levels per channel, now at its full size.
TEST(PicturesHiRes, DecompressedArtworkAtFullSize) {
  TALVOR_REQUIRE_SHARED_DATA();
  Reference ref = load_reference(testsupport::shared_path("roms/Misc/LZ77WRAMGFX.png"));
  ASSERT_EQ(ref.width, kWideWidth);
  std::vector<uint32_t> px = run_wide(testsupport::shared_path("roms/Misc/LZ77WRAMGFX.sfc"), 61, 0);
  ASSERT_FALSE(px.empty());
  // Rows in place: the artwork a row up or down matches clearly worse.
  double share[3];
  for (int shift : {-1, 0, 1}) {
    long close_px = 0, n = 0;
    for (int y = 0; y < kWideHeight; y++) {
      int ry = y + shift;
      if (ry < 0 || ry >= ref.height) continue;
      for (int x = 0; x < kWideWidth; x++, n++) close_px += close(wide_color(px, x, y), ref.at(x, ry), 2);
    }
    share[shift + 1] = double(close_px) / double(n);
  }
  printf("[picture] hi-res Misc/LZ77WRAMGFX.sfc loose share %.2f%% (a row off: %.2f%%, %.2f%%)\n", share[1] * 100,
         share[0] * 100, share[2] * 100);
  EXPECT_GE(share[1], 0.99);
  EXPECT_GT(share[1], share[0] + 0.01);
  EXPECT_GT(share[1], share[2] + 0.01);
}

}  // namespace
