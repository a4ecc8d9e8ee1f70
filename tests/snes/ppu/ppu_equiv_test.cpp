// The optimised line renderer must give the per-pixel renderer's picture in
// modes 0-3 and 7. Each case fills video memory from a seed (sparse tile data, so
// layers overlap with holes), sets the registers it names, and compares every
// pixel of all 224 lines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "snes/ppu/ppu.h"
#include "tests/snes/ppu/ppu_test_scene.h"

using namespace ppu_test;

namespace {

struct Case {
  const char* name;
  uint8_t bgmode;  // mode, mode-1 BG3 priority bit, tile sizes
  int ext;
  uint8_t tm, ts, tmw, tsw;
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t cgwsel, cgadsub;
  uint8_t mosaic;
  uint8_t inidisp;
  uint32_t options;  // besides the renderer bit
  uint8_t m7sel, setini;
  // Not rotated: matrix C is 0 and A this (0: the seed's random matrix).
  int16_t level_a = 0;
};

const Case cases[] = {
    {"mode0 all layers", 0x00, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode0 16px tiles", 0xF0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    // Mode 0 colour math on BG2/BG4 kept alike: the two renderers read BG4's bit differently.
    {"mode0 math", 0x00, 0, 0x1F, 0x1F, 0, 0, 0, 0, 0, 0x02, 0x4A, 0, 0x0F, 0, 0, 0},
    {"mode1", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode1 bg3 front", 0x09, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode1 widescreen", 0x09, 64, 0x17, 0x04, 0, 0, 0, 0, 0, 0x02, 0x44, 0, 0x0F, 0, 0, 0},
    {"mode1 wide max", 0x31, 272, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode1 windows", 0x01, 16, 0x17, 0x17, 0x17, 0x17, 0xB3, 0x0E, 0x3B, 0x52, 0x13, 0, 0x0F, 0, 0, 0},
    {"mode1 sub add", 0x01, 0, 0x13, 0x04, 0, 0, 0, 0, 0, 0x02, 0x3F, 0, 0x0F, 0, 0, 0},
    {"mode1 sub half", 0x01, 32, 0x11, 0x16, 0, 0, 0, 0, 0, 0x02, 0x7F, 0, 0x0F, 0, 0, 0},
    {"mode1 subtract", 0x01, 0, 0x13, 0x14, 0, 0, 0, 0, 0, 0x02, 0xBF, 0, 0x0B, 0, 0, 0},
    {"mode1 sub subtract half", 0x01, 0, 0x17, 0x10, 0, 0, 0, 0, 0, 0x02, 0xFF, 0, 0x0F, 0, 0, 0},
    {"mode1 clip prevent", 0x01, 8, 0x17, 0x02, 0, 0, 0, 0, 0x30, 0x92, 0x25, 0, 0x0F, 0, 0, 0},
    {"mode1 clip always", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0xC0, 0x01, 0, 0x0F, 0, 0, 0},
    {"mode1 mosaic", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0x57, 0x0F, 0, 0, 0},
    {"mode1 no sprite limits", 0x01, 64, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F,
     kPpuOptNoSpriteLimits, 0, 0},
    {"mode1 dim", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x05, 0, 0, 0},
    // Colour math with the fixed colour only: add, subtract and halve, dimmed.
    {"mode1 fixed add", 0x01, 16, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x15, 0, 0x0F, 0, 0, 0},
    {"mode1 fixed subtract half dim", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0xE3, 0, 0x09, 0, 0, 0},
    {"mode1 fixed half backdrop", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x70, 0, 0x0F, 0, 0, 0},
    {"mode2 offset per tile", 0x02, 0, 0x13, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode2 opt wide math", 0x32, 48, 0x13, 0x13, 0x02, 0x01, 0x23, 0, 0x02, 0x22, 0x43, 0, 0x0F, 0, 0, 0},
    {"mode3", 0x03, 0, 0x13, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0, 0},
    {"mode3 direct colour", 0x03, 16, 0x13, 0x11, 0, 0, 0, 0, 0, 0x03, 0x01, 0, 0x0F, 0, 0, 0},
    {"mode3 direct mosaic", 0x13, 0, 0x13, 0x00, 0, 0, 0, 0, 0, 0x01, 0x00, 0x33, 0x0F, 0, 0, 0},
    {"mode7 wrap", 0x07, 0, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x00, 0},
    {"mode7 flipped wide", 0x07, 64, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x03, 0},
    {"mode7 clip transparent", 0x07, 32, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x80, 0},
    {"mode7 clip tile 0 mosaic", 0x07, 16, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0x31, 0x0F, 0, 0xC1, 0},
    {"mode7 direct math", 0x07, 0, 0x11, 0x10, 0, 0, 0, 0, 0, 0x03, 0x41, 0, 0x0C, 0, 0x02, 0},
    {"mode7 extbg math", 0x07, 0, 0x13, 0x12, 0, 0, 0, 0, 0, 0x02, 0x43, 0, 0x0F, 0, 0x00, 0x40},
    {"mode7 extbg windows mosaic", 0x07, 8, 0x13, 0x13, 0x13, 0x13, 0xB3, 0, 0x3B, 0x52, 0x13, 0x23, 0x0F, 0, 0xC0,
     0x40},
    // Lines that read one row of the plane: zoomed in, 1:1, mirrored, zoomed
    // out past the plane's width, EXTBG, and flipped.
    {"mode7 level zoomed in", 0x07, 0, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x00, 0, 127},
    {"mode7 level 1:1 wide", 0x07, 64, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x00, 0, 256},
    {"mode7 level mirrored", 0x07, 16, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x00, 0, -300},
    {"mode7 level past the plane", 0x07, 0, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x00, 0, 0x7FFF},
    {"mode7 level extbg math", 0x07, 0, 0x13, 0x12, 0, 0, 0, 0, 0, 0x02, 0x43, 0, 0x0F, 0, 0x00, 0x40, 200},
    {"mode7 level flipped", 0x07, 0, 0x11, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0F, 0, 0x01, 0, 90},
};

// Random content; the registers of the case on top.
void build(Ppu* p, const Case& c, uint32_t seed) {
  std::mt19937 rng(seed);
  auto rnd = [&] { return uint32_t(rng()); };
  for (uint16_t& w : p->vram) w = uint16_t(rnd() & rnd());  // sparse bit planes
  for (uint16_t& w : p->cgram) w = uint16_t(rnd() & 0x7FFF);
  for (int i = 0; i < 128; ++i) {
    p->oam[i * 2] = uint16_t(rnd());
    p->oam[i * 2 + 1] = uint16_t(rnd());
  }
  for (uint8_t& b : p->oam_high_table) b = uint8_t(rnd());
  auto w = [&](uint8_t reg, uint8_t v) { ppu_write(p, reg, v); };
  w(0x01, uint8_t(rnd()));
  w(0x02, uint8_t(rnd()));
  w(0x03, uint8_t(rnd() & 0x81));  // sometimes the priority rotation
  for (int n = 0; n < 4; ++n) w(uint8_t(0x07 + n), uint8_t(rnd()));
  w(0x0B, uint8_t(rnd()));
  w(0x0C, uint8_t(rnd()));
  for (uint8_t reg = 0x0D; reg <= 0x14; ++reg) {
    w(reg, uint8_t(rnd()));
    w(reg, uint8_t(rnd() & 3));
  }
  for (uint8_t reg = 0x26; reg <= 0x29; ++reg) w(reg, uint8_t(rnd()));
  w(0x2A, uint8_t(rnd()));
  w(0x2B, uint8_t(rnd()));
  for (int k = 0; k < 3; ++k) w(0x32, uint8_t(rnd()));
  // Mode 7: a random matrix, centre and offsets (each register takes two writes).
  for (uint8_t reg = 0x1B; reg <= 0x20; ++reg) {
    w(reg, uint8_t(rnd()));
    w(reg, uint8_t(rnd() & (reg <= 0x1E ? 0x01 : 0x1F)));
  }
  if (c.level_a) {
    w(0x1B, uint8_t(c.level_a));
    w(0x1B, uint8_t(uint16_t(c.level_a) >> 8));
    w(0x1D, 0);
    w(0x1D, 0);
  }
  w(0x1A, c.m7sel);
  w(0x33, c.setini);
  w(0x00, c.inidisp);
  w(0x05, c.bgmode);
  w(0x2C, c.tm);
  w(0x2D, c.ts);
  w(0x2E, c.tmw);
  w(0x2F, c.tsw);
  w(0x23, c.w12sel);
  w(0x24, c.w34sel);
  w(0x25, c.wobjsel);
  w(0x30, c.cgwsel);
  w(0x31, c.cgadsub);
  w(0x06, c.mosaic);
}

TEST(PpuEquivalence, OptimisedRendererMatchesPerPixel) {
  for (const Case& c : cases)
    for (uint32_t seed : {1u, 2u, 3u}) {
      // Seed 3 starts vertical mosaic blocks on line 1, as a drawn frame does.
      const uint8_t mosaic_start = seed == 3 ? 1 : 0;
      Picture a, b;
      Ppu* p = fresh_ppu(a, c.options, c.ext);
      build(p, c, seed);
      p->mosaic_start = mosaic_start;
      draw_lines(p);
      uint8_t flags_pixel = uint8_t(p->time_over << 1 | p->range_over);

      p = fresh_ppu(b, c.options | kPpuOptNewRenderer, c.ext);
      build(p, c, seed);
      p->mosaic_start = mosaic_start;
      draw_lines(p);
      uint8_t flags_fast = uint8_t(p->time_over << 1 | p->range_over);
      EXPECT_EQ(flags_pixel, flags_fast) << c.name;

      int bad = 0;
      for (int line = 1; line <= 224 && bad < 5; ++line)
        for (int x = -a.margin; x < 256 + a.margin && bad < 5; ++x)
          if (a.at(line, x) != b.at(line, x)) {
            ADD_FAILURE() << c.name << " seed " << seed << ": line " << line << " x " << x
                          << " per-pixel " << std::hex << a.at(line, x) << " optimised "
                          << b.at(line, x);
            ++bad;
          }
      // The scenes must actually show something other than the backdrop.
      uint32_t first = a.at(1, 0);
      int differing = 0;
      for (int x = 0; x < 256; ++x) differing += a.at(100, x) != first;
      EXPECT_GT(differing, 16) << c.name << ": scene too plain to compare";
    }
}

// Palettes, the fixed colour and the brightness changed between lines, as
// HDMA does: lines whose only colour math is with the fixed colour must follow
// every change, on lines with the same settings as the line before too.
TEST(PpuEquivalence, FixedColourMathFollowsChangesBetweenLines) {
  const Case c = {"fixed add", 0x01, 0, 0x17, 0x00, 0, 0, 0, 0, 0, 0x00, 0x13, 0, 0x0F, 0, 0, 0};
  Picture pictures[2];
  for (int r = 0; r < 2; ++r) {
    Ppu* p = fresh_ppu(pictures[r], r ? kPpuOptNewRenderer : 0u, 0);
    build(p, c, 7);
    for (int line = 1; line <= 224; ++line) {
      if (line % 5 == 0) p->cgram[(line * 37) & 0xFF] = uint16_t(line * 2654435761u & 0x7FFF);
      if (line % 12 == 0) {
        ppu_write(p, 0x32, uint8_t(0x20 | (line & 31)));  // red
        ppu_write(p, 0x32, uint8_t(0x80 | ((line / 3) & 31)));  // blue
      }
      if (line % 40 == 0) ppu_write(p, 0x00, uint8_t(0x08 + (line / 40) % 8));
      if (line == 150) ppu_write(p, 0x31, 0xD3);  // subtract, halved
      ppu_run_line(p, line);
    }
  }
  int bad = 0;
  for (int line = 1; line <= 224 && bad < 5; ++line)
    for (int x = 0; x < 256 && bad < 5; ++x)
      if (pictures[0].at(line, x) != pictures[1].at(line, x)) {
        ADD_FAILURE() << "line " << line << " x " << x << " per-pixel " << std::hex << pictures[0].at(line, x)
                      << " optimised " << pictures[1].at(line, x);
        ++bad;
      }
}

// The same at hi-res output, also with pseudo-hi-res, whose even
// half-columns (the sub screen) both renderers take from the per-pixel walk.
TEST(PpuEquivalence, HiResOutputMatches) {
  for (const Case& c : cases) {
    if (c.ext > 16 || c.options) continue;
    for (uint8_t setini : {0x00, 0x08}) {
      const int row = (256 + 2 * c.ext) * 2;
      std::vector<uint32_t> out[2];
      for (int r = 0; r < 2; ++r) {
        out[r].assign(size_t(row) * 448, 0xDEADBEEF);
        Picture unused;
        uint32_t options = (r ? kPpuOptNewRenderer : 0u) | kPpuOptHiResOutput;
        Ppu* p = fresh_ppu(unused, options, c.ext);
        ppu_set_output(p, reinterpret_cast<uint8_t*>(out[r].data()), uint32_t(row) * 4, options);
        build(p, c, 7);
        ppu_write(p, 0x33, setini);
        draw_lines(p);
      }
      int bad = 0;
      for (size_t i = 0; i < out[0].size() && bad < 5; ++i)
        if (out[0][i] != out[1][i]) {
          ADD_FAILURE() << c.name << " setini " << int(setini) << ": row " << i / row << " half-column "
                        << i % row << std::hex << " per-pixel " << out[0][i] << " optimised " << out[1][i];
          ++bad;
        }
      // Pseudo-hi-res shows the sub screen somewhere in the even half-columns.
      if (setini && c.ts) {
        int differing = 0;
        for (int x = 0; x < row; x += 2) differing += out[0][size_t(200) * row + x] != out[0][size_t(200) * row + x + 1];
        EXPECT_GT(differing, 0) << c.name;
      }
    }
  }
}

// The listed places where the optimised renderer deliberately differs.
TEST(PpuEquivalence, KnownDifferences) {
  // Mode 0: BG4 takes part in colour math by BG2's bit.
  {
    Picture a, b;
    for (int pass = 0; pass < 2; ++pass) {
      Ppu* p = fresh_ppu(pass ? b : a, pass ? kPpuOptNewRenderer : 0);
      hide_sprites(p);
      ppu_write(p, 0x00, 0x0F);
      ppu_write(p, 0x05, 0x00);
      ppu_write(p, 0x2C, 0x08);  // BG4 only
      ppu_write(p, 0x0A, 1 << 2);
      put_solid_tile(p, 8, 2, 1);
      for (int i = 0; i < 1024; ++i) p->vram[1024 + i] = 1;
      p->cgram[96 + 1] = bgr(10, 10, 10);
      ppu_write(p, 0x31, 0x08);  // math on BG4's bit only
      ppu_write(p, 0x32, 0xE0 | 5);
      draw_lines(p, 1, 1);
    }
    EXPECT_EQ(a.at(1, 0), out_pixel(15, 15, 15));
    EXPECT_EQ(b.at(1, 0), out_pixel(10, 10, 10));
  }
  // Horizontal mosaic in side columns: per-pixel continues the blocks, the
  // optimised renderer repeats column 0's block.
  {
    Picture a, b;
    uint8_t pat[8][8];
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col) pat[r][col] = uint8_t(col + 1);
    for (int pass = 0; pass < 2; ++pass) {
      Ppu* p = fresh_ppu(pass ? b : a, pass ? kPpuOptNewRenderer : 0, 16);
      hide_sprites(p);
      ppu_write(p, 0x00, 0x0F);
      ppu_write(p, 0x05, 0x01);
      ppu_write(p, 0x2C, 0x01);
      ppu_write(p, 0x07, 1 << 2);
      put_tile(p, 16, 4, pat);
      for (int i = 0; i < 1024; ++i) p->vram[1024 + i] = 1;
      for (int i = 1; i < 9; ++i) p->cgram[i] = bgr(i * 3, 0, 0);
      ppu_write(p, 0x06, 0x11);  // blocks of 2
      draw_lines(p, 1, 1);
    }
    EXPECT_EQ(a.at(1, -3), out_pixel(5 * 3, 0, 0));  // column -4 of the map: pixel 4 (+1)
    EXPECT_EQ(b.at(1, -3), b.at(1, 0));
  }
}

}  // namespace
