// Both presenters in a real window (needs an X display with a window manager:
// scripts/with-display starts Xvfb and twm, make test runs ctest through it;
// skips when no display is named). A test pattern is presented
// at several window sizes and in fullscreen; the drawn rectangle is read back
// and compared with the letterboxing. With TALVOR_TEST_CAPTURE_DIR set, the
// screen is also captured with ImageMagick's `import` for a person to look at.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/loop/loop_startup.h"
#include "host/video/video.h"
#include "host/video/video_window.h"
#include "tests/host/host_test_util.h"
#include "tests/support/display.h"

namespace {

// Colour bars over the top half, a checker below, a white frame around all.
void draw_pattern() {
  static const uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x202020};
  int w = g_video.picture_w, h = g_video.picture_h;
  int pitch = int(g_video.ppu_pitch / 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = y < h / 2 ? kBars[x * 8 / w] : (((x / 16) ^ (y / 16)) & 1 ? 0xC0C0C0 : 0x404040);
      if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) c = 0xFFFFFF;
      g_picture[size_t(y) * size_t(pitch) + size_t(x)] = c;
    }
}
void no_frame() {}
const TitleHooks kHooks = {.short_name = "pattern", .run_frame = no_frame, .draw_frame = draw_pattern};

struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB, top row first
  PictureRect lit() const {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return x1 < 0 ? PictureRect{} : PictureRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

Shot read_window(bool opengl) {
  Shot s;
  SDL_GetWindowSizeInPixels(g_video.window, &s.w, &s.h);
  s.px.resize(size_t(s.w) * size_t(s.h));
  if (opengl) {
    // The presenter's own screenshot: the drawable read before the swap,
    // written as a bottom-up BMP into screenshots/ of the scratch folder.
    system("rm -rf screenshots");
    presenter_gl_request_screenshot();
    testing::internal::CaptureStdout();
    video_present(99, 1.0f, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    size_t at = out.find("Screenshot saved: ");
    if (at == std::string::npos) return s;
    std::string path = out.substr(at + 18, out.find('\n', at) - at - 18);
    std::string bmp = hosttest::read_file(path);
    if (bmp.size() != 54 + s.px.size() * 4) return s;
    for (int y = 0; y < s.h; y++)
      memcpy(&s.px[size_t(y) * size_t(s.w)], bmp.data() + 54 + size_t(s.h - 1 - y) * size_t(s.w) * 4, size_t(s.w) * 4);
  } else {
    SDL_Surface* surface = SDL_RenderReadPixels(SDL_GetRenderer(g_video.window), nullptr);
    if (!surface) return s;
    SDL_Surface* c = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_XRGB8888);
    s.w = c->w;
    s.h = c->h;
    s.px.resize(size_t(s.w) * size_t(s.h));
    for (int y = 0; y < s.h; y++)
      memcpy(&s.px[size_t(y) * size_t(s.w)], static_cast<uint8_t*>(c->pixels) + size_t(y) * size_t(c->pitch),
             size_t(s.w) * 4);
    SDL_DestroySurface(c);
    SDL_DestroySurface(surface);
  }
  return s;
}

void settle_and_present(int frames) {
  for (int i = 0; i < frames; i++) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    video_update_geometry();
    draw_pattern();
    video_present(uint32_t(i + 1), 1.0f, nullptr);
    SDL_Delay(20);
  }
}

