// Shader presets drawn for real by the OpenGL presenter in a window (needs an
// X display: xvfb-run -a build/tests/test_host --gtest_filter='ShaderWindow*';
// skips under the dummy video driver that ctest uses). Each preset draws a
// test picture; the drawable is read back through the presenter's screenshot
// and compared with the same passes computed on the CPU. With
// TALVOR_TEST_CAPTURE_DIR set, every read-back is also written there as PNG.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/host_state.h"
#include "host/loop/loop_startup.h"
#include "host/video/shader_chain.h"
#include "host/video/video.h"
#include "tests/host/host_test_util.h"
#include "tests/support/display.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kW = 256, kH = 224;

// Under scripts/with-display this points DISPLAY at the test display and
// lifts the dummy video driver for this process.
bool have_display() { return testsupport::use_real_display(); }

struct Rgb {
  double r, g, b;
};

// A picture with smooth areas, hard single-pixel edges and fine detail:
// a red/green ramp, a white grid every 16 pixels, a one-pixel checker of
// saturated colours in the middle, and black and white bands at the bottom.
uint32_t pattern_pixel(int x, int y, bool inverted) {
  uint32_t c = (uint32_t(x * 255 / (kW - 1)) << 16) | (uint32_t(y * 255 / (kH - 1)) << 8) | 0x40;
  if (x % 16 == 0 || y % 16 == 0) c = 0xFFFFFF;
  if (x >= 96 && x < 160 && y >= 80 && y < 144) c = ((x ^ y) & 1) ? 0xFF00FF : 0x00C000;
  if (y >= 200) c = (x / 8) & 1 ? 0xFFFFFF : 0x000000;
  return inverted ? c ^ 0xFFFFFF : c;
}

bool g_inverted = false;
void draw_pattern() {
  int pitch = int(g_video.ppu_pitch / 4);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) g_picture[size_t(y) * size_t(pitch) + size_t(x)] = pattern_pixel(x, y, g_inverted);
}
void no_frame() {}
const TitleHooks kHooks = {.short_name = "shaders", .run_frame = no_frame, .draw_frame = draw_pattern};

Rgb texel(int x, int y, bool inverted) {
  x = std::clamp(x, 0, kW - 1);
  y = std::clamp(y, 0, kH - 1);
  uint32_t c = pattern_pixel(x, y, inverted);
  return {double((c >> 16) & 255) / 255, double((c >> 8) & 255) / 255, double(c & 255) / 255};
}

// Nearest and bilinear (clamped to the edge) sampling at texel-unit
// coordinates, as GL does it: texel centres sit at i + 0.5.
Rgb nearest(double sx, double sy, bool inverted = false) {
  return texel(int(std::floor(sx)), int(std::floor(sy)), inverted);
}
Rgb bilinear(double sx, double sy) {
  double fx = sx - 0.5, fy = sy - 0.5;
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  double ax = fx - x0, ay = fy - y0;
  Rgb a = texel(x0, y0, false), b = texel(x0 + 1, y0, false), c = texel(x0, y0 + 1, false),
      d = texel(x0 + 1, y0 + 1, false);
  auto mix = [&](double p, double q, double r, double s) {
    return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
  };
  return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
}

uint32_t pack(Rgb c) {
  auto q = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

// The CPU picture of a preset at viewport size W x H: (u, v) is the centre of
// output pixel (x, y) counted from the top left, as the last pass sees it.
using Reference = std::function<uint32_t(int x, int y, int W, int H)>;

struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB, top row first
};

