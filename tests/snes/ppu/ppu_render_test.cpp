// Renderer scenes built directly in video memory and registers: tiles,
// sprites and their limits, windows, colour math, brightness, mode 7, the
// widescreen side columns, layer mask and mosaic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/ppu/ppu.h"
#include "tests/snes/ppu/ppu_test_scene.h"

using namespace ppu_test;

namespace {

constexpr uint32_t kBoth[2] = {0, kPpuOptNewRenderer};

// BG n: map at word (slot * 1024), characters at word (chars * 4096).
void bg_setup(Ppu* p, int n, int slot, int chars, uint8_t size_bits = 0) {
  ppu_write(p, uint8_t(0x07 + n), uint8_t(slot << 2 | size_bits));
  uint16_t adr = p->bg_tile_adr;
  adr = uint16_t((adr & ~(15 << (4 * n))) | chars << (4 * n));
  ppu_write(p, 0x0B, uint8_t(adr));
  ppu_write(p, 0x0C, uint8_t(adr >> 8));
}

void fill_map(Ppu* p, int slot, uint16_t entry, int words = 1024) {
  for (int i = 0; i < words; ++i) p->vram[slot * 1024 + i] = entry;
}

void basic(Ppu* p, uint8_t mode, uint8_t tm) {
  ppu_write(p, 0x00, 0x0F);
  ppu_write(p, 0x05, mode);
  ppu_write(p, 0x2C, tm);
  hide_sprites(p);
}

TEST(PpuRender, Mode0TileWithPaletteAndFlip) {
  uint8_t pat[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) pat[r][c] = uint8_t((r + c) & 3);
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    basic(p, 0, 0x01);
    bg_setup(p, 0, 1, 1);
    put_tile(p, 0x1000 + 1 * 8, 2, pat);               // 2bpp tiles are 8 words
    p->vram[0x400] = uint16_t(1 | 2 << 10);            // tile 1, palette 2
    p->vram[0x401] = uint16_t(1 | 2 << 10 | 0x4000);   // same, flipped horizontally
    p->vram[0x420] = uint16_t(1 | 0x8000);             // row 1 of tiles: vertical flip
    p->cgram[0] = bgr(1, 2, 3);
    for (int v = 1; v < 4; ++v) p->cgram[2 * 4 + v] = bgr(v * 10, 0, 0);
    for (int v = 1; v < 4; ++v) p->cgram[v] = bgr(0, v * 10, 0);
    draw_lines(p);
    for (int x = 0; x < 8; ++x) {
      int v = pat[1][x];  // line 1 shows tile row 1
      uint32_t want = v ? out_pixel(v * 10, 0, 0) : out_pixel(1, 2, 3);
      EXPECT_EQ(pic.at(1, x), want) << "opt " << opt << " x " << x;
      int fv = pat[1][7 - x];
      EXPECT_EQ(pic.at(1, 8 + x), fv ? out_pixel(fv * 10, 0, 0) : out_pixel(1, 2, 3));
      int vv = pat[7 - 1][x];  // line 9 is row 1 of the flipped tile below
      EXPECT_EQ(pic.at(9, x), vv ? out_pixel(0, vv * 10, 0) : out_pixel(1, 2, 3));
    }
    EXPECT_EQ(pic.at(1, 100), out_pixel(1, 2, 3));  // empty map entries show tile 0 (blank)
  }
}

TEST(PpuRender, Mode1PrioritiesBetweenLayersAndSprites) {
  // BG1 priority 0 red, BG2 priority 1 green on the left half only, a sprite
  // of priority 2 blue: order in mode 1 is BG2.1 > OBJ2 > BG1.0 (OBJ1 would
  // sit behind BG1.0).
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    basic(p, 1, 0x13);
    bg_setup(p, 0, 1, 1);
    bg_setup(p, 1, 2, 2);
    put_solid_tile(p, 0x1000 + 16, 4, 1);  // BG1 tile 1
    put_solid_tile(p, 0x2000 + 16, 4, 2);  // BG2 tile 1
    fill_map(p, 1, 1);
    for (int row = 0; row < 32; ++row)
      for (int col = 0; col < 16; ++col) p->vram[2 * 1024 + row * 32 + col] = uint16_t(1 | 0x2000);
    p->cgram[1] = bgr(31, 0, 0);
    p->cgram[2] = bgr(0, 31, 0);
    put_solid_tile(p, 3 * 16, 4, 5);           // sprite tile 3 at name base 0
    p->cgram[128 + 16 * 4 + 5] = bgr(0, 0, 31);
    put_sprite(p, 0, 124, 49, uint16_t(3 | 4 << 9 | 2 << 12));
    draw_lines(p);
    EXPECT_EQ(pic.at(10, 50), out_pixel(0, 31, 0));   // BG2.1 over BG1
    EXPECT_EQ(pic.at(10, 200), out_pixel(31, 0, 0));  // BG1 alone
    EXPECT_EQ(pic.at(50, 126), out_pixel(0, 31, 0));  // BG2.1 over the sprite
    EXPECT_EQ(pic.at(50, 130), out_pixel(0, 0, 31));  // sprite over BG1.0
    EXPECT_EQ(pic.at(49, 130), out_pixel(31, 0, 0));  // sprite starts on line Y + 1
    EXPECT_EQ(pic.at(58, 130), out_pixel(31, 0, 0));  // eight lines tall
  }
}

