// The SDL renderer presenter headless: SDL's software renderer on the dummy
// video driver, read back after each present, so letterboxing, stretching,
// blending and the on-screen layers are checked on real output.
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/video/present_capture.h"
#include "tests/host/loop/loop_fixture.h"

namespace {

using looptest::LoopFixture;

uint32_t g_fill = 0x00FF8040;
void fill_picture() {
  for (uint32_t& p : g_picture) p = g_fill;
}
const TitleHooks kFillHooks = {.short_name = "fill", .run_frame = looptest::noop_frame, .draw_frame = fill_picture};

struct Readback {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
  // Bounding box of the pixels that are not black.
  PictureRect lit() const {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y)) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
    return x1 < 0 ? PictureRect{0, 0, 0, 0} : PictureRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

Readback read_back() {
  Readback r;
  SDL_Renderer* renderer = SDL_GetRenderer(g_video.window);
  SDL_Surface* s = renderer ? SDL_RenderReadPixels(renderer, nullptr) : nullptr;
  if (!s) return r;
  SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
  r.w = c->w;
  r.h = c->h;
  r.px.resize(size_t(r.w) * size_t(r.h));
  for (int y = 0; y < r.h; y++)
    memcpy(&r.px[size_t(y) * size_t(r.w)], static_cast<uint8_t*>(c->pixels) + size_t(y) * size_t(c->pitch),
           size_t(r.w) * 4);
  SDL_DestroySurface(c);
  SDL_DestroySurface(s);
  return r;
}

class PresentSdl : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    d.game_info = &kFillHooks;
    g_fill = 0x00FF8040;
  }
  // These tests read back what the presenter drew, so they present even on
  // the dummy driver, which a normal run treats as headless.
  void start() {
    LoopFixture::start();
    g_video.headless = false;
  }
  void resize(int w, int h) {
    SDL_SetWindowSize(g_video.window, w, h);
    SDL_SyncWindow(g_video.window);
    SDL_PumpEvents();
    // The software renderer takes up the resized window surface on the
    // present after the resize; the game loop never notices one stale frame.
    video_present(0, 1.0f, nullptr);
  }
  Readback present(uint32_t frame = 1) {
    loop_after_frame_hooks();
    video_present(frame, 1.0f, nullptr);
    return read_back();
  }
};

void expect_rect(const PictureRect& got, const PictureRect& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
}

TEST_F(PresentSdl, LetterboxingAtSeveralWindowSizes) {
  start();
  struct Case {
    int W, H, aspect;
  };
  const Case cases[] = {{640, 480, 0}, {1000, 480, 0}, {400, 700, 0}, {640, 480, 1}, {512, 448, 1}, {800, 600, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " aspect " + std::to_string(c.aspect));
    g_config.s.display_aspect = c.aspect;
    resize(c.W, c.H);
    Readback r = present();
    ASSERT_EQ(r.w, c.W);
    ASSERT_EQ(r.h, c.H);
    expect_rect(r.lit(), present_letterbox(256, 224, c.W, c.H, c.aspect, false));
    EXPECT_EQ(r.at(c.W / 2, c.H / 2), g_fill);
  }
}

TEST_F(PresentSdl, IgnoreAspectRatioFillsTheDrawable) {
  g_config.s.ignore_aspect_ratio = true;
  start();
  resize(900, 300);
  Readback r = present();

  expect_rect(r.lit(), PictureRect{0, 0, 900, 300});
}

void stretch_viewport(int, int, int W, int H, PictureRect* r) { *r = PictureRect{0, 0, W, H}; }

TEST_F(PresentSdl, TitleViewportWins) {
  d.viewport = stretch_viewport;
  start();
  resize(700, 500);
  expect_rect(present().lit(), PictureRect{0, 0, 700, 500});
}

TEST_F(PresentSdl, FrameBlendingAveragesConsecutiveFrames) {
  g_config.s.frame_blend = true;
  start();
  testing::internal::CaptureStderr();
  video_setup_frame_blending();
  testing::internal::GetCapturedStderr();
  resize(256, 224);
  video_reset_frame_blender();
  g_config.s.display_aspect = 1;
  g_fill = 0x00FFFFFF;
  EXPECT_EQ(present(1).at(128, 112), 0xFFFFFFu);  // nothing to blend with yet
  g_fill = 0x00202020;
  EXPECT_EQ(present(2).at(128, 112), 0x8F8F8Fu);  // (FF + 20) / 2
  // The same frame again: the history already holds this frame unblended.
  EXPECT_EQ(present(2).at(128, 112), 0x202020u);
  video_reset_frame_blender();
  EXPECT_EQ(present(3).at(128, 112), 0x202020u);
}

const uint32_t kRedLayer[8 * 8] = {
#define R8 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000
    R8, R8, R8, R8, R8, R8, R8, R8
#undef R8
};
bool red_layer(const uint32_t** px, int* w, int* h) {
  *px = kRedLayer;
  *w = *h = 8;
  return true;
}

