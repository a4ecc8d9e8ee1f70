// The demo's whole program as generated code: a minute of play (3600
// frames of the input script) gives the same picture on every frame and the
// same work RAM on every frame from power-on whether the generated tree runs it
// or the interpreter does, and the generated run leaves almost nothing to
// the interpreter.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/aot_ops.h"
#include "snes/cpu/interp.h"
#include "snes/ppu/ppu.h"
#include "tests/titles/demo_harness.h"

namespace {

using namespace demo_test;

constexpr uint32_t kFrames = 3600;
constexpr int kWidth = 256;
constexpr int kHeight = 224;

struct FrameTrace {
  std::vector<uint32_t> wram_crc;
  std::vector<uint32_t> picture_crc;
  std::vector<uint16_t> frame_count;  // the game's own frame counter after each frame
  std::vector<uint8_t> last_wram;
  uint64_t interpreted = 0;  // instructions the interpreter ran
  uint64_t generated = 0;    // instructions generated bodies ran
  uint8_t last_mode = 0;
};

uint32_t crc(const void* p, size_t n) {
  return uint32_t(crc32(0, static_cast<const Bytef*>(p), uInt(n)));
}

FrameTrace play(bool native) {
  FrameTrace t;
  aot_bind_module(native ? recomp_module_find("main") : nullptr);
  EXPECT_TRUE(boot(rom_image()));
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, 0);
  ScriptRun run;
  EXPECT_TRUE(load_script(&run, script_path()));
  uint64_t interp0 = g_interp_stats.instructions;
  uint64_t aot0 = g_aot_instructions;
  while (run.frames < kFrames && step(&run)) {
    draw_frame();
    t.wram_crc.push_back(crc(g_ram, 0x20000));
    t.picture_crc.push_back(crc(pixels.data(), pixels.size() * 4));
    t.frame_count.push_back(uint16_t(g_ram[kFrameCount] | g_ram[kFrameCount + 1] << 8));
  }
  t.interpreted = g_interp_stats.instructions - interp0;
  t.generated = g_aot_instructions - aot0;
  t.last_wram.assign(g_ram, g_ram + 0x20000);
  t.last_mode = g_ram[kMode];
  ppu_set_output(g_snes.ppu, nullptr, 0, 0);
  return t;
}

TEST(DemoGenerated, WholeProgramMatchesTheInterpreterEveryFrame) {
  ASSERT_NE(recomp_module_find("main"), nullptr);
  FrameTrace native = play(true);
  FrameTrace interpreted = play(false);
  aot_bind_module(recomp_module_find("main"));
  ASSERT_EQ(native.wram_crc.size(), size_t(kFrames));
  ASSERT_EQ(interpreted.wram_crc.size(), size_t(kFrames));

  // Every frame agrees, the boot's frames too: the boot's transfers run
  // across frame boundaries, and generated code ends a frame after the same
  // instruction the interpreter does.
  size_t booted = 0;
  while (booted < kFrames && (native.frame_count[booted] == 0 || interpreted.frame_count[booted] == 0)) booted++;
  ASSERT_LT(booted, size_t(30)) << "the game never switched its frame interrupt on";
  ASSERT_GT(booted, size_t(1)) << "the boot spans frames, so its frame ends are checked too";
  size_t wram_diff = 0, picture_diff = 0;
  while (wram_diff < kFrames && native.wram_crc[wram_diff] == interpreted.wram_crc[wram_diff]) wram_diff++;
  while (picture_diff < kFrames && native.picture_crc[picture_diff] == interpreted.picture_crc[picture_diff])
    picture_diff++;
  EXPECT_EQ(wram_diff, size_t(kFrames)) << "work RAM differs first after frame " << wram_diff;
  EXPECT_EQ(picture_diff, size_t(kFrames)) << "picture differs first at frame " << picture_diff;
  size_t byte = 0;
  while (byte < native.last_wram.size() && native.last_wram[byte] == interpreted.last_wram[byte]) byte++;
  EXPECT_EQ(byte, native.last_wram.size()) << "last frame's work RAM differs first at $" << std::hex << byte;

  // The script played a whole game and went back to the title.
  EXPECT_EQ(native.last_mode, 0);
  // Not every frame looks alike: the run really moved through the game.
  std::vector<uint32_t> distinct(native.picture_crc);
  std::sort(distinct.begin(), distinct.end());
  EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 100);

  EXPECT_EQ(interpreted.generated, 0u);
  ASSERT_GT(native.generated, 0u);
  double share = 100.0 * double(native.interpreted) / double(native.interpreted + native.generated);
  printf("[demo-generated] %u frames: generated %llu instructions, interpreted %llu (%.3f%%); "
         "the interpreted run %llu\n",
         kFrames, (unsigned long long)native.generated, (unsigned long long)native.interpreted, share,
         (unsigned long long)interpreted.interpreted);
  EXPECT_LT(share, 1.0);
}

}  // namespace
