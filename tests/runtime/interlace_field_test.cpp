// Which interlace field a frame shows. tests/roms/frame_interlace.s draws
// mode 5 with interlace from tiles whose even rows are red and odd rows
// green, so a drawn frame is all red (field 0) or all green (field 1), and
// it records $213F's field bit in its NMI handler (the V-blank after the
// frame just shown) and again once the next frame has begun.
#include <gtest/gtest.h>

#include "tests/runtime/picture_support.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using runtime_test::load_rom;
using runtime_test::ram16;

constexpr uint16_t kRed = 31, kGreen = 31 << 5;

// Field shown by the drawn picture: 0 all red, 1 all green, -1 anything else.
int shown_field(const picture_test::Shot& s) {
  uint16_t first = picture_test::shot_color(s, 0, 0);
  for (int y = 0; y < picture_test::kHeight; y += 7)
    for (int x = 0; x < picture_test::kWidth; x += 5)
      if (picture_test::shot_color(s, x, y) != first) return -1;
  return first == kRed ? 0 : first == kGreen ? 1 : -1;
}

// The field belongs to the frame being scanned: the picture of a frame is
// drawn from the field $213F reports while that frame is scanned and in the
// V-blank after it, the next frame shows the other field, and frames the
// host runs without drawing still count.
TEST(InterlaceField, PictureFollowsTheFieldTheProgramReads) {
  struct Case {
    const char* what;
    int draw_every;  // draw one frame in this many
  };
  const Case cases[] = {{"every frame drawn", 1}, {"every other frame drawn", 2}, {"one frame in three drawn", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("frame_interlace.sfc"));
    picture_test::Shot shot;
    shot.pixels.assign(size_t(picture_test::kWidth) * picture_test::kHeight, 0);
    ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(shot.pixels.data()), picture_test::kWidth * 4, 0);
    ppu_set_widescreen(g_snes.ppu, 0);
    int previous_shown = -1, checked = 0;
    for (int frame = 1; frame <= 24; frame++) {
      frame_step(0);
      // The NMI at the start of this frame step came in the V-blank after
      // the frame drawn last.
      if (previous_shown >= 0) {
        EXPECT_EQ(g_ram[0x50] >> 7, previous_shown) << "V-blank read after frame " << frame - 1;
        checked++;
      }
      previous_shown = -1;
      if (frame % c.draw_every != 0) continue;
      draw_frame();
      if (frame < 4) continue;  // set-up frames
      int shown = shown_field(shot);
      ASSERT_GE(shown, 0) << "frame " << frame << " is not one field's colour";
      EXPECT_EQ(shown, (frame - 1) & 1) << "frame " << frame << ": fields alternate from power-on";
      EXPECT_EQ(g_ram[0x54] >> 7, shown) << "read while frame " << frame << " was scanned";
      previous_shown = shown;
    }
    EXPECT_GE(ram16(0x52), 20) << "the NMI handler ran every frame";
    EXPECT_GE(checked, 6);
  }
}

}  // namespace
