// Presentation geometry: the picture size a title asks for, letterboxing,
// the title's viewport, window sizes and the hit test.
#include <gtest/gtest.h>

#include <cmath>

#include "host/video/present_geometry.h"

namespace {

// Arguments are the picture size, the drawable size, the aspect code and the ignore flag. Aspect 0
// is 4:3 and 1 is square pixels.
TEST(PresentGeometry, Letterbox) {
  struct Case {
    const char* name;
    int w, h, W, H, aspect;
    bool ignore;
    PictureRect want;
  };
  // Square pixels in 1080p: 1080 × 256 / 224 = 1234.3 gives a width of 1234, and (1920 − 1234) / 2
  // = 343. A tall 640 window: 640 × 224 / 256 = 560, so y = (1000 − 560) / 2 = 220. At 2x a source
  // pixel is 2 wide, so a 2-pixel gap (514) is filled while an 8-pixel gap (520) is kept centred
  // at x = 4.
  const Case cases[] = {
      {"4:3 in 1080p", 256, 224, 1920, 1080, 0, false, {240, 0, 1440, 1080}},
      {"square pixels in 1080p", 256, 224, 1920, 1080, 1, false, {343, 0, 1234, 1080}},
      {"7:8 in 1080p", 256, 224, 1920, 1080, 3, false, {420, 0, 1080, 1080}},
      {"exact 3x", 256, 224, 768, 672, 1, false, {0, 0, 768, 672}},
      {"tall window: bars above and below", 256, 224, 640, 1000, 1, false, {0, 220, 640, 560}},
      {"a gap of one source pixel is closed", 256, 224, 514, 448, 1, false, {0, 0, 514, 448}},
      {"a wider gap stays", 256, 224, 520, 448, 1, false, {4, 0, 512, 448}},
      {"unknown aspect counts as 4:3", 256, 224, 1920, 1080, 7, false, {240, 0, 1440, 1080}},
      {"ignore aspect ratio fills", 256, 224, 1920, 1080, 0, true, {0, 0, 1920, 1080}},
      {"wide picture", 384, 224, 1920, 1080, 1, false, {34, 0, 1851, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRect r = present_letterbox(c.w, c.h, c.W, c.H, c.aspect, c.ignore);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

// A title whose modes mirror the hosted one: 4:3, 16:9, 16:10, stretched.
int g_mode = 0;
// Mode 1 gives 384 wide, mode 2 gives 352, and any other mode gives 256, always 224 high.
void mode_size(int, int, int* w, int* h) {
  *w = g_mode == 1 ? 384 : g_mode == 2 ? 352 : 256;
  *h = 224;
}
// Modes 0 to 2 fit the mode's aspect centred in the drawable. Any other mode fills the whole
// drawable, and both sizes are kept at least 1.
void mode_viewport(int, int, int W, int H, PictureRect* r) {
  static const double kAspect[] = {1.3333333333333333, 1.7777777777777777, 1.6};
  if (g_mode < 0 || g_mode > 2) {
    *r = PictureRect{0, 0, W < 1 ? 1 : W, H < 1 ? 1 : H};
    return;
  }
  double a = kAspect[g_mode];
  int w = W, h = H;
  // A drawable wider than the aspect keeps the full height and derives the width. Mode 2 at
  // 1920x1080: 1.6 < 1.78, so w = lround(1080 × 1.6) = 1728 and x = 96.
  if (a < double(W) / H)
    w = int(std::lround(H * a));
  else
    h = int(std::lround(W / a));
  *r = PictureRect{(W - w) / 2, (H - h) / 2, w < 1 ? 1 : w, h < 1 ? 1 : h};
}

TEST(PresentGeometry, TitleHooksDecideSizeAndViewport) {
  TitleDescriptor d{};
  d.widescreen = 1;
  d.presentation_size = mode_size;
  d.viewport = mode_viewport;
  struct Case {
    int mode;
    int want_w, margin;
    PictureRect want;
  };
  const Case cases[] = {
      {0, 256, 0, {240, 0, 1440, 1080}},
      {1, 384, 64, {0, 0, 1920, 1080}},
      {2, 352, 48, {96, 0, 1728, 1080}},
      {3, 256, 0, {0, 0, 1920, 1080}},  // stretched over the whole drawable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_mode = c.mode;
    int w, h;
    present_picture_size(&d, 1920, 1080, &w, &h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, 224);
    // The margin is half the width beyond 256: (384 − 256) / 2 = 64 and (352 − 256) / 2 = 48.
    EXPECT_EQ(present_widescreen_margin(&d, w), c.margin);
    // The title's viewport hook decides the rectangle, even though aspect 0 is passed.
    PictureRect r = present_viewport(&d, w, h, 1920, 1080, 0, false);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

// Hi-res output doubles the picture each way while it still fits.
TEST(PresentGeometry, HiResOutputSize) {
  struct Case {
    int w, h;
    bool fits;
    int want_w, want_h;
  };
  const Case cases[] = {
      {256, 224, true, 512, 448}, {384, 224, true, 768, 448}, {512, 240, true, 1024, 480},
      {800, 224, false, 800, 224}, {513, 224, false, 513, 224},
  };
  // A 512-wide picture doubles to 1024 but a 513-wide one does not. A refused doubling returns
  // false and leaves both sizes as they were.
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    EXPECT_EQ(present_hires_size(&w, &h), c.fits) << c.w;
    EXPECT_EQ(w, c.want_w) << c.w;
    EXPECT_EQ(h, c.want_h) << c.w;
  }
  // The doubled picture keeps the console's aspect in the drawable.
  PictureRect lo = present_letterbox(256, 224, 1920, 1080, 0, false);
  PictureRect hi = present_letterbox(512, 448, 1920, 1080, 0, false);
  EXPECT_EQ(hi.x, lo.x);
  EXPECT_EQ(hi.w, lo.w);
  EXPECT_EQ(hi.h, lo.h);
}

int g_hook_w = 0, g_hook_h = 0;
void fixed_size(int, int, int* w, int* h) {
  *w = g_hook_w;
  *h = g_hook_h;
}

// In these cases a hook width of up to 1024 is kept without widescreen and up to 800 with it; a
// larger width falls back to 256 while the height is kept. A height above 240, or a zero size,
// becomes 224.
TEST(PresentGeometry, PictureSizeLimits) {
  struct Case {
    int hook_w, hook_h;
    bool widescreen;
    int want_w, want_h;
  };
  const Case cases[] = {
      {1024, 240, false, 1024, 240}, {1025, 240, false, 256, 240}, {800, 239, true, 800, 239},
      {801, 224, true, 256, 224},    {0, 0, false, 256, 224},      {320, 241, false, 320, 224},
  };
  for (const Case& c : cases) {
    TitleDescriptor d{};
    d.widescreen = c.widescreen;
    d.presentation_size = fixed_size;
    g_hook_w = c.hook_w;
    g_hook_h = c.hook_h;
    int w, h;
    present_picture_size(&d, 100, 100, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.hook_w;
    EXPECT_EQ(h, c.want_h) << c.hook_h;
  }
  // Without a size hook the picture is 256x224, and there is no margin without widescreen.
  TitleDescriptor plain{};
  int w, h;
  present_picture_size(&plain, 0, 0, &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  EXPECT_EQ(present_widescreen_margin(&plain, 384), 0);
}

TEST(PresentGeometry, WindowSizes) {
  int w, h;
  // The base window is the picture width scaled by 5/4 at a height of 240: 256 gives 320 and 384
  // gives 480.
  window_base_size(nullptr, 256, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  window_base_size(nullptr, 384, &w, &h);
  EXPECT_EQ(w, 480);

  // The placement checks below show 31 pixels of border on top and 1 on each other side.
  const WindowBorders borders{31, 1, 1, 1};
  // Without known display bounds the largest scale is 10.
  EXPECT_EQ(window_largest_scale(320, 240, DisplayBounds{false, 0, 0, 0, 0}, borders), 10);
  // 1920 x 1040 usable: (80 + 1918) / 320 = 6, (60 + 1008) / 240 = 4.
  EXPECT_EQ(window_largest_scale(320, 240, DisplayBounds{true, 0, 0, 1920, 1040}, borders), 4);
  struct Step {
    int scale, step, largest, want;
  };
  // Stepping clamps to the range 1 to largest. From 6, a step down with a largest of 4 lands on 4,
  // not 5.
  const Step steps[] = {{2, 1, 4, 3}, {4, 1, 4, 4}, {1, -1, 4, 1}, {9, 1, 10, 10}, {6, -1, 4, 4}};
  for (const Step& s : steps) EXPECT_EQ(window_step_scale(s.scale, s.step, s.largest), s.want);

  int x, y;
  const DisplayBounds usable{true, 0, 0, 1920, 1040};
  // The window is centred on the pointer: 960 − 320 = 640 and 520 − 240 = 280.
  window_place_near_pointer(usable, borders, 640, 480, 960, 520, &x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 280);
  // Near the top left, the window is pushed inside the usable area plus the left and top borders.
  window_place_near_pointer(usable, borders, 640, 480, 5, 5, &x, &y);  // pushed inside
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 31);
  // Near the bottom right, the window is pulled back so the window and its borders end at the
  // usable edge.
  window_place_near_pointer(usable, borders, 640, 480, 1919, 1039, &x, &y);
  EXPECT_EQ(x, 1920 - 640 - 2);
  EXPECT_EQ(y, 1040 - 480 - 32);
}

TEST(PresentGeometry, HitTest) {
  struct Case {
    int x, y;
    bool ctrl, fullscreen;
    HitArea want;
  };
  // In a 640x480 window the edge bands are 20 pixels wide: x = 19 is left and 20 is normal. Ctrl
  // makes the interior draggable, and fullscreen makes every point normal.
  const Case cases[] = {
      {5, 5, false, false, HitArea::top_left},   {300, 5, false, false, HitArea::top},
      {635, 5, false, false, HitArea::top_right}, {635, 200, false, false, HitArea::right},
      {635, 475, false, false, HitArea::bottom_right}, {300, 475, false, false, HitArea::bottom},
      {5, 475, false, false, HitArea::bottom_left}, {5, 200, false, false, HitArea::left},
      {300, 200, false, false, HitArea::normal},  {300, 200, true, false, HitArea::draggable},
      {19, 200, false, false, HitArea::left},    {20, 200, false, false, HitArea::normal},
      {5, 5, true, true, HitArea::normal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_hit_area(c.x, c.y, 640, 480, c.ctrl, c.fullscreen), c.want) << c.x << "," << c.y;
}

}  // namespace