void capture(const std::string& name) {
  const char* dir = getenv("TALVOR_TEST_CAPTURE_DIR");
  if (!dir || !*dir) return;
  settle_and_present(10);  // past the screenshot flash of the OpenGL readback
  // The game window itself when X11 tells its id, else the whole screen.
  long id = long(SDL_GetNumberProperty(SDL_GetWindowProperties(g_video.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  std::string target = id ? std::to_string(id) : std::string("root");
  std::string cmd = "import -window " + target + " '" + std::string(dir) + "/" + name + ".png'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

class PresentWindow : public testing::TestWithParam<int> {};

TEST_P(PresentWindow, LetterboxedPatternAtSeveralSizesAndFullscreen) {
  TALVOR_REQUIRE_DISPLAY();
  int method = GetParam();
  bool opengl = method == kOutputOpenGL;
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  hosttest::ScratchDir dir("present_window");
  static TitleDescriptor d{};
  d.display_name = "Presenter check";
  d.game_info = &kHooks;
  d.players = 2;
  host_state_from_descriptor(&d);
  config_defaults(&g_config.s);
  g_config.s.output_method = method;
  g_config.s.renderer[0] = 0;
  g_config.s.vsync = kVSyncOff;
  host_derive_startup_settings(&d);
  host_compute_window_size(&d);
  video_startup_choose_presenter();
  ASSERT_EQ(g_video.opengl, opengl);
  ASSERT_TRUE(video_startup_window());
  ASSERT_TRUE(video_startup_presenter());
  const char* name = opengl ? "opengl" : "sdl";

  struct Size {
    int w, h, aspect;
    bool ignore;
  };
  const Size sizes[] = {{640, 480, 0, false}, {1000, 400, 0, false}, {400, 700, 0, false},
                        {800, 600, 1, false}, {900, 500, 0, true}};
  for (const Size& s : sizes) {
    SDL_SetWindowSize(g_video.window, s.w, s.h);
    SDL_SyncWindow(g_video.window);
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(g_video.window, &ww, &wh);
    if (ww != s.w || wh != s.h) {
      printf("skipping %dx%d: the window manager keeps the window at %dx%d\n", s.w, s.h, ww, wh);
      continue;
    }
    std::string tag = std::string(name) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + "_aspect" +
                      std::to_string(s.aspect) + (s.ignore ? "_stretch" : "");
    SCOPED_TRACE(tag);
    g_config.s.display_aspect = s.aspect;
    g_config.s.ignore_aspect_ratio = s.ignore;
    settle_and_present(6);
    Shot shot = read_window(opengl);
    ASSERT_EQ(shot.w, s.w);
    ASSERT_EQ(shot.h, s.h);
    PictureRect want = present_letterbox(256, 224, s.w, s.h, s.aspect, s.ignore);
    PictureRect got = shot.lit();
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    // The top-left bar is white and the bottom half is the grey checker.
    EXPECT_EQ(shot.px[size_t(want.y + want.h / 8) * size_t(s.w) + size_t(want.x + want.w / 32)] & 0xFFFFFF, 0xFFFFFFu);
    uint32_t low = shot.px[size_t(want.y + want.h * 3 / 4) * size_t(s.w) + size_t(want.x + want.w / 2)] & 0xFFFFFF;
    EXPECT_TRUE(low == 0xC0C0C0 || low == 0x404040) << std::hex << low;
    capture(tag);
  }

  g_config.s.display_aspect = 0;
  g_config.s.ignore_aspect_ratio = false;
  video_set_fullscreen(true);
  if (!SDL_SyncWindow(g_video.window)) {
    printf("fullscreen not checked: no window manager honours it on this display\n");
  } else {
  settle_and_present(10);
  Shot full = read_window(opengl);
  SDL_DisplayID display = SDL_GetDisplayForWindow(g_video.window);
  const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(display);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(full.w, mode->w);
  EXPECT_EQ(full.h, mode->h);
  PictureRect want = present_letterbox(256, 224, full.w, full.h, 0, false);
  PictureRect got = full.lit();
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
  capture(std::string(name) + "_fullscreen");
  }
  video_set_fullscreen(false);

  video_exit_free_blender();
  video_exit_teardown();
  SDL_Quit();
}

INSTANTIATE_TEST_SUITE_P(Presenters, PresentWindow, testing::Values(int(kOutputSdl), int(kOutputOpenGL)),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == kOutputOpenGL ? std::string("OpenGL") : std::string("Sdl");
                         });

}  // namespace
