// Cost of the audio unit per emulated frame (17,088 APU cycles, 534 S-DSP
// samples) with a busy sound program: all eight voices playing, echo with
// FIR on, timers, port and S-DSP register traffic. Goal: at most 0.5 ms.
#include <benchmark/benchmark.h>

#include "snes/apu/apu.h"
#include "tests/snes/apu/apu_test_support.h"

namespace {

Apu* busy_unit() {
  Apu* apu = apu_create();
  apu_reset(apu);
  apu_test::load_busy_program(apu);
  apu_run(apu, kApuCyclesPerFrame * 4);  // past the set-up code
  sdsp_consume(&apu->dsp, sdsp_available(&apu->dsp));
  return apu;
}

void BM_ApuFrameBatched(benchmark::State& state) {
  Apu* apu = busy_unit();
  uint64_t stamp = 0;
  for (auto _ : state) {
    // A few CPU-side port writes per frame, as a game's driver sees them.
    for (int k = 0; k < 4; k++) apu_queue_port_write(apu, uint8_t(k), uint8_t(stamp), stamp + k * 4000);
    apu_run(apu, kApuCyclesPerFrame);
    stamp += kApuCyclesPerFrame;
    sdsp_consume(&apu->dsp, sdsp_available(&apu->dsp));
  }
  state.counters["samples/frame"] = 534;
  state.counters["voices_sounding"] = [&] {
    int n = 0;
    for (const SdspVoice& v : apu->dsp.voice) n += v.envelope != 0;
    return n;
  }();
  apu_destroy(apu);
}
BENCHMARK(BM_ApuFrameBatched)->Unit(benchmark::kMicrosecond);

// The same frame one cycle at a time, for comparison with the batched path.
void BM_ApuFrameSingleCycles(benchmark::State& state) {
  Apu* apu = busy_unit();
  for (auto _ : state) {
    for (uint32_t k = 0; k < kApuCyclesPerFrame; k++) apu_step_cycle(apu);
    sdsp_consume(&apu->dsp, sdsp_available(&apu->dsp));
  }
  apu_destroy(apu);
}
BENCHMARK(BM_ApuFrameSingleCycles)->Unit(benchmark::kMicrosecond);

// The S-DSP alone: 534 samples with eight voices, echo and noise.
void BM_SdspFrame(benchmark::State& state) {
  Apu* apu = busy_unit();
  for (auto _ : state) {
    for (int k = 0; k < 534; k++) sdsp_produce_sample(&apu->dsp);
    sdsp_consume(&apu->dsp, sdsp_available(&apu->dsp));
  }
  apu_destroy(apu);
}
BENCHMARK(BM_SdspFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
