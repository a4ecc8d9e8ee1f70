// The demo's program, CPU side, on the same 600 frames of the input script:
// as the generated tree runs it and as the interpreter alone runs it. The
// time counted is the frame driver's (the program, its interrupts, the
// scheduler and DMA it drives) less the sound processor's runs inside it;
// the sound processor and the picture renderer do the same work in both
// runs and are left out. (The link wraps the two sound-processor run
// functions to time them.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/input/input_players.h"
#include "host/input/script.h"
#include "runtime/aot_ops.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "snes/cart/cart.h"
#include "snes/cpu/interp.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "titles/demo/demo_title.h"

namespace {

constexpr uint32_t kFrames = 600;
std::vector<uint8_t> g_rom;
double g_program_seconds = 0;
double g_apu_seconds = 0;

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

struct Apu;
extern "C" {
void __real__Z7apu_runP3Apum(Apu* apu, uint64_t cycles);
bool __real__Z16apu_run_to_stampP3Apumm(Apu* apu, uint64_t stamp, uint64_t budget);
void __wrap__Z7apu_runP3Apum(Apu* apu, uint64_t cycles) {
  auto t0 = std::chrono::steady_clock::now();
  __real__Z7apu_runP3Apum(apu, cycles);
  g_apu_seconds += since(t0);
}
bool __wrap__Z16apu_run_to_stampP3Apumm(Apu* apu, uint64_t stamp, uint64_t budget) {
  auto t0 = std::chrono::steady_clock::now();
  bool r = __real__Z16apu_run_to_stampP3Apumm(apu, stamp, budget);
  g_apu_seconds += since(t0);
  return r;
}
}

namespace {

void timed_run_frame() {
  double apu0 = g_apu_seconds;
  auto t0 = std::chrono::steady_clock::now();
  kDemoHooks.run_frame();
  g_program_seconds += since(t0) - (g_apu_seconds - apu0);
}

TitleHooks timed_hooks() {
  TitleHooks h = kDemoHooks;
  h.run_frame = timed_run_frame;
  return h;
}
const TitleHooks kTimedHooks = timed_hooks();

bool boot() {
  if (g_rom.empty()) {
    if (FILE* f = fopen(TALVOR_DEMO_ROM, "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) g_rom.push_back(uint8_t(c));
      fclose(f);
    }
  }
  g_title_hooks = &kTimedHooks;
  if (g_rom.empty() || !snes_create(g_rom.data(), g_rom.size())) return false;
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  bridge_switches_defaults();
  bridge_logs_clear();
  recomp_stack_clear();
  g_irq_checks_off = false;
  runtime_install_console_hooks();
  return true;
}

// Arg 1: generated tree; 0: interpreter alone.
void BM_DemoProgram(benchmark::State& state) {
  bool generated = state.range(0) != 0;
  aot_bind_module(generated ? recomp_module_find("main") : nullptr);
  uint64_t instructions = 0, interpreted = 0;
  for (auto _ : state) {
    if (!boot()) {
      state.SkipWithError("demo ROM not found or refused");
      break;
    }
    Script script{};
    if (!script_load(&script, TALVOR_DEMO_SCRIPT)) {
      state.SkipWithError("input script not found");
      break;
    }
    g_program_seconds = 0;
    uint64_t i0 = g_interp_stats.instructions, a0 = g_aot_instructions;
    for (uint32_t f = 0; f < kFrames; f++) {
      uint32_t buttons = script_step(&script, g_ram, nullptr);
      frame_step(input_compose_word(0, 0, buttons, true, script.port2_device));
      script_apply_pokes(&script, g_ram);
    }
    interpreted += g_interp_stats.instructions - i0;
    instructions += (g_interp_stats.instructions - i0) + (g_aot_instructions - a0);
    state.SetIterationTime(g_program_seconds);
  }
  aot_bind_module(recomp_module_find("main"));
  state.counters["interpreted_pct"] = instructions ? 100.0 * double(interpreted) / double(instructions) : 0.0;
  state.SetLabel(generated ? "generated" : "interpreted");
}
BENCHMARK(BM_DemoProgram)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