TEST(PpuRender, SpriteFlipSizeAndNameSelect) {
  uint8_t pat[8][8] = {};
  for (int c = 0; c < 8; ++c) pat[0][c] = uint8_t(c + 1);
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    basic(p, 1, 0x10);
    ppu_write(p, 0x01, 0x00 | 1 << 3 | 0 << 5);  // base 0, second table +8192 words, 8/16
    put_tile(p, 0x2000 + 0x22 * 16, 4, pat);      // second table, tile $22
    for (int v = 1; v < 9; ++v) p->cgram[128 + v] = bgr(v * 3, 0, 0);
    // Large (16x16) sprite with H flip from tile $21: its right sliver column
    // comes from tile $21 (flipped), the left one from $22.
    put_sprite(p, 0, 40, 9, uint16_t(0x21 | 0x100 | 0x4000 | 3 << 12), true);
    draw_lines(p);
    for (int c = 0; c < 8; ++c) {
      // Left sliver shows tile $22 reversed.
      EXPECT_EQ(pic.at(10, 40 + c), out_pixel((8 - c) * 3, 0, 0)) << "opt " << opt << " c " << c;
    }
    EXPECT_EQ(pic.at(10, 48), 0u);  // tile $21 is empty: backdrop (black)
    EXPECT_TRUE(p->sprites_on_line == 0);  // line 224 has no sprite
  }
}

TEST(PpuRender, SpriteRangeAndTimeLimits) {
  struct Case {
    int sprites;
    bool large;
    uint32_t options;
    uint8_t range_over, time_over;
    int drawn_first, drawn_last;  // sprite indices visible at their column
  };
  const Case cases[] = {
      {33, false, 0, 1, 0, 0, 31},
      {33, false, kPpuOptNoSpriteLimits, 0, 0, 0, 32},
      {18, true, 0, 0, 1, 1, 17},  // 36 slivers: the first sprite's two are dropped
      {18, true, kPpuOptNoSpriteLimits, 0, 0, 0, 17},
  };
  for (const Case& c : cases) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, c.options, 64);
    basic(p, 1, 0x10);
    put_solid_tile(p, 1 * 16, 4, 1);
    put_solid_tile(p, 2 * 16, 4, 1);
    put_solid_tile(p, 17 * 16, 4, 1);
    put_solid_tile(p, 18 * 16, 4, 1);
    p->cgram[129] = bgr(31, 31, 31);
    int step = c.large ? 16 : 8;
    for (int i = 0; i < c.sprites; ++i) put_sprite(p, i, -64 + i * step, 99, 1, c.large);
    ppu_run_line(p, 100);
    EXPECT_EQ(p->range_over, c.range_over) << c.sprites << " opt " << c.options;
    EXPECT_EQ(p->time_over, c.time_over) << c.sprites << " opt " << c.options;
    for (int i = 0; i < c.sprites; ++i) {
      bool drawn = i >= c.drawn_first && i <= c.drawn_last;
      EXPECT_EQ(pic.at(100, -64 + i * step + 1) != 0, drawn) << "sprite " << i;
    }
  }
}

TEST(PpuRender, SpriteSideColumns) {
  struct Case {
    int ext;
    int x;
    int column;  // where it shows, or 999 when nowhere
  };
  // X >= 256 + ext_right counts as X - 512.
  const Case cases[] = {{0, 300, 999}, {64, 300, 300}, {64, 500, -12}, {0, 500, 999}, {0, 508, 0}};
  for (const Case& c : cases) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, 0, c.ext);
    basic(p, 1, 0x10);
    put_solid_tile(p, 16, 4, 1);
    p->cgram[129] = bgr(31, 31, 31);
    put_sprite(p, 0, c.x, 10, 1);
    ppu_run_line(p, 11);
    int found = 999;
    for (int x = -c.ext; x < 256 + c.ext; ++x)
      if (pic.at(11, x) != 0) {
        found = x;
        break;
      }
    EXPECT_EQ(found, c.column) << "ext " << c.ext << " x " << c.x;
  }
}