Shot read_window() {
  Shot s;
  SDL_GetWindowSizeInPixels(g_video.window, &s.w, &s.h);
  s.px.resize(size_t(s.w) * size_t(s.h));
  // The presenter's own screenshot: the drawable read before the swap,
  // written as a bottom-up BMP into screenshots/ of the scratch folder.
  EXPECT_EQ(system("rm -rf screenshots"), 0);
  presenter_gl_request_screenshot();
  testing::internal::CaptureStdout();
  draw_pattern();
  video_present(99, 1.0f, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  size_t at = out.find("Screenshot saved: ");
  if (at == std::string::npos) return s;
  std::string path = out.substr(at + 18, out.find('\n', at) - at - 18);
  std::string bmp = hosttest::read_file(path);
  if (bmp.size() != 54 + s.px.size() * 4) return s;
  for (int y = 0; y < s.h; y++)
    memcpy(&s.px[size_t(y) * size_t(s.w)], bmp.data() + 54 + size_t(s.h - 1 - y) * size_t(s.w) * 4, size_t(s.w) * 4);
  return s;
}

void save_png(const Shot& s, const std::string& name) {
  const char* dir = getenv("TALVOR_TEST_CAPTURE_DIR");
  if (!dir || !*dir || s.px.empty()) return;
  std::vector<uint8_t> rgb(s.px.size() * 3);
  for (size_t i = 0; i < s.px.size(); i++) {
    rgb[i * 3] = uint8_t(s.px[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(s.px[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(s.px[i]);
  }
  std::string path = std::string(dir) + "/" + name + ".png";
  EXPECT_TRUE(stbi_write_png(path.c_str(), s.w, s.h, 3, rgb.data(), s.w * 3)) << path;
}

struct Diff {
  int max = 0;
  size_t over = 0;  // pixels off by more than the tolerance
};

Diff compare(const Shot& s, const Reference& ref, int tolerance, Shot* expected) {
  Diff d;
  expected->w = s.w;
  expected->h = s.h;
  expected->px.assign(s.px.size(), 0);
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      uint32_t want = ref(x, y, s.w, s.h), got = s.px[size_t(y) * size_t(s.w) + size_t(x)] & 0xFFFFFF;
      expected->px[size_t(y) * size_t(s.w) + size_t(x)] = want;
      int m = 0;
      for (int sh = 0; sh <= 16; sh += 8) m = std::max(m, std::abs(int((want >> sh) & 255) - int((got >> sh) & 255)));
      d.max = std::max(d.max, m);
      if (m > tolerance) d.over++;
    }
  return d;
}

// One presenter in a real window for the whole suite; each test points the
// Shader setting somewhere else and lets the presenter reload.
class ShaderWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_display()) return;
    if (!SDL_Init(SDL_INIT_VIDEO)) return;
    static TitleDescriptor d{};
    d.display_name = "Shader check";
    d.game_info = &kHooks;
    d.players = 2;
    host_state_from_descriptor(&d);
    config_defaults(&g_config.s);
    g_config.s.output_method = kOutputOpenGL;
    g_config.s.renderer[0] = 0;
    g_config.s.vsync = kVSyncOff;
    g_config.s.ignore_aspect_ratio = true;  // the viewport is the whole drawable
    host_derive_startup_settings(&d);
    host_compute_window_size(&d);
    video_startup_choose_presenter();
    started_ = g_video.opengl && video_startup_window() && video_startup_presenter();
  }
  static void TearDownTestSuite() {
    if (!started_) return;
    g_config.s.shader[0] = 0;
    g_video.presenter->set_vsync(g_video.swap_mode);
    video_exit_free_blender();
    video_exit_teardown();
    SDL_Quit();
    started_ = false;
  }
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display: run through scripts/with-display (make test does) to draw the shaders";
    ASSERT_TRUE(started_) << "the OpenGL presenter did not start: " << SDL_GetError();
    g_inverted = false;
  }
  // Points Shader at path and returns what the reload printed.
  static std::string use_preset(const std::string& path) {
    snprintf(g_config.s.shader, sizeof g_config.s.shader, "%s", path.c_str());
    testing::internal::CaptureStderr();
    g_video.presenter->set_vsync(g_video.swap_mode);
    return testing::internal::GetCapturedStderr();
  }
  static bool resize(int w, int h) {
    SDL_SetWindowSize(g_video.window, w, h);
    SDL_SyncWindow(g_video.window);
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(g_video.window, &ww, &wh);
    // The GL drawable follows the window a few frames late.
    for (int i = 0; i < 6; i++) {
      SDL_PumpEvents();
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      video_update_geometry();
      draw_pattern();
      video_present(uint32_t(i + 1), 1.0f, nullptr);
      SDL_Delay(20);
    }
    return ww == w && wh == h;
  }
  static bool started_;
};
bool ShaderWindow::started_ = false;

