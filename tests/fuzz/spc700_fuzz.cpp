// Arbitrary SPC700 programs and S-DSP settings: the unit must neither touch
// memory it does not own nor let batched running drift from single cycles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snes/apu/apu.h"

namespace {

Apu* g_batched = nullptr;
Apu* g_single = nullptr;

void prepare(Apu* apu, const uint8_t* data, size_t size) {
  apu_reset(apu);
  // Input: 8 bytes of registers, then program bytes from $0200 on, which
  // also serve as S-DSP registers, directory, samples and port traffic.
  Spc700& s = apu->spc;
  s.A = data[0];
  s.X = data[1];
  s.Y = data[2];
  s.SP = data[3];
  spc700_set_psw(&s, data[4]);
  s.PC = 0x0200;
  apu->ipl_enabled = data[5] & 1;
  size_t n = size - 8;
  if (n > 0xFD00) n = 0xFD00;
  std::memcpy(apu->ram + 0x0200, data + 8, n);
  for (int r = 0; r < kSdspRegisters && r < int(n); r++) sdsp_write(&apu->dsp, uint8_t(r), data[8 + r]);
  for (int k = 0; k < 8; k++) apu_queue_port_write(apu, uint8_t(k), data[6] ^ uint8_t(k), uint64_t(data[7]) * 97 * k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  if (!g_batched) {
    g_batched = apu_create();
    g_single = apu_create();
  }
  prepare(g_batched, data, size);
  prepare(g_single, data, size);
  const uint64_t cycles = 3000;
  apu_run(g_batched, cycles);
  for (uint64_t k = 0; k < cycles; k++) apu_step_cycle(g_single);

  uint8_t* saved = g_single->dsp.ram;
  g_single->dsp.ram = g_batched->dsp.ram;
  bool same = std::memcmp(static_cast<void*>(g_batched), static_cast<void*>(g_single), sizeof(Apu)) == 0;
  g_single->dsp.ram = saved;
  if (!same) std::abort();
  return 0;
}