TEST(PpuRender, WindowCutsLayer) {
  struct Case {
    uint8_t w12sel;
    int inside_shows, outside_shows, side_shows;
  };
  const Case cases[] = {
      {0x02, 0, 1, 1},  // window 1: masked inside
      {0x03, 1, 0, 1},  // inverted: masked outside, but side columns are outside every window
      {0x00, 1, 1, 1},  // no window enabled
  };
  for (uint32_t opt : kBoth)
    for (const Case& c : cases) {
      Picture pic;
      Ppu* p = fresh_ppu(pic, opt, 16);
      basic(p, 1, 0x01);
      bg_setup(p, 0, 1, 1);
      put_solid_tile(p, 0x1000 + 16, 4, 1);
      fill_map(p, 1, 1);
      p->cgram[1] = bgr(31, 31, 0);
      ppu_write(p, 0x23, c.w12sel);
      ppu_write(p, 0x26, 50);
      ppu_write(p, 0x27, 100);
      ppu_write(p, 0x2E, 0x01);
      draw_lines(p, 5, 5);
      uint32_t bg = out_pixel(31, 31, 0);
      EXPECT_EQ(pic.at(5, 50) == bg, bool(c.inside_shows)) << int(c.w12sel) << " opt " << opt;
      EXPECT_EQ(pic.at(5, 100) == bg, bool(c.inside_shows));
      EXPECT_EQ(pic.at(5, 49) == bg, bool(c.outside_shows));
      EXPECT_EQ(pic.at(5, 101) == bg, bool(c.outside_shows));
      EXPECT_EQ(pic.at(5, -5) == bg, bool(c.side_shows));
    }
}

TEST(PpuRender, WindowLogicCombinesTwoWindows) {
  struct Case {
    uint8_t logic;
    bool masked[3];  // columns 20 (only w1), 40 (both), 60 (only w2)
  };
  const Case cases[] = {
      {0, {true, true, true}},    // OR
      {1, {false, true, false}},  // AND
      {2, {true, false, true}},   // XOR
      {3, {false, true, false}},  // XNOR
  };
  for (const Case& c : cases) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, 0);
    basic(p, 1, 0x01);
    bg_setup(p, 0, 1, 1);
    put_solid_tile(p, 0x1000 + 16, 4, 1);
    fill_map(p, 1, 1);
    p->cgram[1] = bgr(31, 0, 0);
    ppu_write(p, 0x23, 0x0A);  // BG1: both windows
    ppu_write(p, 0x26, 10);
    ppu_write(p, 0x27, 49);
    ppu_write(p, 0x28, 30);
    ppu_write(p, 0x29, 70);
    ppu_write(p, 0x2A, c.logic);
    ppu_write(p, 0x2E, 0x01);
    draw_lines(p, 3, 3);
    const int cols[3] = {20, 40, 60};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(pic.at(3, cols[i]) == 0, c.masked[i]) << "logic " << int(c.logic) << " col " << cols[i];
  }
}

TEST(PpuRender, ColorMath) {
  struct Case {
    const char* name;
    uint8_t cgwsel, cgadsub;
    uint16_t main, sub_or_fixed;
    bool sub_is_backdrop;  // operand comes from the fixed colour
    int r, g, b;
  };
  const Case cases[] = {
      {"add fixed", 0x00, 0x01, bgr(10, 20, 30), bgr(5, 15, 5), true, 15, 31, 31},
      {"sub fixed", 0x00, 0x81, bgr(10, 20, 30), bgr(5, 25, 5), true, 5, 0, 25},
      {"add half", 0x00, 0x41, bgr(10, 20, 30), bgr(5, 15, 5), true, 7, 17, 17},
      {"sub half 2-5", 0x00, 0xC1, bgr(2, 2, 2), bgr(5, 5, 5), true, 0, 0, 0},
      {"sub half", 0x00, 0xC1, bgr(20, 20, 20), bgr(5, 4, 0), true, 7, 8, 10},
      {"add sub screen", 0x02, 0x01, bgr(10, 10, 10), bgr(3, 4, 5), false, 13, 14, 15},
      {"half sub screen", 0x02, 0x41, bgr(10, 10, 10), bgr(4, 4, 4), false, 7, 7, 7},
      // Sub screen empty: the fixed colour is used and not halved.
      {"sub backdrop no half", 0x02, 0x41, bgr(10, 10, 10), bgr(4, 4, 4), true, 14, 14, 14},
      {"clip always", 0xC0, 0x01, bgr(10, 10, 10), bgr(4, 4, 4), true, 4, 4, 4},
      {"prevent always", 0x30, 0x01, bgr(10, 10, 10), bgr(4, 4, 4), true, 10, 10, 10},
      {"bg1 not selected", 0x00, 0x02, bgr(10, 10, 10), bgr(4, 4, 4), true, 10, 10, 10},
  };
  for (uint32_t opt : kBoth)
    for (const Case& c : cases) {
      Picture pic;
      Ppu* p = fresh_ppu(pic, opt);
      basic(p, 1, 0x01);
      bg_setup(p, 0, 1, 1);
      bg_setup(p, 1, 2, 2);
      put_solid_tile(p, 0x1000 + 16, 4, 1);
      put_solid_tile(p, 0x2000 + 16, 4, 2);
      fill_map(p, 1, 1);
      fill_map(p, 2, 1);
      p->cgram[1] = c.main;
      p->cgram[2] = c.sub_or_fixed;
      if (c.sub_is_backdrop) {
        ppu_write(p, 0x32, uint8_t(0x20 | (c.sub_or_fixed & 31)));
        ppu_write(p, 0x32, uint8_t(0x40 | ((c.sub_or_fixed >> 5) & 31)));
        ppu_write(p, 0x32, uint8_t(0x80 | ((c.sub_or_fixed >> 10) & 31)));
      } else {
        ppu_write(p, 0x2D, 0x02);  // BG2 on the sub screen
      }
      ppu_write(p, 0x30, c.cgwsel);
      ppu_write(p, 0x31, c.cgadsub);
      draw_lines(p, 7, 7);
      EXPECT_EQ(pic.at(7, 33), out_pixel(c.r, c.g, c.b)) << c.name << " opt " << opt;
    }
}