std::string asset(const char* name) { return std::string(TALVOR_SOURCE_DIR) + "/assets/shaders/" + name; }

Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// The mask tile of assets/shaders/make_aperture_mask.py.
Rgb mask_texel(int x, int y) {
  const double hi = 1.0, lo = 40.0 / 255;
  if ((x < 3 && y == 3) || (x >= 3 && y == 1)) return {lo, lo, lo};
  switch (x % 3) {
    case 0: return {hi, lo, lo};
    case 1: return {lo, hi, lo};
    default: return {lo, lo, hi};
  }
}

TEST_F(ShaderWindow, ShippedPresetsMatchTheirCpuPictures) {
  struct Case {
    const char* preset;
    int w, h;
    int tolerance;
    Reference ref;
  };
  auto sharp = [](int x, int y, int W, int H) {
    double tx = (x + 0.5) / W * kW, ty = (y + 0.5) / H * kH;
    auto axis = [](double t, double scale) {
      double region = 0.5 - 0.5 / scale, dist = t - std::floor(t) - 0.5;
      return std::floor(t) + (dist - std::clamp(dist, -region, region)) * scale + 0.5;
    };
    double sx = std::max(std::floor(double(W) / kW), 1.0), sy = std::max(std::floor(double(H) / kH), 1.0);
    return pack(bilinear(axis(tx, sx), axis(ty, sy)));
  };
  auto scanlines = [](int x, int y, int W, int H) {
    double tx = (x + 0.5) / W * kW, ty = (y + 0.5) / H * kH;
    double f = ty - std::floor(ty) - 0.5;
    // The preset sets depth 0.6 and boost 1.1 over the shader's defaults.
    double shade = (1 - 0.6 * 4 * f * f) * 1.1;
    Rgb c = scale(nearest(tx, ty), shade);
    return pack({std::min(c.r, 1.0), std::min(c.g, 1.0), std::min(c.b, 1.0)});
  };
  auto mask = [](int x, int y, int W, int H) {
    Rgb c = nearest((x + 0.5) / W * kW, (y + 0.5) / H * kH);
    Rgb m = mask_texel(x % 6, y % 4);
    const double k = 0.7;
    return pack({c.r * (1 - k + k * m.r), c.g * (1 - k + k * m.g), c.b * (1 - k + k * m.b)});
  };
  const Case cases[] = {
      {"sharp-bilinear.glslp", 768, 672, 2, sharp},  // whole factor: plain nearest
      {"sharp-bilinear.glslp", 900, 700, 2, sharp},  // blended seams
      {"scanlines.glslp", 768, 672, 2, scanlines},
      {"scanlines.glslp", 1024, 896, 2, scanlines},
      {"aperture-mask.glslp", 768, 672, 2, mask},
  };
  hosttest::ScratchDir dir("shader_window_shipped");
  for (const Case& c : cases) {
    std::string tag = std::string(c.preset) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(tag);
    if (!resize(c.w, c.h)) {
      ADD_FAILURE() << "the window could not be sized " << c.w << "x" << c.h;
      continue;
    }
    EXPECT_EQ(use_preset(asset(c.preset)), "");
    ASSERT_TRUE(shader_chain_loaded());
    Shot shot = read_window();
    ASSERT_EQ(shot.w, c.w);
    ASSERT_EQ(shot.h, c.h);
    Shot expected;
    Diff d = compare(shot, c.ref, c.tolerance, &expected);
    printf("%s: max difference %d, %zu of %zu pixels over %d\n", tag.c_str(), d.max, d.over, shot.px.size(),
           c.tolerance);
    EXPECT_EQ(d.over, 0u) << "max difference " << d.max;
    save_png(shot, "shader_" + tag);
    save_png(expected, "shader_" + tag + "_cpu");
  }
}

