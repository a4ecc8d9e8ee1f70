// Coprocessor engines in the save-state stream: a state taken while an
// engine holds work of its own and applied again continues the same way, the
// block sits in the cartridge component under the engine's kind and size,
// and a state from a board with another engine (or none) is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/cart/cart_state.h"
#include "snes/coproc/coproc.h"
#include "snes/coproc/cx4.h"
#include "snes/cpu/cpu_state.h"
#include "snes/coproc/dsp1.h"
#include "snes/coproc/gsu.h"
#include "snes/coproc/sdd1.h"
#include "snes/dma/dma.h"
#include "snes/snes_state.h"
#include "snes/state_stream.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"
#include "tests/support/hg51_asm.h"
#include "tests/support/upd77_asm.h"

namespace {

using namespace state_run;

const TitleHooks kHooks = {.short_name = "coproc-state", .run_frame = run_frame, .draw_frame = draw_frame};

// Where the coprocessor component starts in a payload: after the PPU block
// and battery RAM.
constexpr size_t kCartAt = 8 + kCpuImageSize + 65576 + 33664 + 15 + 222 + 66664;

uint32_t engine_kind_in(const std::vector<uint8_t>& payload) {
  return state_get32(payload.data() + kCartAt + g_cart.sram_size);
}
uint32_t block_size_in(const std::vector<uint8_t>& payload) {
  return state_get32(payload.data() + kCartAt + g_cart.sram_size + 4);
}

// The Super FX draws into its RAM over the first frames and the CPU copies
// the bitmap to VRAM; a state taken on the way must carry the engine's
// registers, caches and clock to reach the same pictures.
TEST(CoprocState, SuperFxContinuesToTheSamePictures) {
  TALVOR_REQUIRE_SHARED_DATA();
  struct Case {
    const char* rom;
    int before;
  };
  const Case cases[] = {
      {"roms/GSU/GSU2BPP256x192FillPoly.sfc", 1},
      {"roms/GSU/GSU2BPP256x192FillPoly.sfc", 3},
      {"roms/GSU/GSU2BPP256x160PlotLine.sfc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " saved after frame " + std::to_string(c.before));
    Screen screen;
    ASSERT_TRUE(boot_rom(testsupport::shared_path(c.rom), &kHooks, &screen));
    ASSERT_EQ(g_cart.type, CART_SUPERFX);
    run(&screen, 0, c.before, [](int) { return 0u; }, nullptr);
    std::vector<uint8_t> saved = serialize();
    ASSERT_FALSE(saved.empty()) << "a Super FX board must be savable";
    EXPECT_EQ(engine_kind_in(saved), uint32_t(CART_SUPERFX));
    EXPECT_EQ(block_size_in(saved), kGsuStateSize);

    Recording first, second;
    run(&screen, c.before, 35 - c.before, [](int) { return 0u; }, &first);
    ASSERT_TRUE(apply_state(saved.data(), saved.size()));
    EXPECT_TRUE(serialize() == saved) << "save -> load -> save changed the stream";
    run(&screen, c.before, 35 - c.before, [](int) { return 0u; }, &second);
    const char* what = "";
    int at = first_difference(first, second, &what);
    EXPECT_EQ(at, -1) << what << " differs at frame " << c.before + at;
    EXPECT_NE(first.pictures.front(), first.pictures.back()) << "the engine drew nothing after the save";
  }
}

class BoardState : public ::testing::Test {
 protected:
  void SetUp() override {
    g_title_hooks = &kHooks;
    snes_create(nullptr, 0);
  }
  void TearDown() override {
    cart_free(&g_cart);
    g_dma_sdd1_hooks = DmaSdd1Hooks{nullptr, nullptr, nullptr};
  }
  static void reg(uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); }
  std::vector<uint8_t> rom_;
};

// DMA channel 2: A->B, one register, `size` bytes from a24 into work RAM at
// $1000 through $2180.
void dma_to_wram(uint32_t a24, uint16_t size) {
  g_snes.wram_port = 0x1000;
  for (uint16_t i = 0x1000; i < 0x1000 + size; i++) g_ram[i] = 0;
  auto reg = [](uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); };
  reg(0x4320, 0x00);
  reg(0x4321, 0x80);
  reg(0x4322, uint8_t(a24));
  reg(0x4323, uint8_t(a24 >> 8));
  reg(0x4324, uint8_t(a24 >> 16));
  reg(0x4325, uint8_t(size));
  reg(0x4326, uint8_t(size >> 8));
  reg(0x420B, 0x04);
}