TEST(PpuRender, BrightnessAndForcedBlank) {
  for (uint32_t opt : kBoth)
    for (int b : {0, 1, 7, 15}) {
      Picture pic;
      Ppu* p = fresh_ppu(pic, opt, 32);
      basic(p, 1, 0x00);
      ppu_write(p, 0x00, uint8_t(b));
      p->cgram[0] = bgr(31, 16, 1);
      draw_lines(p, 2, 2);
      EXPECT_EQ(pic.at(2, 0), out_pixel(31, 16, 1, b)) << "brightness " << b;
      EXPECT_EQ(pic.at(2, -32), out_pixel(31, 16, 1, b)) << "side column";
      ppu_write(p, 0x00, uint8_t(0x80 | b));
      draw_lines(p, 2, 2);
      for (int x = -32; x < 256 + 32; ++x) ASSERT_EQ(pic.at(2, x), 0u) << "forced blank x " << x;
    }
  EXPECT_EQ(out_pixel(31, 31, 31, 15), 0xFFFFFFu);
  EXPECT_EQ(out_pixel(31, 0, 0, 7), uint32_t((31 * 8 + 7) * 7 / 15) << 16);
}

// Mode 7 field: tile at (tx, ty) is ((tx + ty) & 3) + 1 and every pixel of
// tile t has colour index t * 10, so a screen pixel tells which field tile it
// came from. Tile 0 (never in the map) has colour index 50: the outside fill.
void mode7_field(Ppu* p) {
  for (int ty = 0; ty < 128; ++ty)
    for (int tx = 0; tx < 128; ++tx) {
      uint16_t& w = p->vram[ty * 128 + tx];
      w = uint16_t((w & 0xFF00) | (((tx + ty) & 3) + 1));
    }
  for (int t = 0; t < 5; ++t)
    for (int i = 0; i < 64; ++i) {
      uint16_t& w = p->vram[t * 64 + i];
      w = uint16_t((w & 0x00FF) | (t == 0 ? 50 : t * 10) << 8);
    }
  for (int t = 1; t < 5; ++t) p->cgram[t * 10] = bgr(t * 6, 31 - t * 6, t);
  p->cgram[50] = bgr(31, 31, 31);
}

constexpr int kTransparent = -1;
constexpr int kFill = -2;

uint32_t field_color(int fx, int fy) {
  if (fy == kTransparent) return 0;
  if (fy == kFill) return out_pixel(31, 31, 31);
  int t = (((fx >> 3) & 127) + ((fy >> 3) & 127)) % 4 + 1;
  return out_pixel(t * 6, 31 - t * 6, t);
}

