// Random GSU programs with random modes, driven the way the console drives
// the engine (catch-ups of random length, CPU register-window traffic).
// Meant for the sanitizer build; the checks are the engine's own promises.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "snes/coproc/gsu.h"

namespace {

// The longest single step: a code-cache line load (16 fetches), a RAM wait,
// a four-plane merge of two pixel-cache entries and the slow FMULT.
constexpr int64_t kMaxOvershoot = 16 * 6 + 6 + 2 * 16 * 6 + 14 + 64;

void check_invariants(const Gsu* g, bool from_reset = true) {
  ASSERT_LT(g->sreg, 16);
  ASSERT_LT(g->dreg, 16);
  ASSERT_LE(g->pbr, 0x7F);
  ASSERT_LE(g->rombr, 0x7F);
  ASSERT_LE(g->rambr, 1);
  ASSERT_LE(g->scmr, 0x3F);
  if (from_reset) {
    ASSERT_EQ(g->vcr, 4);
  }
}

void run_one(uint32_t seed) {
  std::mt19937 rng(seed);
  uint32_t rom_size = 0x8000u << (rng() % 4);
  uint32_t ram_size = 0x400u << (rng() % 8);
  std::vector<uint8_t> rom(rom_size), ram(ram_size);
  for (uint8_t& b : rom) {
    // Fewer STOPs than uniform bytes would give, so that programs run on.
    b = uint8_t(rng());
    if (b == 0 && rng() % 4) b = 0x01;
  }
  for (uint8_t& b : ram) b = uint8_t(rng());
  Gsu* g = gsu_create(rom.data(), rom_size, ram.data(), ram_size);
  ASSERT_NE(g, nullptr);
  uint64_t clock = rng() % 100000;
  gsu_catch_up(g, clock);
  for (int n = 0; n < 16; n++) gsu_write_reg(g, uint16_t(0x3000 + n), uint8_t(rng()));
  const uint16_t mode_regs[] = {0x3034, 0x3037, 0x3038, 0x3039, 0x303A, 0x3033};
  for (uint16_t r : mode_regs) gsu_write_reg(g, r, uint8_t(rng()));
  gsu_write_reg(g, 0x301F, uint8_t(rng()));  // GO
  for (int round = 0; round < 40; round++) {
    uint64_t step = rng() % 4 == 0 ? rng() % 200000 : rng() % 2000;
    clock += step;
    gsu_catch_up(g, clock);
    check_invariants(g);
    ASSERT_GT(g->budget, -kMaxOvershoot) << "seed " << seed << " round " << round;
    if (g->sfr & kSfrGo) {
      ASSERT_LT(g->budget, 6 + int64_t(step)) << "seed " << seed;
    }
    switch (rng() % 6) {
      case 0: gsu_write_reg(g, uint16_t(0x3000 + rng() % 0x300), uint8_t(rng())); break;
      case 1: (void)gsu_read_reg(g, uint16_t(0x3000 + rng() % 0x400)); break;
      case 2: gsu_write_reg(g, 0x301F, uint8_t(rng())); break;
      case 3: {
        uint8_t block[kGsuStateSize], again[kGsuStateSize];
        gsu_save_state(g, block);
        Gsu* copy = gsu_create(rom.data(), rom_size, ram.data(), ram_size);
        gsu_load_state(copy, block);
        gsu_save_state(copy, again);
        ASSERT_EQ(std::memcmp(block, again, kGsuStateSize), 0) << "seed " << seed;
        gsu_destroy(copy);
        break;
      }
      case 4: (void)gsu_cpu_read_rom(g, rng()), (void)gsu_cpu_read_ram(g, rng()); break;
      default: break;
    }
  }
  // Damaged state blocks load without reaching outside the engine.
  uint8_t junk[kGsuStateSize];
  for (uint8_t& b : junk) b = uint8_t(rng());
  gsu_load_state(g, junk);
  check_invariants(g, false);
  gsu_write_reg(g, 0x3030, 0);  // stopped: the huge catch-up below is one idle stretch
  gsu_catch_up(g, ~0ull);  // the largest clock: the budget must not overflow
  check_invariants(g, false);
  ASSERT_GT(g->budget, -kMaxOvershoot);
  gsu_destroy(g);
}

TEST(GsuRandom, ProgramsKeepTheEnginesPromises) {
  for (uint32_t seed = 1; seed <= 100; seed++) {
    SCOPED_TRACE(seed);
    run_one(seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
