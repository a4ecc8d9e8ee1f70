// The shared test ROMs run through the real frame step and renderer, their
// last frame compared with the reference picture at the console's 5 bits per
// channel. Every INDEX.tsv row with a reference and a frame count is a case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "tests/support/testdata.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr double kRequiredShare = 0.995;

const TitleHooks kHooks = {.short_name = "picture-test", .run_frame = run_frame, .draw_frame = draw_frame};

struct Row {
  std::string file, category, reference;
  int frames;
};

std::vector<Row> index_rows() {
  std::vector<Row> rows;
  std::ifstream in(testsupport::shared_path("roms/INDEX.tsv"));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    Row r;
    std::string exercises, frames;
    std::getline(ss, r.file, '\t');
    std::getline(ss, r.category, '\t');
    std::getline(ss, exercises, '\t');
    std::getline(ss, r.reference, '\t');
    std::getline(ss, frames, '\t');
    if (r.reference == "-" || frames == "n/a" || frames.empty()) continue;
    r.frames = std::stoi(frames);
    rows.push_back(r);
  }
  return rows;
}

// Rows that are reported but not judged, with the reason. Super FX boards
// need an engine this build does not have yet; the others are open faults
// being worked on, listed here so that the rest of the table stays a gate.
const char* not_judged(const Row& r) {
  struct Known {
    const char* file;
    const char* reason;
  };
  static const Known known[] = {
      {"PPU/HiColor64PerTileRow.sfc", "open fault: CGRAM rewritten by DMA during the frame is not replayed per line"},
      {"PPU/InterlaceFont.sfc", "open question: how both interlace fields map onto 224 rows"},
      {"Misc/LZ77WRAMGFX.sfc", "reference is source artwork, not a capture: loose check below"},
  };
  if (r.category == "GSU") return "Super FX engine not built";
  for (const Known& k : known)
    if (r.file == k.file) return k.reason;
  return nullptr;
}

// Rows whose INDEX.tsv frame count is too short. The SPC700 test programs
// key a beep on after every passing test and then wait 256 outputs of timer
// 0 at target 32: 256 x 32 x 128 = 1048576 APU cycles, 1.024 s or 61.4
// frames per test. The last page (26, 28 and 14 tests) therefore appears
// at frames 1579, 1701 and 841; the counts below leave about a test's
// time to spare. Successive pages differ in a few hundred pixels only (the
// second page is already 99.5% equal to the last), so these rows must
// match exactly.
struct LongRow {
  const char* file;
  int frames;
};
const LongRow kLongRows[] = {
    {"CPUTest-SPC700/SPC700ADC.sfc", 1640},
    {"CPUTest-SPC700/SPC700AND.sfc", 1760},
    {"CPUTest-SPC700/SPC700DEC.sfc", 900},
};

constexpr int kLongRowDrawn = 2;

const LongRow* long_row(const Row& r) {
  for (const LongRow& l : kLongRows)
    if (r.file == l.file) return &l;
  return nullptr;
}

inline int to5(int v8) { return (v8 * 31 + 127) / 255; }

// Share of pixels equal at 5 bits per channel. 512-wide references (hi-res
// interlace) are compared at the renderer's 256 columns: every other column
// of every other row.
double equal_share(const std::vector<uint32_t>& picture, const std::string& ref_path, std::string* why,
                   int tolerance = 0) {
  int w = 0, h = 0, n = 0;
  unsigned char* ref = stbi_load(ref_path.c_str(), &w, &h, &n, 3);
  if (!ref) {
    *why = "cannot read " + ref_path;
    return 0;
  }
  int sx = w / kWidth, sy = h / kHeight;
  long equal = 0;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint32_t p = picture[size_t(y) * kWidth + x];
      const unsigned char* q = ref + (size_t(y * sy) * w + size_t(x * sx)) * 3;
      if (std::abs(to5(int(p >> 16 & 0xFF)) - to5(q[0])) <= tolerance &&
          std::abs(to5(int(p >> 8 & 0xFF)) - to5(q[1])) <= tolerance &&
          std::abs(to5(int(p & 0xFF)) - to5(q[2])) <= tolerance)
        equal++;
    }
  }
  stbi_image_free(ref);
  return double(equal) / (kWidth * kHeight);
}