TEST(PpuRender, Mode7Matrix) {
  struct Case {
    const char* name;
    int16_t a, b, c, d;
    uint16_t hofs, vofs;
    uint8_t m7sel;
    // field pixel seen at screen (x, line), or kTransparent / kFill
    int (*fx)(int x, int line);
    int (*fy)(int x, int line);
  };
  const Case cases[] = {
      {"identity", 0x100, 0, 0, 0x100, 0, 0, 0x00, [](int x, int) { return x; },
       [](int, int l) { return l; }},
      {"offsets", 0x100, 0, 0, 0x100, 100, 50, 0x00, [](int x, int) { return x + 100; },
       [](int, int l) { return l + 50; }},
      {"zoom out", 0x200, 0, 0, 0x200, 0, 0, 0x00, [](int x, int) { return 2 * x; },
       [](int, int l) { return 2 * l; }},
      {"rotate 90 wraps", 0, 0x100, -0x100, 0, 0, 0, 0x00, [](int, int l) { return l; },
       [](int x, int) { return (-x) & 1023; }},
      {"x flip", 0x100, 0, 0, 0x100, 0, 0, 0x01, [](int x, int) { return 255 - x; },
       [](int, int l) { return l; }},
      {"y flip", 0x100, 0, 0, 0x100, 0, 0, 0x02, [](int x, int) { return x; },
       [](int, int l) { return 255 - l; }},
      {"outside transparent", 0, 0x100, -0x100, 0, 0, 0, 0x80, [](int, int l) { return l; },
       [](int x, int) { return x == 0 ? 0 : kTransparent; }},
      {"outside tile 0", 0, 0x100, -0x100, 0, 0, 0, 0xC0, [](int, int l) { return l; },
       [](int x, int) { return x == 0 ? 0 : kFill; }},
  };
  for (const Case& c : cases) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, kPpuOptNewRenderer);  // mode 7 always takes the per-pixel path
    basic(p, 7, 0x01);
    mode7_field(p);
    ppu_write(p, 0x1A, c.m7sel);
    const int16_t m[4] = {c.a, c.b, c.c, c.d};
    for (int i = 0; i < 4; ++i) {
      ppu_write(p, uint8_t(0x1B + i), uint8_t(m[i]));
      ppu_write(p, uint8_t(0x1B + i), uint8_t(m[i] >> 8));
    }
    ppu_write(p, 0x0D, uint8_t(c.hofs));
    ppu_write(p, 0x0D, uint8_t(c.hofs >> 8));
    ppu_write(p, 0x0E, uint8_t(c.vofs));
    ppu_write(p, 0x0E, uint8_t(c.vofs >> 8));
    draw_lines(p);
    for (int line : {1, 37, 200, 224})
      for (int x : {0, 5, 100, 255})
        EXPECT_EQ(pic.at(line, x), field_color(c.fx(x, line), c.fy(x, line)))
            << c.name << " line " << line << " x " << x;
  }
}

TEST(PpuRender, Mode7ExtBgPriorityBit) {
  // EXTBG: BG2 reads the same field with bit 7 as priority. Order here is
  // OBJ2 > BG2.1 > OBJ1 > BG1 > OBJ0 > BG2.0; BG1 is off, a priority-1 sprite
  // covers columns 0-7 of line 1.
  Picture pic;
  Ppu* p = fresh_ppu(pic);
  basic(p, 7, 0x12);
  ppu_write(p, 0x33, 0x40);
  ppu_write(p, 0x1B, 0x00);
  ppu_write(p, 0x1B, 0x01);
  ppu_write(p, 0x1E, 0x00);
  ppu_write(p, 0x1E, 0x01);
  p->vram[0] = 0x0000;      // every map entry: tile 0
  for (int i = 0; i < 64; ++i) p->vram[i] = uint16_t((i & 1 ? 0x85 : 0x05) << 8);
  p->cgram[5] = bgr(31, 0, 0);
  put_solid_tile(p, 0x4000, 4, 1);  // sprite tile 0 at name base 2 * 8192 words
  ppu_write(p, 0x01, 0x02);
  p->cgram[129] = bgr(0, 0, 31);
  put_sprite(p, 0, 0, 0, uint16_t(1 << 12));
  draw_lines(p, 1, 1);
  // Even field columns have priority 0 (behind the sprite), odd ones priority 1.
  EXPECT_EQ(pic.at(1, 0), out_pixel(0, 0, 31));
  EXPECT_EQ(pic.at(1, 1), out_pixel(31, 0, 0));
  EXPECT_EQ(pic.at(1, 20), out_pixel(31, 0, 0));
  EXPECT_EQ(pic.at(1, 21), out_pixel(31, 0, 0));
}

