// Shared test ROMs whose pictures depend on DMA and HDMA, run on a minimal
// frame loop (interpreter, CPU-side bus, scheduler, NMI at V-blank, the
// renderer's replay) and compared with their reference pictures at the
// console's 5 bits per channel. (HiColor64PerTileRow is left out: it reloads
// CGRAM with general-purpose DMA during each tile row, and CGRAM writes made
// while a frame runs are not replayed line by line; the frame is drawn with
// CGRAM as it stands at its end.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snes/cpu_bus.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "snes/ppu/ppu.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "tests/support/testdata.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = kPpuVisibleLines;
constexpr int kMasterPerCpuCycle = 6;  // close enough for still pictures
constexpr int kStepsPerFrameLimit = 400000;

uint8_t bus_read(void*, uint32_t a) { return cpu_read8(&g_cpu, uint8_t(a >> 16), uint16_t(a)); }
void bus_write(void*, uint32_t a, uint8_t v) { cpu_write8(&g_cpu, uint8_t(a >> 16), uint16_t(a), v); }

// Runs `frames` frames and leaves the last one drawn in `picture`.
void run_rom(const std::vector<uint8_t>& image, int frames, std::vector<uint32_t>& picture) {
  ASSERT_TRUE(snes_create(image.data(), image.size()));
  picture.assign(size_t(kWidth) * kHeight, 0);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(picture.data()), kWidth * 4, 0);
  InterpCpu cpu = interp_create(nullptr, bus_read, bus_write);
  interp_reset(&cpu);
  interp_active = true;
  g_snes.hdma_deferred = 1;
  ppu_frame_begin(g_snes.ppu);
  ppu_record_start(g_snes.ppu);
  int drawn = 0;
  while (drawn < frames) {
    int steps = 0;
    bool was_vblank = g_snes.vpos >= 225;
    for (;;) {
      int cycles = interp_step(&cpu);
      g_cpu.master_clock += uint64_t(cycles) * kMasterPerCpuCycle;
      snes_catch_up(&g_snes, g_cpu.master_clock);
      bool vblank = g_snes.vpos >= 225;
      if (vblank && !was_vblank) break;
      was_vblank = vblank;
      ASSERT_LT(++steps, kStepsPerFrameLimit) << "no V-blank reached";
    }
    draw_frame();
    drawn++;
    g_snes.hdma_deferred = 1;
    ppu_frame_begin(g_snes.ppu);
    ppu_record_start(g_snes.ppu);
    if (g_snes.nmi_enabled) cpu.nmi_wanted = 1;
  }
  interp_active = false;
}

inline int to5(int v8) { return (v8 * 31 + 127) / 255; }

TEST(DmaRomTest, PicturesMatchTheirReferences) {
  TALVOR_REQUIRE_SHARED_DATA();
  struct Case {
    const char* rom;
    const char* reference;
    int frames;
  };
  const Case cases[] = {
      {"roms/Misc/HelloWorld.sfc", "roms/Misc/HelloWorld.png", 30},
      {"roms/PPU/RedSpaceHDMA.sfc", "roms/PPU/RedspaceHDMA.png", 30},
      {"roms/PPU/WindowHDMA.sfc", "roms/PPU/WindowHDMA.png", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    std::vector<uint8_t> image = testsupport::read_file(testsupport::shared_path(c.rom));
    ASSERT_FALSE(image.empty());
    std::vector<uint32_t> picture;
    run_rom(image, c.frames, picture);
    if (HasFatalFailure()) return;

    std::string ref_path = testsupport::shared_path(c.reference);
    int w = 0, h = 0, n = 0;
    unsigned char* ref = stbi_load(ref_path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(ref, nullptr) << ref_path;
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    int mismatches = 0, first_row = -1;
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        uint32_t p = picture[size_t(y) * kWidth + x];
        const unsigned char* q = ref + (size_t(y) * kWidth + x) * 3;
        bool same = to5(int(p >> 16 & 0xFF)) == to5(q[0]) && to5(int(p >> 8 & 0xFF)) == to5(q[1]) &&
                    to5(int(p & 0xFF)) == to5(q[2]);
        if (!same) {
          if (first_row < 0) first_row = y;
          mismatches++;
        }
      }
    }
    stbi_image_free(ref);
    EXPECT_EQ(mismatches, 0) << "first differing row " << first_row;
  }
}

}  // namespace
