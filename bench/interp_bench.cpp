// Interpreter throughput: instructions per second of interp_step on a mixed
// stream (loads, stores, ALU, read-modify-write, width switches, branches,
// subroutine calls, stack) over flat 16 MiB memory callbacks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "snes/cpu/interp.h"

namespace {

struct Flat {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
};

uint8_t flat_read(void* ctx, uint32_t a) { return static_cast<Flat*>(ctx)->mem[a & 0xFFFFFF]; }
void flat_write(void* ctx, uint32_t a, uint8_t v) { static_cast<Flat*>(ctx)->mem[a & 0xFFFFFF] = v; }
bool flat_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  auto& m = static_cast<Flat*>(ctx)->mem;
  *out = uint16_t(m[lo & 0xFFFFFF] | m[hi & 0xFFFFFF] << 8);
  return true;
}
bool flat_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, int) {
  auto& m = static_cast<Flat*>(ctx)->mem;
  m[lo & 0xFFFFFF] = uint8_t(v);
  m[hi & 0xFFFFFF] = uint8_t(v >> 8);
  return true;
}

// Native mode, 8-bit A, 16-bit index; a 24-instruction loop at $00:8000.
const uint8_t kMixedLoop[] = {
    0xA5, 0x10,              // 8000 LDA $10
    0x18,                    // 8002 CLC
    0x69, 0x03,              // 8003 ADC #$03
    0x85, 0x10,              // 8005 STA $10
    0xBD, 0x00, 0x20,        // 8007 LDA $2000,X
    0x9F, 0x00, 0x10, 0x7E,  // 800A STA $7E1000,X
    0xE8,                    // 800E INX
    0xE0, 0x40, 0x00,        // 800F CPX #$0040
    0xD0, 0x03,              // 8012 BNE $8017
    0xA2, 0x00, 0x00,        // 8014 LDX #$0000
    0xC2, 0x20,              // 8017 REP #$20
    0xA5, 0x12,              // 8019 LDA $12
    0x0A,                    // 801B ASL A
    0x49, 0x34, 0x12,        // 801C EOR #$1234
    0x85, 0x12,              // 801F STA $12
    0xE6, 0x14,              // 8021 INC $14
    0xE2, 0x20,              // 8023 SEP #$20
    0xB1, 0x20,              // 8025 LDA ($20),Y
    0x29, 0x7F,              // 8027 AND #$7F
    0xC9, 0x40,              // 8029 CMP #$40
    0x90, 0x01,              // 802B BCC $802E
    0xC8,                    // 802D INY
    0x20, 0x33, 0x80,        // 802E JSR $8033
    0x80, 0xCD,              // 8031 BRA $8000
    0x48,                    // 8033 PHA
    0xA5, 0x16,              // 8034 LDA $16
    0x6A,                    // 8036 ROR A
    0x85, 0x16,              // 8037 STA $16
    0x68,                    // 8039 PLA
    0x60,                    // 803A RTS
};

constexpr int kStepsPerIteration = 1024;

void run_mixed(benchmark::State& state, bool word_callbacks) {
  Flat flat;
  for (size_t i = 0; i < sizeof kMixedLoop; i++) flat.mem[0x8000 + i] = kMixedLoop[i];
  for (uint32_t i = 0; i < 0x10000; i++) flat.mem[0x2000 + i] = uint8_t(i * 37);
  InterpCpu cpu = interp_create(&flat, flat_read, flat_write);
  if (word_callbacks) {
    cpu.read16 = flat_read16;
    cpu.write16 = flat_write16;
  }
  cpu.log_brk = 0;
  cpu.e = 0;
  cpu.S = 0x1FF0;
  cpu.PC = 0x8000;
  interp_set_flags(&cpu, 0x24);  // 8-bit A, 16-bit index, I set
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStepsPerIteration; i++) cycles += uint64_t(interp_step(&cpu));
    if (cpu.Y > 0xF000) cpu.Y = 0;
  }
  benchmark::DoNotOptimize(cycles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kStepsPerIteration);
  state.counters["instr/s"] =
      benchmark::Counter(double(state.iterations()) * kStepsPerIteration, benchmark::Counter::kIsRate);
  state.counters["cycles/instr"] = double(cycles) / (double(state.iterations()) * kStepsPerIteration);
}

void BM_InterpMixedByteCallbacks(benchmark::State& state) { run_mixed(state, false); }
void BM_InterpMixedWordCallbacks(benchmark::State& state) { run_mixed(state, true); }

// The same stream with the per-page tables kept, as every step once did.
void BM_InterpMixedWithPageTables(benchmark::State& state) {
  InterpDiagSwitches saved = g_interp_diag;
  interp_diag_configure({.phase_sampling = false, .opcode_hist = false, .page_tables = true});
  run_mixed(state, true);
  interp_diag_configure(saved);
}

BENCHMARK(BM_InterpMixedByteCallbacks);
BENCHMARK(BM_InterpMixedWordCallbacks);
BENCHMARK(BM_InterpMixedWithPageTables);

}  // namespace