TEST(PpuRender, WidescreenRepeatsMapIntoSideColumns) {
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt, 64);
    basic(p, 1, 0x01);
    bg_setup(p, 0, 1, 1);
    for (int t = 1; t < 33; ++t) put_solid_tile(p, 0x1000 + t * 16, 4, t % 15 + 1);
    for (int row = 0; row < 32; ++row)
      for (int col = 0; col < 32; ++col) p->vram[1024 + row * 32 + col] = uint16_t(col + 1);
    for (int i = 1; i < 16; ++i) p->cgram[i] = bgr(i * 2, 31 - i * 2, i);
    ppu_write(p, 0x0D, 3);
    ppu_write(p, 0x0D, 0);
    draw_lines(p, 1, 1);
    EXPECT_EQ(pic.width, 384);
    for (int x = -64; x < 0; ++x) EXPECT_EQ(pic.at(1, x), pic.at(1, x + 256)) << "x " << x;
    for (int x = 256; x < 320; ++x) EXPECT_EQ(pic.at(1, x), pic.at(1, x - 256)) << "x " << x;
    EXPECT_NE(pic.at(1, -64), pic.at(1, -56));  // different tiles, not a blank fill
  }
}

TEST(PpuRender, HiResModesLeaveSideColumnsBlack) {
  for (uint8_t mode : {5, 6}) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, kPpuOptNewRenderer, 64);
    basic(p, mode, 0x01);
    p->cgram[0] = bgr(10, 10, 10);
    draw_lines(p, 1, 1);
    EXPECT_EQ(pic.at(1, 0), out_pixel(10, 10, 10));
    EXPECT_EQ(pic.at(1, 255), out_pixel(10, 10, 10));
    for (int x = -64; x < 0; ++x) ASSERT_EQ(pic.at(1, x), 0u);
    for (int x = 256; x < 320; ++x) ASSERT_EQ(pic.at(1, x), 0u);
  }
}

TEST(PpuRender, HiResMainScreenShowsOddHalfColumns) {
  // Mode 5: BG1 is 16 pixels wide per tile in a 512-wide space; the main
  // screen samples the odd half-columns, or with BG1's mosaic bit set the
  // even half-column at the start of each block, also at block size 1.
  uint8_t left[8][8], right[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      left[r][c] = uint8_t(c + 1);
      right[r][c] = uint8_t(c + 8);
    }
  struct Case {
    uint8_t mosaic;  // $2106
    int block;       // columns per mosaic block; 0: mosaic bit clear
  };
  const Case cases[] = {{0x00, 0}, {0x10, 0}, {0x01, 1}, {0x31, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mosaic $" << std::hex << int(c.mosaic));
    Picture pic;
    Ppu* p = fresh_ppu(pic);
    basic(p, 5, 0x01);
    bg_setup(p, 0, 1, 1);
    put_tile(p, 0x1000 + 16, 4, left);   // tile 1: left half
    put_tile(p, 0x1000 + 32, 4, right);  // tile 2: right half of the 16-wide tile
    fill_map(p, 1, 1);
    for (int i = 1; i < 16; ++i) p->cgram[i] = bgr(i, i, i);
    ppu_write(p, 0x06, c.mosaic);
    p->mosaic_start = 1;
    draw_lines(p, 1, 1);
    for (int x = 0; x < 8; ++x) {
      int half = c.block ? 2 * (x - x % c.block) : 2 * x + 1;
      int v = half < 8 ? half + 1 : half;
      EXPECT_EQ(pic.at(1, x), out_pixel(v, v, v)) << "x " << x;
    }
  }
}

// Hi-res output: 512 half-columns and two rows per line. Hi-res and
// pseudo-hi-res show the sub screen in the even half-columns; other lines
// double each pixel; an interlaced frame after another one writes only its
// field's row.
TEST(PpuRender, HiResOutputHalfColumnsAndRows) {
  constexpr int kW = 512;
  struct Case {
    const char* name;
    uint8_t mode, setini;
    bool pair;  // even half-columns from the sub screen
  };
  const Case cases[] = {
      {"mode 1", 0x01, 0x00, false},
      {"mode 1 pseudo-hi-res", 0x01, 0x08, true},
      {"mode 5", 0x05, 0x00, true},
  };
  for (const Case& c : cases)
    for (uint32_t opt : kBoth) {
      SCOPED_TRACE(testing::Message() << c.name << " options " << opt);
      std::vector<uint32_t> out(size_t(kW) * 448, 0xDEADBEEF);
      Picture pic;
      Ppu* p = fresh_ppu(pic, opt);
      ppu_set_output(p, reinterpret_cast<uint8_t*>(out.data()), kW * 4, opt | kPpuOptHiResOutput);
      basic(p, c.mode, 0x01);  // BG1 on the main screen
      ppu_write(p, 0x2D, 0x02);  // BG2 on the sub screen
      ppu_write(p, 0x33, c.setini);
      bg_setup(p, 0, 1, 1);
      bg_setup(p, 1, 2, 2);
      put_solid_tile(p, 0x1000 + 16, 4, 3);              // BG1: colour 3 (tile 1, and tile 2
      put_solid_tile(p, 0x1000 + 32, 4, 3);              // for mode 5's 16-wide tiles)
      for (int t = 1; t < 3; ++t) put_solid_tile(p, 0x2000 + t * 8, 2, 1);  // BG2: colour 1 (2 bpp in mode 5)
      put_solid_tile(p, 0x2000 + 16, 4, 1);              // BG2 in mode 1 (4 bpp, tile 1)
      fill_map(p, 1, 1);
      fill_map(p, 2, 1);
      p->cgram[3] = bgr(31, 0, 0);
      p->cgram[1] = bgr(0, 0, 31);
      draw_lines(p, 1, 2);
      const uint32_t red = out_pixel(31, 0, 0), blue = out_pixel(0, 0, 31);
      for (int row : {0, 1, 2, 3})
        for (int x : {0, 100, 255}) {
          EXPECT_EQ(out[size_t(row) * kW + 2 * x + 1], red) << "row " << row << " x " << x;
          EXPECT_EQ(out[size_t(row) * kW + 2 * x], c.pair ? blue : red) << "row " << row << " x " << x;
        }
      EXPECT_EQ(out[size_t(4) * kW], 0xDEADBEEFu);  // line 3 not drawn

      // Interlace, with the frame before interlaced too: line 1 goes to the
      // row of its field only.
      ppu_write(p, 0x33, uint8_t(c.setini | 1));
      p->weave_fields = 1;
      for (int field : {0, 1}) {
        p->field_odd = uint8_t(field);
        p->cgram[3] = bgr(0, 31 - field, 0);
        draw_lines(p, 1, 1);
        EXPECT_EQ(out[size_t(field) * kW + 1], out_pixel(0, 31 - field, 0)) << "field " << field;
      }
      EXPECT_EQ(out[1], out_pixel(0, 31, 0));       // row 0: field 0, kept
      EXPECT_EQ(out[kW + 1], out_pixel(0, 30, 0));  // row 1: field 1
    }
}

TEST(PpuRender, LayerMaskHidesLayer) {
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    basic(p, 1, 0x11);
    bg_setup(p, 0, 1, 1);
    put_solid_tile(p, 0x1000 + 16, 4, 1);
    fill_map(p, 1, 1);
    p->cgram[1] = bgr(31, 0, 0);
    p->cgram[0] = bgr(0, 0, 9);
    uint8_t saved = g_ppu_layer_mask;
    g_ppu_layer_mask = 0xFE;
    draw_lines(p, 1, 1);
    g_ppu_layer_mask = saved;
    EXPECT_EQ(pic.at(1, 10), out_pixel(0, 0, 9)) << "opt " << opt;
    draw_lines(p, 1, 1);
    EXPECT_EQ(pic.at(1, 10), out_pixel(31, 0, 0));
  }
}

