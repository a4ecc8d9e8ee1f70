// Frame blending: the floor of the per-channel mean, the history that
// carries the unblended picture, presenting a frame again, and resets.
#include <gtest/gtest.h>

#include <vector>

#include "host/video/present_blend.h"

namespace {

TEST(PresentBlend, AverageIsTheFloorPerChannel) {
  struct Case {
    uint32_t a, b, want;
  };
  const Case cases[] = {
      {0x00000000, 0x00FFFFFF, 0x007F7F7F},
      {0x00010203, 0x00020304, 0x00010203},
      {0x00FF00FF, 0x00FF00FF, 0x00FF00FF},
      {0x00800000, 0x00810000, 0x00800000},
      {0x000000FF, 0x00000001, 0x00000080},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blend_average(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(blend_average(c.b, c.a), c.want);
  }
}

TEST(PresentBlend, NewFramesBlendWithTheUnblendedPrevious) {
  FrameBlender* b = blender_create();
  ASSERT_NE(b, nullptr);
  std::vector<uint32_t> frame(4, 0x00FFFFFF);
  // First frame: nothing to blend with; output unchanged.
  blender_blend_new(b, frame.data(), 2, 2);
  EXPECT_EQ(frame[0], 0x00FFFFFFu);
  // Second: average with the first.
  std::vector<uint32_t> second(4, 0);
  blender_blend_new(b, second.data(), 2, 2);
  EXPECT_EQ(second[0], 0x007F7F7Fu);
  // Third: averages with the second as it was, not as it was shown.
  std::vector<uint32_t> third(4, 0);
  blender_blend_new(b, third.data(), 2, 2);
  EXPECT_EQ(third[0], 0u);
  // The same frame again blends with the history, which stays.
  std::vector<uint32_t> again(4, 0x00202020);
  blender_blend_again(b, again.data(), 2, 2);
  EXPECT_EQ(again[0], 0x00101010u);
  blender_blend_again(b, again.data(), 2, 2);
  EXPECT_EQ(again[0], 0x00080808u);
  blender_destroy(b);
}

TEST(PresentBlend, SizeChangesAndResetsStartOver) {
  FrameBlender* b = blender_create();
  std::vector<uint32_t> a(6, 0x00FFFFFF), c(6, 0);
  blender_blend_new(b, a.data(), 2, 2);
  blender_blend_new(b, c.data(), 3, 2);  // new size: history invalid, output unchanged
  EXPECT_EQ(c[0], 0u);
  blender_reset(b);
  std::vector<uint32_t> d(6, 0x00FFFFFF);
  blender_blend_new(b, d.data(), 3, 2);
  EXPECT_EQ(d[5], 0x00FFFFFFu);
  std::vector<uint32_t> e(8, 0x00FFFFFF);
  blender_blend_again(b, e.data(), 4, 2);  // again, at a new size: no blend
  EXPECT_EQ(e[7], 0x00FFFFFFu);
  EXPECT_FALSE(b->valid);
  EXPECT_GE(b->history_capacity, 8);
  blender_destroy(b);
}

}  // namespace
