// The console's side of the coprocessor attachment: the board type creates
// its engine, the CPU-side bus reaches its windows, catch-up, reset and the
// interrupt line go through the cartridge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/coproc/coproc.h"
#include "snes/coproc/gsu.h"
#include "snes/coproc/sa1.h"
#include "snes/coproc/sdd1.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu_bus.h"
#include "snes/dma/dma.h"
#include "snes/snes.h"

namespace {

class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_create(nullptr, 0);
    rom_.assign(0x80000, 0x01);
  }
  void TearDown() override {
    cart_free(&g_cart);
    g_dma_sdd1_hooks = DmaSdd1Hooks{nullptr, nullptr, nullptr};
  }
  std::vector<uint8_t> rom_;
};

TEST_F(AttachTest, EachBoardGetsItsEngine) {
  struct Case {
    uint8_t type;
    bool superfx, sdd1;
    size_t state_size;
  };
  const Case cases[] = {
      {CART_LOROM, false, false, 0},
      {CART_SUPERFX, true, false, kGsuStateSize},
      {CART_SDD1, false, true, kSdd1StateSize},
      {CART_SA1, false, false, kSa1StateSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    cart_load(&g_cart, c.type, rom_.data(), uint32_t(rom_.size()), 0x10000);
    EXPECT_EQ(g_cart.superfx != nullptr, c.superfx);
    EXPECT_EQ(g_cart.sdd1 != nullptr, c.sdd1);
    EXPECT_EQ(coproc_state_size(&g_cart), c.state_size);
  }
  cart_free(&g_cart);
  EXPECT_EQ(g_cart.superfx, nullptr);
  EXPECT_EQ(g_cart.sdd1, nullptr);
}

// On an SA-1 board every cartridge access goes to the engine, which is
// caught up to the CPU's clock first; its line joins the console's IRQ.
TEST_F(AttachTest, Sa1ThroughTheCpuBus) {
  rom_[0x7FEA] = 0x00, rom_[0x7FEB] = 0x90;  // NMI vector $9000
  rom_[0x12345] = 0x77;
  cart_load(&g_cart, CART_SA1, rom_.data(), uint32_t(rom_.size()), 0x8000);
  Sa1* s = static_cast<Sa1*>(g_cart.sa1);
  ASSERT_NE(s, nullptr);
  CpuState* cpu = &g_cpu;

  EXPECT_EQ(cpu_read8(cpu, 0x02, 0xA345), 0x77) << "ROM through the memory controller";
  EXPECT_EQ(cart_rom_pointer(&g_cart, 0x02, 0xA345), g_cart.rom + 0x12345);
  cpu_write8(cpu, 0x00, 0x2229, 0x01);  // SIWP: page 0 only
  cpu_write8(cpu, 0x00, 0x3010, 0xAB);
  cpu_write8(cpu, 0x80, 0x3110, 0xCD);  // page 1: refused
  EXPECT_EQ(cpu_read8(cpu, 0x00, 0x3010), 0xAB);
  EXPECT_EQ(cpu_read8(cpu, 0x00, 0x3110), 0x00);
  EXPECT_EQ(cart_rom_pointer(&g_cart, 0x00, 0x3010), s->iram + 0x10);

  cpu_write8(cpu, 0x00, 0x2226, 0x80);  // SBWE
  cpu_write8(cpu, 0x00, 0x2224, 0x02);  // BMAPS: $6000 shows BW-RAM $4000
  cpu_write8(cpu, 0x00, 0x6001, 0x5E);
  EXPECT_EQ(g_cart.sram[0x4001], 0x5E);
  EXPECT_EQ(cpu_read8(cpu, 0x40, 0x4001), 0x5E);

  EXPECT_EQ(cpu_read16(cpu, 0x00, 0xFFEA), 0x9000);
  sa1_bus_write(s, 0x220C, 0x34), sa1_bus_write(s, 0x220D, 0x12);
  sa1_bus_write(s, 0x2209, 0x10);  // NVSW
  EXPECT_EQ(cpu_read16(cpu, 0x00, 0xFFEA), 0x1234);

  EXPECT_FALSE(cart_irq_line(&g_cart));
  cpu_write8(cpu, 0x00, 0x2201, 0x80);  // SIE
  sa1_bus_write(s, 0x2209, 0x85);       // IRQ to the CPU, message 5
  EXPECT_TRUE(cart_irq_line(&g_cart));
  EXPECT_EQ(cpu_read8(cpu, 0x00, 0x2300), 0x85);
  cpu_write8(cpu, 0x00, 0x2202, 0x80);
  EXPECT_FALSE(cart_irq_line(&g_cart));

  // A held SA-1 still follows the console's clock; a reset starts it over
  // from the clock of the reset.
  cpu->coproc_clock += 5001;
  cpu_read8(cpu, 0x00, 0x8000);
  EXPECT_GE(s->clock, cpu->coproc_clock);
  EXPECT_LE(s->clock, cpu->coproc_clock + 1);
  EXPECT_EQ(s->cpu_address, 0x008000u);
  std::vector<uint8_t> block(coproc_state_size(&g_cart));
  coproc_save_state(&g_cart, block.data());
  cpu->coproc_clock += 700;
  cart_reset(&g_cart);
  EXPECT_EQ(s->clock, cpu->coproc_clock);
  EXPECT_EQ(s->iram[0x10], 0x00);
  EXPECT_EQ(s->r.reset_hold, 1);
  coproc_load_state(&g_cart, block.data());
  EXPECT_EQ(s->iram[0x10], 0xAB);
  EXPECT_EQ(s->r.cmeg, 5);
  EXPECT_EQ(s->r.bmaps, 2);
}

TEST_F(AttachTest, SuperFxThroughTheCpuBus) {
  // $00:8000 (ROM offset 0): INC R1 ; STOP
  rom_[0] = 0xD1;
  rom_[1] = 0x00;
  cart_load(&g_cart, CART_SUPERFX, rom_.data(), uint32_t(rom_.size()), 0x10000);
  snes_reset(&g_snes, true);
  interp_active = true;
  g_cpu.master_clock = g_cpu.coproc_clock = 1000;
  cart_catch_up(&g_cart, 1000);
  cpu_write8(&g_cpu, 0x70, 0x0010, 0x99);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6010), 0x99) << "$6000-$7FFF mirrors the first 8 KiB of GSU RAM";
  cpu_write8(&g_cpu, 0x00, 0x303A, 0x18);  // GSU owns ROM and RAM while it runs
  cpu_write8(&g_cpu, 0x00, 0x301E, 0x00);
  cpu_write8(&g_cpu, 0x00, 0x301F, 0x80);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x3030) & kSfrGo, kSfrGo);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x70, 0x0010), 0) << "RAM hidden while the GSU runs";
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFEA), 8) << "IRQ vector points into work RAM while the GSU runs";
  EXPECT_FALSE(cart_irq_line(&g_cart));
  // The bus catches the engine up to the master clock before the window.
  g_cpu.master_clock = 2000;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x3030) & kSfrGo, 0);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x3002), 1) << "R1 after INC";
  EXPECT_TRUE(cart_irq_line(&g_cart));
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x3031) & 0x80, 0x80);
  EXPECT_FALSE(cart_irq_line(&g_cart));
  EXPECT_EQ(cpu_read8(&g_cpu, 0x70, 0x0010), 0x99);

  // A console reset clears the engine and starts its clock at the master
  // clock: the next catch-up owes nothing for the time before.
  g_cpu.coproc_clock = 500000000;
  cart_reset(&g_cart);
  const Gsu* g = static_cast<const Gsu*>(g_cart.superfx);
  EXPECT_EQ(g->r[1], 0);
  EXPECT_EQ(g->last_clock, 500000000u);
  cart_catch_up(&g_cart, 500000006);
  EXPECT_LT(g->budget, 6);
  interp_active = false;
}