TEST(PpuRender, LayerMaskText) {
  struct Case {
    const char* text;
    uint8_t mask;
  };
  const Case cases[] = {{nullptr, 0xFF}, {"", 0xFF},   {"30", 30},     {"0x1e", 0x1E},
                        {"036", 036},    {"0x1FE", 0xFE}, {"0", 0}};
  for (const Case& c : cases) EXPECT_EQ(ppu_parse_layer_mask(c.text), c.mask) << (c.text ? c.text : "null");
}

TEST(PpuRender, MarginColumnsStayBlack) {
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    ppu_set_margin(p, 48);
    pic.margin = 48;
    pic.width = 256 + 96;
    ppu_set_output(p, reinterpret_cast<uint8_t*>(pic.pixels.data()), uint32_t(pic.width) * 4, opt);
    basic(p, 1, 0x10);
    p->cgram[0] = bgr(20, 20, 20);
    put_solid_tile(p, 16, 4, 1);
    p->cgram[129] = bgr(31, 31, 31);
    put_sprite(p, 0, 508, 0, 1);  // would reach column -4 .. 3 with side columns
    draw_lines(p, 1, 1);
    for (int x = -48; x < 0; ++x) ASSERT_EQ(pic.at(1, x), 0u) << "x " << x;
    for (int x = 256; x < 304; ++x) ASSERT_EQ(pic.at(1, x), 0u) << "x " << x;
    EXPECT_EQ(pic.at(1, 0), out_pixel(31, 31, 31));
    EXPECT_EQ(pic.at(1, 4), out_pixel(20, 20, 20));
  }
}