const char kVertexPart[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord;\n"
    "in vec4 TexCoord;\n"
    "out vec2 vTexCoord;\n"
    "uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTexCoord = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTexCoord;\n"
    "out vec4 FragColor;\n";

// Writes a shader whose fragment stage is body (declarations and main).
void write_shader(const std::string& path, const std::string& head, const std::string& body) {
  hosttest::write_file(path, head + kVertexPart + body + "#endif\n");
}

// Pass 0 doubles the picture with its channels rotated into a float
// framebuffer; pass 1 mixes that with the original picture tinted by the
// quadrant colours of a 2 x 2 lookup texture, weighted by a parameter.
TEST_F(ShaderWindow, TwoPassPresetWithLookupTexture) {
  hosttest::ScratchDir dir("shader_window_two_pass");
  write_shader("rotate.glsl", "",
               "uniform sampler2D Texture;\n"
               "void main() { FragColor = vec4(texture(Texture, vTexCoord).gbr, 1.0); }\n");
  write_shader("tint.glsl", "#pragma parameter ORIG_WEIGHT \"Weight\" 0.25 0.0 1.0 0.05\n",
               "uniform sampler2D Texture;\n"
               "uniform sampler2D OrigTexture;\n"
               "uniform sampler2D TINT;\n"
               "uniform vec2 InputSize;\n"
               "uniform vec2 OrigInputSize;\n"
               "uniform float ORIG_WEIGHT;\n"
               "void main() {\n"
               "  vec3 a = texture(Texture, vTexCoord).rgb;\n"
               "  vec3 o = texture(OrigTexture, vTexCoord).rgb * texture(TINT, vTexCoord).rgb;\n"
               // Sizes that are wrong turn the picture red.
               "  if (InputSize != vec2(512.0, 448.0) || OrigInputSize != vec2(256.0, 224.0)) a = vec3(1.0, 0.0, 0.0);\n"
               "  FragColor = vec4(mix(a, o, ORIG_WEIGHT), 1.0);\n"
               "}\n");
  const uint8_t tint[2 * 2 * 3] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  ASSERT_TRUE(stbi_write_png("tint.png", 2, 2, 3, tint, 6));
  hosttest::write_file("two_pass.glslp",
                       "shaders = 2\n"
                       "shader0 = rotate.glsl\n"
                       "scale_type0 = source\n"
                       "scale0 = 2\n"
                       "filter_linear0 = false\n"
                       "float_framebuffer0 = true\n"
                       "shader1 = tint.glsl\n"
                       "scale_type1 = viewport\n"
                       "filter_linear1 = false\n"
                       "textures = TINT\n"
                       "TINT = tint.png\n"
                       "parameters = ORIG_WEIGHT\n"
                       "ORIG_WEIGHT = 0.5\n");
  ASSERT_TRUE(resize(768, 672));
  EXPECT_EQ(use_preset(dir / "two_pass.glslp"), "");
  ASSERT_TRUE(shader_chain_loaded());
  Shot shot = read_window();
  ShaderChainStats st = shader_chain_stats();
  EXPECT_EQ(st.passes, 2);
  EXPECT_EQ(st.pass_w[0], 512);
  EXPECT_EQ(st.pass_h[0], 448);
  EXPECT_EQ(st.pass_w[1], 768);
  EXPECT_EQ(st.pass_h[1], 672);
  auto ref = [&](int x, int y, int W, int H) {
    double tx = (x + 0.5) / W * kW, ty = (y + 0.5) / H * kH;
    Rgb c = nearest(tx, ty);
    Rgb rotated = {c.g, c.b, c.r};
    const uint8_t* t = tint + ((y * 2 / H) * 2 + x * 2 / W) * 3;
    Rgb o = {c.r * t[0] / 255, c.g * t[1] / 255, c.b * t[2] / 255};
    return pack({(rotated.r + o.r) / 2, (rotated.g + o.g) / 2, (rotated.b + o.b) / 2});
  };
  Shot expected;
  Diff d = compare(shot, ref, 1, &expected);
  printf("two pass: max difference %d, %zu pixels over 1\n", d.max, d.over);
  EXPECT_EQ(d.over, 0u) << "max difference " << d.max;
  save_png(shot, "shader_two_pass");
  save_png(expected, "shader_two_pass_cpu");
}

// A pass that shows the previous picture: the presenter hands its texture to
// the history ring and uploads the next picture into the one it gets back.
TEST_F(ShaderWindow, PrevShowsTheEarlierPicture) {
  hosttest::ScratchDir dir("shader_window_prev");
  write_shader("prev.glsl", "",
               "uniform sampler2D PrevTexture;\n"
               "void main() { FragColor = vec4(texture(PrevTexture, vTexCoord).rgb, 1.0); }\n");
  ASSERT_TRUE(resize(768, 672));
  EXPECT_EQ(use_preset(dir / "prev.glsl"), "");
  ASSERT_TRUE(shader_chain_loaded());
  EXPECT_EQ(shader_chain_stats().history_depth, 1);
  auto shown = [](bool inverted) {
    return [inverted](int x, int y, int W, int H) {
      return pack(nearest((x + 0.5) / W * kW, (y + 0.5) / H * kH, inverted));
    };
  };
  // Frames alternate between the picture and its inverse; each read-back
  // must show the one before.
  g_inverted = false;
  draw_pattern();
  video_present(1, 1.0f, nullptr);
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(frame);
    g_inverted = frame % 2 == 0;
    Shot shot = read_window();
    Shot expected;
    Diff d = compare(shot, shown(!g_inverted), 0, &expected);
    EXPECT_EQ(d.over, 0u) << "max difference " << d.max;
    if (frame == 0) save_png(shot, "shader_prev");
  }
}

