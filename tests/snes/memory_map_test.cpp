// The memory map through both access layers, access costs, and the CPU-side
// I/O registers at $4016/$4017 and $4200-$421F.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/io_regs.h"
#include "snes/joypad.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

namespace {

struct ObservedWrite {
  uint32_t offset;
  uint8_t value;
  std::string tag;
};
std::vector<ObservedWrite> g_observed;
void observe(uint32_t offset, uint8_t value, const char* tag) { g_observed.push_back({offset, value, tag}); }

class MemoryMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 64 KiB LoROM board with 8 KiB of battery RAM; ROM byte i = i >> 8 ^ i.
    rom_.resize(0x10000);
    for (size_t i = 0; i < rom_.size(); i++) rom_[i] = uint8_t((i >> 8) ^ i);
    snes_create(nullptr, 0);
    cart_load(&g_cart, CART_LOROM, rom_.data(), uint32_t(rom_.size()), 8192);
    snes_reset(&g_snes, true);
    g_offrails_rom = g_cart.rom;
    g_observed.clear();
    g_wram_write_observer = observe;
    interp_active = true;
  }
  void TearDown() override {
    g_wram_write_observer = nullptr;
    interp_active = false;
    cart_free(&g_cart);
  }
  std::vector<uint8_t> rom_;
};

TEST_F(MemoryMapTest, ConsoleBusRegions) {
  struct Case {
    const char* name;
    uint32_t write_addr;
    uint32_t read_addr;  // where the written byte must be seen
    const char* tag;     // write observer tag, "" for none
  };
  const Case cases[] = {
      {"bank 7E", 0x7E1234, 0x001234, "snes_write"},
      {"bank 7F", 0x7F0001, 0x7F0001, "snes_write"},
      {"low mirror in bank 00", 0x001FFF, 0x7E1FFF, "snes_write_mirror"},
      {"low mirror in bank BF", 0xBF0042, 0x7E0042, "snes_write_mirror"},
      {"battery RAM F1", 0xF10010, 0x710010, ""},
      {"8 KiB battery RAM folds $71:2010 onto $70:0010", 0x712010, 0x700010, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_observed.clear();
    snes_write(&g_snes, c.write_addr, 0x5A);
    EXPECT_EQ(snes_read(&g_snes, c.read_addr), 0x5A);
    if (*c.tag) {
      ASSERT_EQ(g_observed.size(), 1u);
      EXPECT_EQ(g_observed[0].tag, c.tag);
    } else {
      EXPECT_TRUE(g_observed.empty());
    }
  }
  // ROM reads: LoROM bank 1 upper half is linear $8000.., and ROM ignores writes.
  EXPECT_EQ(snes_read(&g_snes, 0x018005), rom_[0x8005]);
  snes_write(&g_snes, 0x018005, uint8_t(~rom_[0x8005]));
  EXPECT_EQ(snes_read(&g_snes, 0x018005), rom_[0x8005]);
  // Unmapped space reads 0 on the console bus.
  EXPECT_EQ(snes_read(&g_snes, 0x006000), 0);
  EXPECT_EQ(snes_read(&g_snes, 0x0021C0), 0);
}

TEST_F(MemoryMapTest, WramPortWrapsAndUsesBit0Of2183) {
  snes_write(&g_snes, 0x002181, 0xFF);
  snes_write(&g_snes, 0x002182, 0xFF);
  snes_write(&g_snes, 0x002183, 0xFF);  // only bit 0 counts
  EXPECT_EQ(g_snes.wram_port, 0x1FFFFu);
  snes_write(&g_snes, 0x002180, 0x11);
  EXPECT_EQ(g_ram[0x1FFFF], 0x11);
  EXPECT_EQ(g_snes.wram_port, 0u);
  ASSERT_FALSE(g_observed.empty());
  EXPECT_EQ(g_observed.back().tag, "wmdata");
  g_ram[0] = 0x77;
  EXPECT_EQ(snes_read(&g_snes, 0x002180), 0x77);
  EXPECT_EQ(g_snes.wram_port, 1u);
}

TEST_F(MemoryMapTest, CpuSideReadsAndOpenBus) {
  g_cpu.open_bus = 0x3C;
  // $2181-$21FF: 0 on the console bus, open bus on the CPU side.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x21C0), 0x3C);
  // LoROM $6000-$7FFF of a system bank: open bus, unchanged.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x6000), 0x3C);
  // Work RAM and battery RAM fast paths; every read updates open bus.
  g_ram[0x10123] = 0x99;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x7F, 0x0123), 0x99);
  EXPECT_EQ(g_cpu.open_bus, 0x99);
  cpu_write8(&g_cpu, 0x70, 0x0004, 0x42);
  EXPECT_EQ(g_cart.sram[4], 0x42);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xF0, 0x0004), 0x42);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x70, 0x0004), 0x0042);
  EXPECT_EQ(g_cpu.open_bus, 0x00);
  // 16-bit work RAM in bank 7E wraps within the bank.
  g_ram[0xFFFF] = 0x34;
  g_ram[0x0000] = 0x12;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0x1234);
  // The last accessed address is recorded for the cartridge.
  cpu_read8(&g_cpu, 0x12, 0x3456);
  EXPECT_EQ(g_cart.last_address, 0x123456u);
  // ROM is never written from the CPU side.
  cpu_write8(&g_cpu, 0x00, 0x8000, 0xEE);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x8000), rom_[0]);
}