TEST_F(PresentSdl, LayersAtHalfSizeOnThePicture) {
  start();
  g_video_hooks.notification_image = red_layer;
  g_video_hooks.side_image = red_layer;
  resize(256, 224);
  g_config.s.display_aspect = 1;
  Readback r = present();
  g_video_hooks = VideoHooks{};
  // Top left, 4 layer pixels of margin at half size: 2..5.
  EXPECT_EQ(r.at(2, 2), 0xFF0000u);
  EXPECT_EQ(r.at(5, 5), 0xFF0000u);
  EXPECT_EQ(r.at(6, 6), g_fill);
  EXPECT_EQ(r.at(1, 1), g_fill);
  // Right edge, vertically centred: x from 256 - (8 + 4) / 2 = 250.
  EXPECT_EQ(r.at(250, 110), 0xFF0000u);
  EXPECT_EQ(r.at(253, 113), 0xFF0000u);
  EXPECT_EQ(r.at(249, 110), g_fill);
  // The kept copy for overlay frames has no layers.
  EXPECT_EQ(g_last_picture[2 * 256 + 2] & 0xFFFFFF, g_fill);
}

TEST_F(PresentSdl, OverlayFrameShowsTheLastPictureTwiceAsLarge) {
  start();
  resize(512, 448);
  g_config.s.display_aspect = 1;
  present();
  static uint32_t page[64 * 32];
  for (uint32_t& p : page) p = 0xFF0000FF;  // opaque blue
  video_present_overlay(page, 64, 32, false);
  Readback r = read_back();
  EXPECT_EQ(r.lit().w, 512);
  EXPECT_EQ(r.at(256, 224), 0x0000FFu);  // the page, centred
  EXPECT_EQ(r.at(10, 10), g_fill);      // the last picture around it
  // The filmstrip band sits at the bottom.
  video_present_overlay(page, 64, 32, true);
  r = read_back();
  EXPECT_EQ(r.at(10, 447), 0x0000FFu);
  EXPECT_EQ(r.at(10, 448 - 33), g_fill);
}

// Headless: the dummy driver is detected at start-up, and a presentation
// then composes the picture for the captures and the overlay copy without
// locking, scaling or presenting anything.
struct Counts {
  static inline int locks = 0, presents = 0;
};
const Presenter* g_real = nullptr;
void counting_lock(int w, int h, uint32_t** px, int* pitch) {
  Counts::locks++;
  g_real->lock(w, h, px, pitch);
}
void counting_present() {
  Counts::presents++;
  g_real->present();
}

TEST_F(PresentSdl, HeadlessComposesForCapturesButNeverPresents) {
  LoopFixture::start();
  ASSERT_TRUE(g_video.headless);
  g_real = g_video.presenter;
  Presenter counting = *g_real;
  counting.lock = counting_lock;
  counting.present = counting_present;
  g_video.presenter = &counting;
  Counts::locks = Counts::presents = 0;
  std::string ppm = testing::TempDir() + "headless_capture.ppm";
  std::remove(ppm.c_str());
  CaptureSettings saved = g_capture;
  g_capture = CaptureSettings{};
  g_capture.read = true;
  snprintf(g_capture.screenshot, sizeof g_capture.screenshot, "%s", ppm.c_str());
  g_capture.screenshot_frame = 1;

  loop_after_frame_hooks();
  video_present(1, 1.0f, nullptr);
  static uint32_t page[16 * 16];
  video_present_overlay(page, 16, 16, false);
  g_capture = saved;
  g_video.presenter = g_real;

  EXPECT_EQ(Counts::locks, 0);
  EXPECT_EQ(Counts::presents, 0);
  EXPECT_EQ(g_last_picture[100 * 256 + 100] & 0xFFFFFF, g_fill);
  FILE* f = fopen(ppm.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "the capture switch still sees the picture";
  char header[16] = {};
  ASSERT_EQ(fread(header, 1, 15, f), 15u);
  EXPECT_STREQ(header, "P6\n256 224\n255\n");
  uint8_t rgb[3] = {};
  ASSERT_EQ(fread(rgb, 1, 3, f), 3u);
  fclose(f);
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[1], 0x80);
  EXPECT_EQ(rgb[2], 0x40);
}

// Headless, the kept picture is composed in place; a layer showing goes over
// a copy that the captures see, and the kept picture stays clean.
TEST_F(PresentSdl, HeadlessLayersReachTheCapturesNotTheKeptPicture) {
  LoopFixture::start();
  ASSERT_TRUE(g_video.headless);
  struct Case {
    const char* what;
    bool layer;
    uint32_t captured_at_2_2;
  };
  const Case cases[] = {{"no layer showing", false, g_fill}, {"a notification showing", true, 0xFF0000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_video_hooks.notification_image = c.layer ? red_layer : nullptr;
    std::string ppm = testing::TempDir() + "headless_layer.ppm";
    std::remove(ppm.c_str());
    CaptureSettings saved = g_capture;
    g_capture = CaptureSettings{};
    g_capture.read = true;
    snprintf(g_capture.screenshot, sizeof g_capture.screenshot, "%s", ppm.c_str());
    g_capture.screenshot_frame = 1;
    loop_after_frame_hooks();
    video_present(1, 1.0f, nullptr);
    g_capture = saved;
    g_video_hooks = VideoHooks{};

    EXPECT_EQ(g_last_picture[2 * 256 + 2] & 0xFFFFFF, g_fill) << "the kept picture has no layers";
    FILE* f = fopen(ppm.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t rgb[3] = {};
    ASSERT_EQ(fseek(f, 15 + (2 * 256 + 2) * 3, SEEK_SET), 0);
    ASSERT_EQ(fread(rgb, 1, 3, f), 3u);
    fclose(f);
    EXPECT_EQ(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2], c.captured_at_2_2);
  }
}

}  // namespace