// A preset that fails to load is reported and the plain picture is shown.
TEST_F(ShaderWindow, BrokenPresetsFallBackToThePlainPicture) {
  hosttest::ScratchDir dir("shader_window_broken");
  write_shader("broken.glsl", "", "void main() { FragColor = vec4(undefined_thing, 1.0); }\n");
  // Each stage compiles, but the fragment stage has no main to link.
  write_shader("unlinked.glsl", "", "void not_main() { FragColor = vec4(1.0); }\n");
  hosttest::write_file("no_shader.glslp", "shaders = 2\nshader0 = broken.glsl\n");
  hosttest::write_file("zero.glslp", "shaders = 0\n");
  hosttest::write_file("missing_file.glslp", "shaders = 1\nshader0 = nowhere.glsl\n");
  struct Case {
    const char* preset;
    const char* message;  // the start of what the reload prints
  };
  const Case cases[] = {
      {"zero.glslp", "Unable to read file '"},
      {"no_shader.glslp", "shader1 attribute missing\n"},
      {"missing_file.glslp", "Unable to read file '"},
      {"broken.glsl", "Error compiling fragment shader in file 'broken.glsl':\n"},
      {"unlinked.glsl", "Error linking shader in file 'unlinked.glsl':\n"},
  };
  ASSERT_TRUE(resize(768, 672));
  auto plain = [](int x, int y, int W, int H) { return pack(nearest((x + 0.5) / W * kW, (y + 0.5) / H * kH)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    use_preset("");  // the path must change for a reload
    std::string err = use_preset(dir / c.preset);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_FALSE(shader_chain_loaded());
    Shot shot = read_window();
    Shot expected;
    Diff d = compare(shot, plain, 0, &expected);
    EXPECT_EQ(d.over, 0u) << "max difference " << d.max;
  }
}

}  // namespace