TEST_F(MemoryMapTest, UnresolvableReadsFallBackToTheFirstRomByte) {
  // A HiROM board leaves $00:6000 unmapped without battery RAM.
  cart_load(&g_cart, CART_HIROM, rom_.data(), uint32_t(rom_.size()), 0);
  g_offrails_rom = g_cart.rom;
  g_cart.rom[0] = 0xAB;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0xAB);
}

TEST_F(MemoryMapTest, AccessCostTable) {
  struct Case {
    uint32_t addr;
    bool fast;
    int cycles;
  };
  const Case cases[] = {
      {0x400000, false, 8}, {0x7E0000, true, 8},  {0xC00000, false, 8}, {0xC00000, true, 6},
      {0x008000, true, 8},  {0x808000, false, 8}, {0x808000, true, 6},  {0x000000, true, 8},
      {0x001FFF, true, 8},  {0x002000, true, 6},  {0x003FFF, true, 6},  {0x004000, true, 12},
      {0x0041FF, true, 12}, {0x004200, true, 6},  {0x005FFF, true, 6},  {0x006000, true, 8},
      {0x807FFF, true, 8},  {0xBF4016, false, 12},
  };
  for (const Case& c : cases) {
    fast_rom = c.fast;
    EXPECT_EQ(access_cycles(c.addr), c.cycles) << std::hex << c.addr << " fast=" << c.fast;
  }
  fast_rom = false;
  // MEMSEL is taken from CPU-side writes to $420D.
  cpu_write8(&g_cpu, 0x00, 0x420D, 0x01);
  EXPECT_TRUE(fast_rom);
}

TEST_F(MemoryMapTest, MultiplierAndDivider) {
  struct Case {
    uint8_t a, b;
    uint16_t dividend;
    uint8_t divisor;
    uint16_t product, quotient, remainder;
  };
  const Case cases[] = {
      {0xFF, 0xFF, 0xFFFF, 0xFF, 0xFE01, 0x0101, 0x0000},
      {12, 10, 1000, 7, 120, 142, 6},
      {0, 200, 5, 0, 0, 0xFFFF, 5},  // division by zero keeps the dividend as remainder
      {3, 0, 0x8000, 1, 0, 0x8000, 0},
  };
  for (const Case& c : cases) {
    cpu_write8(&g_cpu, 0, 0x4202, c.a);
    cpu_write8(&g_cpu, 0, 0x4203, c.b);
    EXPECT_EQ(cpu_read16(&g_cpu, 0, 0x4216), c.product);
    cpu_write8(&g_cpu, 0, 0x4204, uint8_t(c.dividend));
    cpu_write8(&g_cpu, 0, 0x4205, uint8_t(c.dividend >> 8));
    cpu_write8(&g_cpu, 0, 0x4206, c.divisor);
    EXPECT_EQ(cpu_read16(&g_cpu, 0, 0x4214), c.quotient);
    EXPECT_EQ(cpu_read16(&g_cpu, 0, 0x4216), c.remainder);
  }
}

TEST_F(MemoryMapTest, InterruptFlagsReadToClear) {
  g_snes.in_nmi = 1;
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4210), 0x82);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4210), 0x02);
  g_snes.irq_flag = 1;
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4211), 0x80);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4211), 0x00);
  // Enables come from $4200; clearing both IRQ enables drops a pending IRQ.
  g_snes.irq_flag = 1;
  snes_write_reg(&g_snes, 0x4200, 0xB1);
  EXPECT_EQ(g_snes.nmi_enabled, 1);
  EXPECT_EQ(g_snes.v_irq_enabled, 1);
  EXPECT_EQ(g_snes.h_irq_enabled, 1);
  EXPECT_EQ(g_snes.auto_joy_enabled, 1);
  EXPECT_EQ(g_snes.irq_flag, 1);
  snes_write_reg(&g_snes, 0x4200, 0x80);
  EXPECT_EQ(g_snes.irq_flag, 0);
  // Timers are 9 bits.
  snes_write_reg(&g_snes, 0x4207, 0x34);
  snes_write_reg(&g_snes, 0x4208, 0xFF);
  snes_write_reg(&g_snes, 0x4209, 0x12);
  snes_write_reg(&g_snes, 0x420A, 0x02);
  EXPECT_EQ(g_snes.h_timer, 0x134);
  EXPECT_EQ(g_snes.v_timer, 0x012);
}

