// The demo title unpaced, one displayed frame per iteration: plainly, with
// run-ahead 2 (three emulated frames, a snapshot and a rollback each), and
// with the rewind ring taking its moments. Compare the frame rates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "persist/rewind.h"
#include "persist/runahead.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "titles/demo/demo_title.h"

namespace {

// The PPU writes each drawn picture into g_pixels as 256 rows of 4 bytes per pixel, and
// rewind_offer_frame reads the same buffer with these sizes.
constexpr int kWidth = 256, kHeight = 224;
std::vector<uint32_t> g_pixels(size_t(kWidth) * kHeight);
std::vector<uint8_t> g_rom;

// The ROM is read from disk once and kept for later benchmarks. Each call rebuilds the console,
// resets the bridge and the recompiled stack, and runs 120 drawn frames so that timing starts
// after the title's start-up. It returns false when the ROM is missing or snes_create refuses it.
bool boot() {
  if (g_rom.empty()) {
    if (FILE* f = fopen(TALVOR_DEMO_ROM, "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) g_rom.push_back(uint8_t(c));
      fclose(f);
    }
  }
  g_title_hooks = &kDemoHooks;
  if (g_rom.empty() || !snes_create(g_rom.data(), g_rom.size())) return false;
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  recomp_stack_clear();
  runtime_install_console_hooks();
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(g_pixels.data()), kWidth * 4, kPpuOptNewRenderer);
  // Widescreen 0 keeps each row at kWidth pixels, because g_pixels has no room for extra columns.
  ppu_set_widescreen(g_snes.ppu, 0);
  for (int i = 0; i < 120; i++) {
    frame_step(0);
    draw_frame();
  }
  return true;
}

// Throws away the S-DSP samples made during the iteration, since nothing here plays them.
void drain() {
  Sdsp* dsp = &g_snes.apu->dsp;
  sdsp_consume(dsp, sdsp_available(dsp));
}

// Run-ahead calls this to draw the frame that is shown; its two arguments are ignored.
void output(int, void*) { draw_frame(); }

// The "Start" button every other second keeps the game from idling.
uint32_t input_for(uint64_t i) { return (i / 60) % 2 ? 0x008u : 0u; }

void BM_DemoPlain(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no demo ROM");
  uint64_t i = 0;
  for (auto _ : state) {
    frame_step(input_for(i++));
    draw_frame();
    drain();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoPlain)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DemoRunAhead2(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no demo ROM");
  // Run-ahead is set to 0 again after the loop, so later benchmarks in the same process run
  // without it.
  set_runahead_output(output, nullptr);
  set_runahead_frames(2);
  uint64_t i = 0;
  for (auto _ : state) {
    // A failed frame is reported, but the loop still goes on to the next iteration.
    if (!runahead_frame(input_for(i++))) state.SkipWithError("run-ahead did not run the frame");
    drain();
  }
  set_runahead_frames(0);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoRunAhead2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DemoRewind(benchmark::State& state) {
  if (!boot()) return state.SkipWithError("no demo ROM");
  // The ring is cleared, configured and set up before the loop, and cleared again at the end so no
  // held moments carry over.
  reset_rewind();
  configure_rewind(true, kRewindDefaultDepth, kRewindDefaultInterval);
  setup_rewind();
  uint64_t i = 0;
  for (auto _ : state) {
    frame_step(input_for(i++));
    draw_frame();
    drain();
    // The freshly drawn picture is offered before the capture, so each moment has this frame's
    // picture; bytes_held is read after the loop.
    rewind_offer_frame(g_pixels.data(), kWidth, kHeight);
    rewind_capture();
  }
  RewindInfo info = rewind_info();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ring_bytes"] = double(info.bytes_held);
  reset_rewind();
}
BENCHMARK(BM_DemoRewind)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