// The S-DD1's enables and bank registers decide what the next transfer
// from $C0-$FF delivers: decompressed bytes of a remapped page.
TEST_F(BoardState, SDd1EnablesAndBanksComeBack) {
  rom_.resize(0x400000);
  std::mt19937 rng(5);
  for (uint8_t& b : rom_) b = uint8_t(rng());
  cart_load(&g_cart, CART_SDD1, rom_.data(), uint32_t(rom_.size()), 0);
  ASSERT_NE(g_cart.sdd1, nullptr);
  reg(0x4805, 0x03);  // $D0-$DF shows the fourth megabyte
  reg(0x4800, 0x04);
  reg(0x4801, 0x04);
  std::vector<uint8_t> saved = serialize();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(engine_kind_in(saved), uint32_t(CART_SDD1));
  EXPECT_EQ(block_size_in(saved), kSdd1StateSize);

  constexpr uint16_t kBytes = 512;
  dma_to_wram(0xD01234, kBytes);
  std::vector<uint8_t> first(g_ram + 0x1000, g_ram + 0x1000 + kBytes);
  EXPECT_NE(memcmp(first.data(), &rom_[0x301234], kBytes), 0) << "the transfer was not decompressed";
  reg(0x4805, 0x01);  // the transfer already cleared channel 2's decompression bit

  ASSERT_TRUE(apply_state(saved.data(), saved.size()));
  EXPECT_EQ(static_cast<Sdd1*>(g_cart.sdd1)->bank[1], 0x03);
  dma_to_wram(0xD01234, kBytes);
  std::vector<uint8_t> second(g_ram + 0x1000, g_ram + 0x1000 + kBytes);
  EXPECT_EQ(first, second);
}

// The host writes a command byte and two 16-bit words; the firmware answers
// command + first + second.
std::vector<uint32_t> adder_firmware() {
  using namespace upd77;
  Assembler as;
  as.label("top");
  as.emit(ld(0x0400, D_SR));
  as.emit(op({.src = S_DR}));
  as.label("w1");
  as.jump(JRQM, "w1");
  as.emit(op({.src = S_DR, .dst = D_A}));
  as.emit(ld(0x00FF, D_B));
  as.emit(op({.alu = AND, .p = P_IDB, .src = S_B}));
  as.emit(ld(0x0000, D_SR));
  as.label("w2");
  as.jump(JRQM, "w2");
  as.emit(op({.src = S_DR, .dst = D_TR}));
  as.label("w3");
  as.jump(JRQM, "w3");
  as.emit(op({.alu = ADD, .p = P_IDB, .src = S_DRNF}));
  as.emit(op({.alu = ADD, .p = P_IDB, .src = S_TR}));
  as.emit(op({.src = S_A, .dst = D_DR}));
  as.label("w4");
  as.jump(JRQM, "w4");
  as.jump(JMP, "top");
  return as.finish();
}

// Each port access first brings the engine up to the console's coprocessor
// clock, which moves on by 40 master cycles, as the CPU's accesses would.
struct Dsp1Host {
  Dsp1* d() const { return static_cast<Dsp1*>(g_cart.dsp1); }
  uint8_t read(bool status) {
    g_cpu.coproc_clock += 40;
    dsp1_catch_up(d(), g_cpu.coproc_clock);
    return dsp1_read(d(), status);
  }
  void write(uint8_t v) {
    g_cpu.coproc_clock += 40;
    dsp1_catch_up(d(), g_cpu.coproc_clock);
    dsp1_write(d(), false, v);
  }
  bool wait_rqm() {
    for (int i = 0; i < 1000; i++)
      if (read(true) & 0x80) return true;
    return false;
  }
  uint16_t answer() {
    EXPECT_TRUE(wait_rqm());
    uint16_t lo = read(false);
    return uint16_t(lo | read(false) << 8);
  }
};

// A state taken halfway through a command: the firmware's registers, data
// memory, ports and clock must all come back for the rest of it to add up.
TEST_F(BoardState, Dsp1FinishesTheCommandItWasIn) {
  rom_.assign(0x100000, 0);
  cart_load(&g_cart, CART_DSP1, rom_.data(), uint32_t(rom_.size()), 0);
  ASSERT_NE(g_cart.dsp1, nullptr);
  std::vector<uint8_t> image = upd77::firmware_image(adder_firmware(), {});
  dsp1_take_firmware(static_cast<Dsp1*>(g_cart.dsp1), image.data());
  Dsp1Host host;
  g_cpu.coproc_clock = static_cast<Dsp1*>(g_cart.dsp1)->last_clock;
  ASSERT_TRUE(host.wait_rqm());
  host.write(0x05);
  host.write(0x00), host.write(0x10);  // first word 0x1000
  std::vector<uint8_t> saved = serialize();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(memcmp(saved.data(), "SLP1", 4), 0);
  EXPECT_EQ(engine_kind_in(saved), uint32_t(CART_DSP1));
  EXPECT_EQ(block_size_in(saved), kDsp1StateSize);

  host.write(0x34), host.write(0x02);  // second word 0x0234
  EXPECT_EQ(host.answer(), 0x1239);
  ASSERT_TRUE(host.wait_rqm());
  host.write(0x80);  // the engine has moved on to a new command

  ASSERT_TRUE(apply_state(saved.data(), saved.size()));
  host.write(0x34), host.write(0x02);
  EXPECT_EQ(host.answer(), 0x1239);
}