TEST_F(MemoryMapTest, PollingHvbjoyWithoutCycleAccountsSeesTimePass) {
  interp_active = false;
  g_snes.vpos = 224;
  g_snes.hpos = 0;
  uint64_t cycles = g_snes.cycles;
  int reads = 0;
  while (!(snes_read_reg(&g_snes, 0x4212) & 0x80) && reads < 100) reads++;
  EXPECT_EQ(reads, 1364 / 64);  // one line of 64-cycle steps
  EXPECT_EQ(g_snes.nmi_flag, 1);
  EXPECT_EQ(g_snes.cycles, cycles);
  // With cycle accounting the position does not move.
  interp_active = true;
  uint16_t h = g_snes.hpos;
  snes_read_reg(&g_snes, 0x4212);
  EXPECT_EQ(g_snes.hpos, h);
}

TEST_F(MemoryMapTest, JoypadSerialAndAutomaticRead) {
  const uint16_t b_and_start = 0x001 | 0x008;
  g_snes.pad1 = b_and_start;
  g_snes.pad2 = 0x100;  // A
  // The automatic-read registers follow the live pad without a multitap.
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4219), 0x90);  // B and Start in the high byte
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4218), 0x00);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x421A), 0x80);  // A in bit 7 of JOY2L
  EXPECT_EQ(snes_read_reg(&g_snes, 0x421C), 0x00);
  // Serial: strobe, then 16 bits, then 1s.
  snes_write_reg(&g_snes, 0x4016, 1);
  snes_write_reg(&g_snes, 0x4016, 0);
  uint16_t got = 0;
  for (int i = 0; i < 16; i++) got |= uint16_t((snes_read_reg(&g_snes, 0x4016) & 1) << i);
  EXPECT_EQ(got, b_and_start);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4016) & 1, 1);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4016) & 1, 1);
  // While the strobe is high the port reads the live B button.
  snes_write_reg(&g_snes, 0x4016, 1);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4016), 1);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4017), 0);
  snes_write_reg(&g_snes, 0x4016, 0);
}

TEST_F(MemoryMapTest, MultitapSeatsAndSignature) {
  joypad_set_multitap(true, false);
  joypad_reset_ports();
  EXPECT_EQ(joypad_seat_count(), 5);
  for (int seat = 0; seat < 5; seat++) joypad_set_seat(seat, uint16_t(1 << seat));
  g_snes.auto_joy_enabled = 1;
  joypad_set_io_pins(0xC0);  // pins high: seats 0/1 on port 1
  joypad_auto_read(&g_snes);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4219), 0x80);  // seat 0: B
  EXPECT_EQ(snes_read_reg(&g_snes, 0x421D), 0x40);  // seat 1 on line 2: Y
  EXPECT_EQ(snes_read_reg(&g_snes, 0x421B), 0x08);  // port 2 line 1 is seat 4: Up
  // Bit 16 of a multitap line reports a connected seat.
  snes_write_reg(&g_snes, 0x4016, 1);
  snes_write_reg(&g_snes, 0x4016, 0);
  for (int i = 0; i < 16; i++) snes_read_reg(&g_snes, 0x4016);
  EXPECT_EQ(snes_read_reg(&g_snes, 0x4016), 0x03);
  joypad_set_multitap(false, false);
  joypad_reset_ports();
}

TEST_F(MemoryMapTest, ResetValues) {
  g_snes.mul_a = 1;
  g_snes.h_timer = 3;
  snes_reset(&g_snes, false);
  EXPECT_EQ(g_snes.mul_a, 0xFF);
  EXPECT_EQ(g_snes.mul_result, 0xFE01);
  EXPECT_EQ(g_snes.dividend, 0xFFFF);
  EXPECT_EQ(g_snes.quotient, 0x0101);
  EXPECT_EQ(g_snes.h_timer, 0x1FF);
  EXPECT_EQ(g_snes.v_timer, 0x1FF);
  const uint8_t legacy[24] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0};
  EXPECT_EQ(0, memcmp(g_snes.cpu_image, legacy, 24));
}

}  // namespace
