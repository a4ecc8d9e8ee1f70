#pragma once
// Shared ROMs run through the real frame step and renderer, and their
// pictures compared with reference PNGs at the console's 5 bits per channel.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "tests/support/testdata.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace picture_test {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr double kRequiredShare = 0.995;

struct Renderer {
  const char* name;
  uint32_t options;
};
inline constexpr Renderer kRenderers[] = {{"per-pixel", 0}, {"optimised", kPpuOptNewRenderer}};

inline const TitleHooks kHooks = {.short_name = "picture-test", .run_frame = run_frame, .draw_frame = draw_frame};

// Buttons of the input word (seat 0): the console's serial order.
enum Button : uint32_t {
  kB = 1u << 0, kY = 1u << 1, kSelect = 1u << 2, kStart = 1u << 3,
  kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7,
  kA = 1u << 8, kX = 1u << 9, kL = 1u << 10, kR = 1u << 11,
};

// `frames` frames with `input` held; every frame is drawn, as the host does.
struct InputStep {
  uint32_t input;
  int frames;
};

struct Shot {
  std::vector<uint32_t> pixels;  // BGRX, 256 x 224; empty when the ROM did not load
  int field_odd = 0;             // interlace field of the last drawn frame
};

// A fresh console running `path` through the given steps. Frames before
// `draw_from` (0-based) run without drawing, as the host does for frames it
// skips; the picture is that of the last drawn frame.
inline Shot run_rom(const std::string& path, const std::vector<InputStep>& steps, uint32_t options,
                    int draw_from = 0) {
  Shot shot;
  std::vector<uint8_t> image = testsupport::read_file(path);
  if (!runtime_fresh_console(image.data(), image.size(), &kHooks)) return shot;
  shot.pixels.assign(size_t(kWidth) * kHeight, 0);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(shot.pixels.data()), kWidth * 4, options);
  ppu_set_widescreen(g_snes.ppu, 0);
  int frame = 0;
  for (const InputStep& s : steps)
    for (int i = 0; i < s.frames; i++, frame++) {
      frame_step(s.input);
      if (frame >= draw_from) draw_frame();
    }
  shot.field_odd = g_snes.ppu->field_odd;
  return shot;
}

inline Shot run_rom(const std::string& path, int frames, uint32_t options, int draw_from = 0) {
  return run_rom(path, {{0, frames}}, options, draw_from);
}

inline int to5(int v8) { return (v8 * 31 + 127) / 255; }

struct Reference {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  // 5-bit colour at (x, y) as red | green << 5 | blue << 10.
  uint16_t at(int x, int y) const {
    const uint8_t* q = &rgb[(size_t(y) * width + x) * 3];
    return uint16_t(to5(q[0]) | to5(q[1]) << 5 | to5(q[2]) << 10);
  }
};

inline Reference load_reference(const std::string& path) {
  Reference r;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &r.width, &r.height, &n, 3);
  if (!data) return r;
  r.rgb.assign(data, data + size_t(r.width) * r.height * 3);
  stbi_image_free(data);
  return r;
}

inline uint16_t shot_color(const Shot& s, int x, int y) {
  uint32_t p = s.pixels[size_t(y) * kWidth + x];
  return uint16_t(to5(int(p >> 16 & 0xFF)) | to5(int(p >> 8 & 0xFF)) << 5 | to5(int(p & 0xFF)) << 10);
}

inline bool close(uint16_t a, uint16_t b, int tolerance) {
  for (int shift = 0; shift < 15; shift += 5)
    if (std::abs(int(a >> shift & 31) - int(b >> shift & 31)) > tolerance) return false;
  return true;
}

// A 448-row reference of a hi-res interlace picture: the reference row that
// holds interlace line `line`, or -1 when none does.
using InterlaceRowMap = int (*)(int line);

// A capture that weaves both fields: the first visible line of a field shows
// interlace lines 2 and 3, which become rows 0 and 1.
inline int woven_row(int line) { return line - 2; }

// Where our pixel (x, row) sits in a reference. A 256 x 224 reference is
// compared pixel for pixel. A 512 x 448 one (hi-res interlace, both fields)
// holds four pixels for each of ours: our picture is the main screen, which
// hi-res shows in the odd columns, and our row of line L = row + 1 shows
// interlace line 2L + field_odd of the field just drawn.
struct Placement {
  int ref_x, ref_y;  // ref_y -1: outside the reference
};

inline Placement place(const Reference& ref, const Shot& s, int x, int row, InterlaceRowMap rows) {
  if (ref.width == kWidth && ref.height == kHeight) return {x, row};
  int line = 2 * (row + 1) + s.field_odd;
  int y = (rows ? rows : woven_row)(line);
  if (y < 0 || y >= ref.height) return {2 * x + 1, -1};
  return {2 * x + 1, y};
}

struct Share {
  double equal = 0;  // of all compared pixels
  double ink = 1;    // of compared pixels where either picture is not black
  long compared = 0;
};

inline Share compare(const Shot& s, const Reference& ref, int tolerance = 0, InterlaceRowMap rows = nullptr) {
  Share out;
  bool plain = ref.width == kWidth && ref.height == kHeight;
  bool interlaced = ref.width == 2 * kWidth && ref.height == 2 * kHeight;
  if (ref.rgb.empty() || s.pixels.empty() || !(plain || interlaced)) return out;
  long equal = 0, ink = 0, ink_equal = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      Placement p = place(ref, s, x, y, rows);
      if (p.ref_y < 0) continue;
      uint16_t a = shot_color(s, x, y), b = ref.at(p.ref_x, p.ref_y);
      bool same = close(a, b, tolerance);
      out.compared++;
      equal += same;
      if (a || b) {
        ink++;
        ink_equal += same;
      }
    }
  if (out.compared) out.equal = double(equal) / double(out.compared);
  if (ink) out.ink = double(ink_equal) / double(ink);
  return out;
}

}  // namespace picture_test