// The Cx4 halfway through a program that sums 100 ROM bytes through its
// bus port: registers, caches, I/O, data RAM and its clock come back, so
// the sum it finishes with is the same.
TEST_F(BoardState, Cx4FinishesTheProgramItWasIn) {
  using namespace hg51;
  rom_.assign(0x80000, 0);
  for (int i = 0; i < 100; i++) rom_[0x100 + i] = uint8_t(i * 7);
  place(rom_, 0,
        {
            ld_mar(gpr(0)), ld_a(BUS_ROM), wait(), ld_a(MDR), add_r(gpr(1)), st_a(gpr(1)),
            ld_a(MAR), add_i(1), st_a(gpr(0)),
            ld_a(gpr(2)), sub_i(1), st_a(gpr(2)),
            jz(14), jmp(0), halt(),
        });
  testing::internal::CaptureStderr();  // no data ROM file to cross-check against
  cart_load(&g_cart, CART_CX4, rom_.data(), uint32_t(rom_.size()), 0);
  testing::internal::GetCapturedStderr();
  Cx4* c = static_cast<Cx4*>(g_cart.cx4);
  ASSERT_NE(c, nullptr);
  g_cpu.coproc_clock = c->last_clock;
  auto io = [&](uint16_t reg, uint8_t v) { cx4_cpu_write(static_cast<Cx4*>(g_cart.cx4), reg, v); };
  auto set_gpr = [&](int n, uint32_t v) {
    for (int b = 0; b < 3; b++) io(uint16_t(0x7F80 + n * 3 + b), uint8_t(v >> (8 * b)));
  };
  set_gpr(0, 0x008100);
  set_gpr(2, 100);
  io(0x7F49, 0x00), io(0x7F4A, 0x80), io(0x7F4B, 0x00);  // program at bus $008000, ROM offset 0
  io(0x7F4D, 0), io(0x7F4E, 0);
  io(0x7F4F, 0);  // go
  auto run_for = [](uint64_t master) {
    for (uint64_t at = 0; at < master; at += 100) {
      g_cpu.coproc_clock += 100;
      cx4_catch_up(static_cast<Cx4*>(g_cart.cx4), g_cpu.coproc_clock);
    }
  };
  run_for(1500);
  ASSERT_EQ(c->io.halt, 0) << "the program should still be running";
  std::vector<uint8_t> saved = serialize();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(engine_kind_in(saved), uint32_t(CART_CX4));
  EXPECT_EQ(block_size_in(saved), kCx4StateSize);

  run_for(40000);
  ASSERT_EQ(c->io.halt, 1);
  const uint32_t first = c->r.gpr[1];
  uint32_t sum = 0;
  for (int i = 0; i < 100; i++) sum += uint8_t(i * 7);
  EXPECT_EQ(first, sum);
  set_gpr(1, 0);

  ASSERT_TRUE(apply_state(saved.data(), saved.size()));
  EXPECT_EQ(c->io.halt, 0);
  run_for(40000);
  EXPECT_EQ(c->io.halt, 1);
  EXPECT_EQ(c->r.gpr[1], first);
}

// A state from a board with another engine, or with none, never reaches
// this board's engine; the console is left as it was.
TEST_F(BoardState, AStateFromAnotherEngineIsRefused) {
  rom_.assign(0x400000, 0x11);
  cart_load(&g_cart, CART_SDD1, rom_.data(), uint32_t(rom_.size()), 0);
  std::vector<uint8_t> sdd1_state = serialize();
  ASSERT_FALSE(sdd1_state.empty());
  cart_load(&g_cart, CART_LOROM, rom_.data(), uint32_t(rom_.size()), 0);
  std::vector<uint8_t> plain_state = serialize();
  ASSERT_FALSE(plain_state.empty());
  EXPECT_EQ(engine_kind_in(plain_state), 0u);
  EXPECT_EQ(block_size_in(plain_state), 0u);

  std::vector<uint8_t> ram_before(g_ram, g_ram + kWramSize);
  EXPECT_FALSE(apply_state(sdd1_state.data(), sdd1_state.size())) << "S-DD1 state on a board without one";
  cart_load(&g_cart, CART_SDD1, rom_.data(), uint32_t(rom_.size()), 0);
  EXPECT_FALSE(apply_state(plain_state.data(), plain_state.size())) << "a state without the engine's block";
  std::vector<uint8_t> wrong_size = sdd1_state;
  state_put32(wrong_size.data() + kCartAt + g_cart.sram_size + 4, kSdd1StateSize - 1);
  wrong_size.erase(wrong_size.begin() + long(kCartAt + g_cart.sram_size + 8));
  EXPECT_FALSE(apply_state(wrong_size.data(), wrong_size.size())) << "a block of another size";
  EXPECT_TRUE(std::equal(g_ram, g_ram + kWramSize, ram_before.begin()));
  EXPECT_TRUE(apply_state(sdd1_state.data(), sdd1_state.size()));
}

}  // namespace