TEST(PpuRender, MosaicGroupsColumnsAndLines) {
  uint8_t pat[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) pat[r][c] = uint8_t((c + r * 3) % 15 + 1);
  for (uint32_t opt : kBoth) {
    Picture pic;
    Ppu* p = fresh_ppu(pic, opt);
    basic(p, 1, 0x01);
    bg_setup(p, 0, 1, 1);
    put_tile(p, 0x1000 + 16, 4, pat);
    fill_map(p, 1, 1);
    for (int i = 1; i < 16; ++i) p->cgram[i] = bgr(i * 2, i, 31 - i);
    ppu_write(p, 0x06, 0x31);  // size 3 (blocks of 4), BG1
    draw_lines(p);
    for (int line = 4; line < 12; ++line)
      for (int x = 0; x < 16; ++x) {
        int bx = x & ~3, by = line & ~3;  // groups count from line 0 after the $2106 write
        EXPECT_EQ(pic.at(line, x), pic.at(by == 0 ? 1 : by, bx)) << "line " << line << " x " << x;
      }
    EXPECT_NE(pic.at(4, 0), pic.at(4, 4));
    EXPECT_NE(pic.at(4, 0), pic.at(8, 0));
  }
}

TEST(PpuRender, PictureOfAScene) {
  // A mode-1 scene with side columns, for a person to look at.
  Picture pic;
  Ppu* p = fresh_ppu(pic, 0, 64);
  basic(p, 1, 0x13);
  bg_setup(p, 0, 1, 1);
  bg_setup(p, 1, 2, 2);
  for (int t = 0; t < 16; ++t) {
    uint8_t pat[8][8];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) pat[r][c] = uint8_t(((r ^ c) + t) % 15 + 1);
    put_tile(p, 0x1000 + t * 16, 4, pat);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) pat[r][c] = uint8_t((r + c < 8 + (t & 3)) ? 0 : 1 + (t % 14));
    put_tile(p, 0x2000 + t * 16, 4, pat);
  }
  for (int i = 0; i < 1024; ++i) {
    p->vram[1024 + i] = uint16_t((i * 7) % 16 | ((i / 32) % 8) << 10);
    p->vram[2048 + i] = uint16_t((i * 5) % 16 | 1 << 10 | ((i % 3) == 0 ? 0x2000 : 0));
  }
  for (int pal = 0; pal < 8; ++pal)
    for (int i = 1; i < 16; ++i) p->cgram[pal * 16 + i] = bgr((i * 2 + pal * 3) % 32, (pal * 4) % 32, (31 - i * 2) % 32);
  for (int i = 1; i < 16; ++i) p->cgram[16 + i] = bgr(31, i * 2, 0);
  uint8_t ball[8][8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) ball[r][c] = uint8_t(((r - 3.5) * (r - 3.5) + (c - 3.5) * (c - 3.5) < 13) ? 1 + (r + c) / 2 : 0);
  put_tile(p, 16 * 1, 4, ball);
  for (int i = 1; i < 16; ++i) p->cgram[128 + 16 * 5 + i] = bgr(31, 31 - i * 3, 31);
  for (int s = 0; s < 40; ++s) put_sprite(p, s, -60 + s * 9, 20 + s * 4, uint16_t(1 | 5 << 9 | 3 << 12));
  ppu_write(p, 0x23, 0x20);  // BG2 window 2... BG2 uses bits 4-7: window 1 on
  ppu_write(p, 0x26, 60);
  ppu_write(p, 0x27, 180);
  ppu_write(p, 0x2E, 0x02);
  ppu_write(p, 0x31, 0x41);
  ppu_write(p, 0x32, 0x80 | 12);
  draw_lines(p);
  std::string path = std::string(TALVOR_BINARY_DIR) + "/ppu_scene_mode1.png";
  ASSERT_TRUE(write_png(path, pic.pixels.data(), pic.width, 224));
  std::printf("picture: %s\n", path.c_str());

  Picture pic7;
  p = fresh_ppu(pic7);
  basic(p, 7, 0x01);
  mode7_field(p);
  // A perspective floor: the scale shrinks line by line, as HDMA would do it.
  ppu_write(p, 0x1A, 0xC0);
  for (int line = 1; line <= 224; ++line) {
    int scale = 0x40 + (224 - line) * 3;
    ppu_write(p, 0x1B, uint8_t(scale));
    ppu_write(p, 0x1B, uint8_t(scale >> 8));
    ppu_write(p, 0x1E, uint8_t(scale));
    ppu_write(p, 0x1E, uint8_t(scale >> 8));
    ppu_write(p, 0x1F, 128);
    ppu_write(p, 0x1F, 0);
    ppu_write(p, 0x20, 112);
    ppu_write(p, 0x20, 0);
    ppu_run_line(p, line);
  }
  path = std::string(TALVOR_BINARY_DIR) + "/ppu_scene_mode7.png";
  ASSERT_TRUE(write_png(path, pic7.pixels.data(), pic7.width, 224));
  std::printf("picture: %s\n", path.c_str());
}

}  // namespace
