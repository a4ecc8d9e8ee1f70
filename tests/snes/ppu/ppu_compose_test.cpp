// The line composer: clipping, colour math and brightness. A few columns
// worked out by hand, then each vector build this processor can run against
// the plain form over every clip/prevent rule, operation and brightness with
// random columns.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_render_internal.h"
#include "tests/snes/ppu/ppu_test_scene.h"

using namespace ppu_render;
using namespace ppu_test;

namespace {

constexpr int kCols = 16;  // the widest vector build takes 16 at a time
// Lane widths to try; compose_line_lanes returns false when this build has no form of that width,
// and the test then skips it.
constexpr int kLaneCounts[] = {8, 16};

// The inputs for a single column; cwin is 1 when the column lies inside the colour window.
struct Column {
  uint16_t main_word, main_color, sub_word, sub_color;
  uint8_t cwin;
};

// cgwsel, cgadsub and inidisp are written to PPU registers $30, $31 and $00, and fixed goes
// straight into fixed_color.
struct HandCase {
  const char* name;
  uint8_t cgwsel, cgadsub, inidisp;
  uint16_t fixed;
  Column col;
  uint32_t want;
};

// Worked by component: add 20+20 and 31+5 clamp to 31; add-and-halve gives (31+31)/2=31,
// (0+31)/2=15 and (10+0)/2=5; subtract 10-12 stops at 0; subtract-and-halve gives (31-2)/2=14 and
// (20-4)/2=8; with an empty sub pixel (0x0500) the fixed colour 1,2,3 is added to 10 without
// halving; the fixed operand halves (10+2)/2=6.
const HandCase hand_cases[] = {
    {"add clamps", 0x02, 0x01, 0x0F, 0, {0x0000, bgr(20, 31, 0), 0x0100, bgr(20, 5, 3), 0},
     out_pixel(31, 31, 3)},
    {"add and halve", 0x02, 0x41, 0x0F, 0, {0x0000, bgr(31, 0, 10), 0x0100, bgr(31, 31, 0), 0},
     out_pixel(31, 15, 5)},
    {"subtract stops at zero", 0x02, 0x81, 0x0F, 0,
     {0x0000, bgr(10, 20, 5), 0x0100, bgr(12, 4, 5), 0}, out_pixel(0, 16, 0)},
    {"subtract and halve", 0x02, 0xC1, 0x0F, 0,
     {0x0000, bgr(31, 20, 5), 0x0100, bgr(2, 4, 5), 0}, out_pixel(14, 8, 0)},
    {"empty sub: fixed colour, not halved", 0x02, 0x41, 0x0F, bgr(1, 2, 3),
     {0x0000, bgr(10, 10, 10), 0x0500, bgr(31, 31, 31), 0}, out_pixel(11, 12, 13)},
    {"fixed operand halves", 0x00, 0x41, 0x0F, bgr(2, 4, 6),
     {0x0000, bgr(10, 10, 10), 0x0100, bgr(31, 31, 31), 0}, out_pixel(6, 7, 8)},
    {"layer without math", 0x02, 0x02, 0x0F, 0,
     {0x0000, bgr(10, 10, 10), 0x0100, bgr(5, 5, 5), 0}, out_pixel(10, 10, 10)},
    {"sprite palettes 0-3 never blend", 0x02, 0x10, 0x0F, 0,
     {0x0600, bgr(10, 10, 10), 0x0100, bgr(5, 5, 5), 0}, out_pixel(10, 10, 10)},
    {"clip inside the window", 0x80 | 0x02, 0x00, 0x0F, 0,
     {0x0000, bgr(10, 10, 10), 0x0100, bgr(5, 5, 5), 1}, out_pixel(0, 0, 0)},
    {"clip then add", 0xC2, 0x01, 0x0F, 0, {0x0000, bgr(10, 10, 10), 0x0100, bgr(5, 6, 7), 0},
     out_pixel(5, 6, 7)},
    {"prevent outside the window", 0x12, 0x01, 0x0F, 0,
     {0x0000, bgr(10, 10, 10), 0x0100, bgr(5, 5, 5), 0}, out_pixel(10, 10, 10)},
    {"brightness 7", 0x00, 0x00, 0x07, 0, {0x0000, bgr(31, 16, 1), 0x0500, 0, 0},
     out_pixel(31, 16, 1, 7)},
    {"brightness 0", 0x02, 0x01, 0x00, 0, {0x0000, bgr(31, 31, 31), 0x0100, bgr(31, 0, 0), 0},
     0},
};

// Struct-of-arrays form, because ComposeInput takes one pointer per field.
struct Lines {
  std::vector<uint16_t> main_word, main_color, sub_word, sub_color;
  std::vector<uint8_t> cwin;
  explicit Lines(int n) : main_word(n), main_color(n), sub_word(n), sub_color(n), cwin(n) {}
  // Without a sub screen the sub-word pointer is null, while the sub colours are still passed.
  ComposeInput input(bool with_sub) const {
    return {main_word.data(), main_color.data(), with_sub ? sub_word.data() : nullptr,
            sub_color.data(), cwin.data()};
  }
};

// Registers go through ppu_write so the PPU decodes them; only the fixed colour is set directly.
Ppu* ppu_with(Picture& pic, uint8_t cgwsel, uint8_t cgadsub, uint8_t inidisp, uint16_t fixed) {
  Ppu* p = fresh_ppu(pic);
  ppu_write(p, 0x30, cgwsel);
  ppu_write(p, 0x31, cgadsub);
  ppu_write(p, 0x00, inidisp);
  p->fixed_color = fixed;
  return p;
}

TEST(PpuCompose, ColumnsWorkedOutByHand) {
  for (const HandCase& c : hand_cases) {
    Picture pic;
    Ppu* p = ppu_with(pic, c.cgwsel, c.cgadsub, c.inidisp, c.fixed);
    // The composer is built only once the registers are set.
    const Composer comp(p);
    Lines l(kCols);
    for (int x = 0; x < kCols; ++x) {
      l.main_word[x] = c.col.main_word;
      l.main_color[x] = c.col.main_color;
      l.sub_word[x] = c.col.sub_word;
      l.sub_color[x] = c.col.sub_color;
      l.cwin[x] = c.col.cwin;
    }
    uint32_t out[kCols];
    // The last argument is the last column, inclusive; every column holds the same pixel, so
    // column 3 stands for the whole line.
    compose_line_scalar(p, comp, l.input(comp.sub_operand), 0, kCols - 1, out);
    EXPECT_EQ(out[3], c.want) << c.name << ", plain form";
    for (int lanes : kLaneCounts) {
      if (!compose_line_lanes(lanes, p, comp, l.input(comp.sub_operand), 0, kCols - 1, out))
        continue;
      EXPECT_EQ(out[3], c.want) << c.name << ", " << lanes << " lanes";
    }
  }
}

TEST(PpuCompose, VectorFormMatchesPlainForm) {
  std::mt19937 rng(5);
  const int n = 300;  // not a multiple of 8: the last block overlaps
  for (int clip = 0; clip < 4; ++clip)
    for (int prevent = 0; prevent < 4; ++prevent)
      for (int op = 0; op < 8; ++op)  // subtract, half, sub operand
        for (int bright : {0, 1, 7, 14, 15}) {
          Picture pic;
          // CGWSEL: bits 7-6 clip, bits 5-4 prevent, bit 1 selects the sub screen as operand (bit
          // 0 of op).
          uint8_t cgwsel = uint8_t(clip << 6 | prevent << 4 | (op & 1) << 1);
          // CGADSUB: bit 7 subtract (op bit 2), bit 6 half (op bit 1), and random layer enables in
          // bits 0-5.
          uint8_t cgadsub = uint8_t((op & 4) << 5 | (op & 2) << 5 | (rng() & 0x3F));
          Ppu* p = ppu_with(pic, cgwsel, cgadsub, uint8_t(bright), uint16_t(rng()));
          const Composer comp(p);
          Lines l(n);
          for (int x = 0; x < n; ++x) {
            l.main_word[x] = uint16_t(rng());
            l.main_color[x] = uint16_t(rng());
            // The 0xF0FF mask clears bits 8-11, so those bits hold exactly 0-6 and include the
            // 0x0500 pattern that the hand cases use for an empty sub pixel.
            l.sub_word[x] = uint16_t(rng() % 7 << 8 | (rng() & 0xF0FF));
            l.sub_color[x] = uint16_t(rng());
            l.cwin[x] = uint8_t(rng() & 1);
          }
          for (bool with_sub : {false, true}) {
            // The sentinel fill lets columns 0-1, which lie outside the range, compare equal in
            // both outputs only if neither form writes them.
            std::vector<uint32_t> plain(n, 0xDEADBEEF);
            compose_line_scalar(p, comp, l.input(with_sub), 2, n - 1, plain.data());
            for (int lanes : kLaneCounts) {
              std::vector<uint32_t> vec(n, 0xDEADBEEF);
              if (!compose_line_lanes(lanes, p, comp, l.input(with_sub), 2, n - 1, vec.data()))
                continue;
              ASSERT_EQ(vec, plain) << lanes << " lanes, cgwsel " << int(cgwsel) << " cgadsub "
                                    << int(cgadsub) << " bright " << bright << " sub " << with_sub;
            }
          }
        }
}

}  // namespace
