// GSU programs from the fuzzer's bytes: the first bytes pick the mode
// registers and the registers, the rest is the program (in ROM and copied to
// RAM), and the engine is driven in catch-ups of fuzzer-chosen length with
// CPU register-window traffic between them. Checks the engine's promises:
// register indices and banks stay in range, the overshoot past a catch-up
// target stays bounded, and the state block reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snes/coproc/gsu.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "gsu_fuzz: %s\n", what);
  abort();
}

constexpr int64_t kMaxOvershoot = 16 * 6 + 6 + 2 * 16 * 6 + 14 + 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> rom(0x20000), ram(0x10000);
  Input in{data, size};
  uint8_t modes[6];
  for (uint8_t& m : modes) m = in.byte();
  uint16_t regs[16];
  for (uint16_t& r : regs) r = in.word();
  std::fill(rom.begin(), rom.end(), 0x01);
  std::fill(ram.begin(), ram.end(), 0);
  size_t program = in.n < 0x2000 ? in.n : 0x2000;
  memcpy(rom.data(), in.p, program);
  memcpy(ram.data(), in.p, program);
  Gsu* g = gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  if (!g) return 0;
  const uint16_t mode_regs[6] = {0x3034, 0x3037, 0x3038, 0x3039, 0x303A, 0x3036};
  for (int i = 0; i < 6; i++) gsu_write_reg(g, mode_regs[i], modes[i]);
  for (int i = 0; i < 16; i++) {
    gsu_write_reg(g, uint16_t(0x3000 + 2 * i), uint8_t(regs[i]));
    gsu_write_reg(g, uint16_t(0x3001 + 2 * i), uint8_t(regs[i] >> 8));
  }
  uint64_t clock = 0;
  for (int round = 0; round < 64 && (g->sfr & kSfrGo); round++) {
    clock += 1 + (uint64_t(regs[round & 15]) << 2);
    gsu_catch_up(g, clock);
    check(g->sreg < 16 && g->dreg < 16, "register index out of range");
    check(g->pbr <= 0x7F && g->rombr <= 0x7F && g->rambr <= 1, "bank out of range");
    check(g->budget > -kMaxOvershoot, "overshoot past the catch-up target");
    (void)gsu_read_reg(g, uint16_t(0x3000 + (regs[round & 15] & 0x3FF)));
  }
  uint8_t block[kGsuStateSize], again[kGsuStateSize];
  gsu_save_state(g, block);
  gsu_load_state(g, block);
  gsu_save_state(g, again);
  check(memcmp(block, again, kGsuStateSize) == 0, "state block does not read back");
  gsu_destroy(g);
  return 0;
}
