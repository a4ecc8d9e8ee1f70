// The interpreter bridge under a busy 65816 program: emulated frames per
// second through the frame driver (no picture, no audio), and the cost per
// instruction of a bridge slice against bare interp_step over the same bus.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "snes/cpu_bus.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

// A loop that never waits: indexed loads and stores, ALU, a call per pass
// and a work-RAM write on every inner pass, so neither quiescence nor the
// step cap ever ends a slice early.
const uint8_t kProgram[] = {
    0x18,              // 8000 clc
    0xFB,              // 8001 xce
    0xC2, 0x30,        // 8002 rep #$30
    0xA2, 0xFF, 0x1F,  // 8004 ldx #$1FFF
    0x9A,              // 8007 txs
    0xA9, 0x00, 0x00,  // 8008 lda #$0000
    0x5B,              // 800B tcd
    0xA0, 0x10, 0x00,  // 800C loop: ldy #$0010
    0xB9, 0x00, 0x02,  // 800F inner: lda $0200,y
    0x18,              // 8012 clc
    0x69, 0x03, 0x00,  // 8013 adc #$0003
    0x99, 0x00, 0x02,  // 8016 sta $0200,y
    0x20, 0x30, 0x80,  // 8019 jsr $8030
    0x88,              // 801C dey
    0x10, 0xF0,        // 801D bpl inner
    0xEE, 0x00, 0x03,  // 801F inc $0300
    0x4C, 0x0C, 0x80,  // 8022 jmp loop
};
const uint8_t kSubroutine[] = {
    0xE6, 0x10,  // 8030 inc $10
    0xA5, 0x10,  // 8032 lda $10
    0x60,        // 8034 rts
};

std::vector<uint8_t> make_image() {
  std::vector<uint8_t> rom(0x8000, 0xFF);
  memcpy(&rom[0], kProgram, sizeof kProgram);
  memcpy(&rom[0x30], kSubroutine, sizeof kSubroutine);
  uint8_t* h = &rom[0x7FC0];
  memcpy(h, "BRIDGE BENCH         ", 21);
  h[0x15] = 0x20;  // LoROM
  h[0x16] = 0x00;
  h[0x17] = 0x05;  // 32 KiB
  h[0x18] = 0x00;
  h[0x19] = 0x01;
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  h[0x1E] = 0x00;
  h[0x1F] = 0x00;
  rom[0x7FFC] = 0x00;  // reset $8000
  rom[0x7FFD] = 0x80;
  rom[0x7FEA] = 0x30;  // NMI: never enabled
  rom[0x7FEB] = 0x80;
  return rom;
}

const TitleHooks kHooks = {.short_name = "bench", .run_frame = run_frame};

void start_console() {
  static std::vector<uint8_t> image = make_image();
  g_title_hooks = &kHooks;
  snes_create(image.data(), image.size());
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  bridge_switches_defaults();
  aot_bind_module(nullptr);
}

void BM_BridgeFrames(benchmark::State& state) {
  start_console();
  uint64_t insns = g_interp_stats.instructions;
  for (auto _ : state) frame_step(0);
  state.SetItemsProcessed(state.iterations());
  state.counters["insns_per_frame"] =
      double(g_interp_stats.instructions - insns) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_BridgeFrames)->Unit(benchmark::kMicrosecond);

// Instructions through bridge slices (scheduler mode, one frame's deadline).
// Argument 1 keeps the per-instruction diagnostics on (step and edge logs,
// the interpreter's page tables), as every slice once did.
void BM_BridgeInstructions(benchmark::State& state) {
  bool diagnostics = state.range(0) != 0;
  InterpDiagSwitches saved_interp = g_interp_diag;
  interp_diag_configure({.phase_sampling = false, .opcode_hist = false, .page_tables = diagnostics});
  start_console();
  g_bridge_switches.step_logs = diagnostics;
  g_cpu.e = 0;
  uint32_t pc = 0x008000;
  uint64_t insns = g_interp_stats.instructions;
  for (auto _ : state) {
    bridge_set_deadline(g_cpu.master_clock + kMasterPerFrame);
    bridge_run_main(&g_cpu, pc);
    pc = bridge_resume_pc();
  }
  state.SetItemsProcessed(int64_t(g_interp_stats.instructions - insns));
  g_bridge_switches.step_logs = false;
  interp_diag_configure(saved_interp);
}
BENCHMARK(BM_BridgeInstructions)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

uint8_t bare_read(void*, uint32_t a) { return cpu_read8(&g_cpu, uint8_t(a >> 16), uint16_t(a)); }
void bare_write(void*, uint32_t a, uint8_t v) { cpu_write8(&g_cpu, uint8_t(a >> 16), uint16_t(a), v); }

// The same program on bare interp_step over the same CPU-side bus: no clock,
// no scheduler, no logs.
void BM_BareInterpStep(benchmark::State& state) {
  start_console();
  InterpCpu cpu = interp_create(nullptr, bare_read, bare_write);
  interp_reset(&cpu);
  constexpr int kBatch = 10000;
  for (auto _ : state)
    for (int i = 0; i < kBatch; i++) benchmark::DoNotOptimize(interp_step(&cpu));
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareInterpStep)->Unit(benchmark::kMicrosecond);

}  // namespace