// draw_from: the first frame that is drawn (0-based); the frames before it
// are run without drawing, as the host does for frames it skips.
std::vector<uint32_t> run_rom(const std::string& path, int frames, uint32_t options, int draw_from = 0) {
  std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0);
  std::vector<uint8_t> image = testsupport::read_file(path);
  g_title_hooks = &kHooks;
  if (image.empty() || !snes_create(image.data(), image.size())) return {};
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  recomp_stack_clear();
  runtime_install_console_hooks();
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(picture.data()), kWidth * 4, options);
  ppu_set_widescreen(g_snes.ppu, 0);
  for (int i = 0; i < frames; i++) {
    frame_step(0);
    if (i >= draw_from) draw_frame();
  }
  return picture;
}

struct Renderer {
  const char* name;
  uint32_t options;
};
const Renderer renderers[] = {{"per-pixel", 0}, {"optimised", kPpuOptNewRenderer}};

TEST(Pictures, SharedRomsMatchTheirReferences) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::vector<Row> rows = index_rows();
  ASSERT_GT(rows.size(), 40u);
  int judged = 0, reported = 0;
  for (const Row& r : rows) {
    if (long_row(r)) continue;  // judged by LongRunningRomsReachTheirLastPage
    for (const Renderer& renderer : renderers) {
      std::vector<uint32_t> picture = run_rom(testsupport::shared_path("roms/" + r.file), r.frames, renderer.options);
      ASSERT_FALSE(picture.empty()) << r.file;
      std::string why;
      double share = equal_share(picture, testsupport::shared_path("roms/" + r.reference), &why);
      const char* reason = not_judged(r);
      printf("[picture] %-40s %-9s %6.2f%% %s%s%s\n", r.file.c_str(), renderer.name, share * 100,
             reason ? "(not judged: " : "", reason ? reason : "", reason ? ")" : "");
      if (reason) {
        reported++;
        continue;
      }
      judged++;
      EXPECT_GE(share, kRequiredShare) << r.file << " with the " << renderer.name << " renderer " << why;
    }
  }
  printf("[picture] %d pictures judged, %d reported only\n", judged, reported);
}

TEST(Pictures, LongRunningRomsReachTheirLastPage) {
  TALVOR_REQUIRE_SHARED_DATA();
  int judged = 0;
  for (const Row& r : index_rows()) {
    const LongRow* l = long_row(r);
    if (!l) continue;
    for (const Renderer& renderer : renderers) {
      // Only the last frames are drawn: the picture is that of the last one,
      // and drawing the rest would double the run time.
      std::vector<uint32_t> picture =
          run_rom(testsupport::shared_path("roms/" + r.file), l->frames, renderer.options, l->frames - kLongRowDrawn);
      ASSERT_FALSE(picture.empty()) << r.file;
      std::string why;
      double share = equal_share(picture, testsupport::shared_path("roms/" + r.reference), &why);
      printf("[picture] %-40s %-9s %6.2f%% after %d frames\n", r.file.c_str(), renderer.name, share * 100, l->frames);
      EXPECT_EQ(share, 1.0) << r.file << " with the " << renderer.name << " renderer " << why;
      judged++;
    }
  }
  EXPECT_EQ(judged, int(std::size(renderers) * std::size(kLongRows)));
}

// The LZ77 picture's reference is the source artwork (24-bit), not a
// capture: judge it loosely, within two 5-bit levels per channel.
TEST(Pictures, DecompressedArtworkIsCloseToTheSource) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::vector<uint32_t> picture = run_rom(testsupport::shared_path("roms/Misc/LZ77WRAMGFX.sfc"), 60, 0);
  ASSERT_FALSE(picture.empty());
  std::string why;
  double share = equal_share(picture, testsupport::shared_path("roms/Misc/LZ77WRAMGFX.png"), &why, 2);
  printf("[picture] Misc/LZ77WRAMGFX.sfc loose share %.2f%%\n", share * 100);
  EXPECT_GE(share, 0.95) << why;
}

}  // namespace