TEST_F(AttachTest, SDd1RegistersAndStreamsThroughTheCpuBus) {
  rom_.assign(0x200000, 0x01);
  cart_load(&g_cart, CART_SDD1, rom_.data(), uint32_t(rom_.size()), 0);
  snes_reset(&g_snes, true);
  interp_active = true;
  g_cart.rom[0x101234] = 0x5A;
  cpu_write8(&g_cpu, 0x00, 0x4806, 0x01);  // $E0-$EF show the second 1 MiB page
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4806), 0x01);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xE0, 0x1234), 0x5A);
  // DMA register writes from the CPU reach the engine's observer: a CPU
  // stream at $C0:8000 serves decompressed bytes once armed.
  g_cart.rom[0x8000] = 0xC8;  // one byte per pixel; first byte $55 (see the decoder test)
  g_cart.rom[0x8001] = 0x00;
  g_cart.rom[0x8002] = 0x00;
  cpu_write8(&g_cpu, 0x00, 0x4302, 0x00);
  cpu_write8(&g_cpu, 0x00, 0x4303, 0x80);
  cpu_write8(&g_cpu, 0x00, 0x4304, 0xC0);
  cpu_write8(&g_cpu, 0x00, 0x4305, 0x01);
  cpu_write8(&g_cpu, 0x00, 0x4306, 0x00);
  cpu_write8(&g_cpu, 0x00, 0x4800, 0x01);
  cpu_write8(&g_cpu, 0x00, 0x4801, 0x01);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x8000), 0x55);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4801), 0) << "a one-byte stream is done";
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x8000), 0xC8) << "then the bank mapping again";
  interp_active = false;
}

}  // namespace
