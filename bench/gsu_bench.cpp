// Super FX boards unpaced: the 2 bpp FillPoly demo through the frame step,
// with the picture drawn as the host draws it and without, and the GSU core
// alone on a drawing loop (instructions per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/coproc/gsu.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

const char* const kDemo = TALVOR_TESTDATA_DIR "/roms/GSU/GSU2BPP256x128FillPoly.sfc";
const TitleHooks kHooks = {.short_name = "gsu-bench", .run_frame = run_frame, .draw_frame = draw_frame};
std::vector<uint32_t> g_picture(256 * 240);

bool start_demo() {
  static std::vector<uint8_t> image;
  if (image.empty()) {
    FILE* f = fopen(kDemo, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
    fclose(f);
  }
  g_title_hooks = &kHooks;
  if (!snes_create(image.data(), image.size())) return false;
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  recomp_stack_clear();
  runtime_install_console_hooks();
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(g_picture.data()), 256 * 4, kPpuOptNewRenderer);
  return true;
}

void BM_GsuDemoFramesDrawn(benchmark::State& state) {
  if (!start_demo()) {
    state.SkipWithError("shared test data missing: " "GSU/GSU2BPP256x128FillPoly.sfc");
    return;
  }
  for (auto _ : state) {
    frame_step(0);
    draw_frame();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsuDemoFramesDrawn)->Unit(benchmark::kMicrosecond);

void BM_GsuDemoFramesUndrawn(benchmark::State& state) {
  if (!start_demo()) {
    state.SkipWithError("shared test data missing: " "GSU/GSU2BPP256x128FillPoly.sfc");
    return;
  }
  for (auto _ : state) frame_step(0);
  state.SetItemsProcessed(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsuDemoFramesUndrawn)->Unit(benchmark::kMicrosecond);

// The core alone: a PLOT loop over a 4 bpp screen from the code cache, the
// kind of inner loop the demos spend their GSU time in.
void BM_GsuCorePlotLoop(benchmark::State& state) {
  std::vector<uint8_t> rom(0x10000, 0x01), ram(0x10000, 0);
  // IWT R12,#$7FFF ; IWT R13,#$8008 ; CACHE ; loop: PLOT ; INC R2 ; LOOP ; ADD R3 ; IWT R15,#$8000 ; NOP
  const uint8_t program[] = {0xFC, 0xFF, 0x7F, 0xFD, 0x08, 0x80, 0x02, 0x01, 0x4C, 0xD2,
                             0x3C, 0x53, 0xFF, 0x00, 0x80, 0x01};
  memcpy(rom.data(), program, sizeof program);
  Gsu* g = gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  gsu_write_reg(g, 0x303A, 0x01);  // 4 bpp
  gsu_write_reg(g, 0x3039, 0x01);  // fast clock
  gsu_write_reg(g, 0x301E, 0x00);
  gsu_write_reg(g, 0x301F, 0x80);
  // COLOR is never set: colour 0 is transparent, so turn on POR bit 0.
  g->por = 0x01;
  uint64_t clock = 0;
  for (auto _ : state) {
    clock += 357368;  // one frame of master cycles
    gsu_catch_up(g, clock);
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  gsu_destroy(g);
}
BENCHMARK(BM_GsuCorePlotLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
