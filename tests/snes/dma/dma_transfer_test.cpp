// The DMA unit's registers and general-purpose DMA, driven through the
// console bus the way the CPU drives it ($43xx writes, then $420B).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "tests/support/env_switches.h"

namespace {

constexpr size_t kHistoryRows = 4096;

class DmaTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_create(nullptr, 0);
    std::memset(g_ram, 0, sizeof g_ram);
    dma_diag_reset();
    ppu_history_clear();
    frame_ = 1;
    g_ppu_history_frame_source = &frame_;
  }
  void TearDown() override {
    g_ppu_history_frame_source = nullptr;
    g_dma_sdd1_hooks = DmaSdd1Hooks{nullptr, nullptr, nullptr};
    cart_free(&g_cart);
  }

  static void reg(uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); }
  static void program(int ch, uint8_t ctrl, uint8_t b, uint32_t a24, uint16_t size) {
    uint16_t base = uint16_t(0x4300 | ch << 4);
    reg(base + 0, ctrl);
    reg(base + 1, b);
    reg(base + 2, uint8_t(a24));
    reg(base + 3, uint8_t(a24 >> 8));
    reg(base + 4, uint8_t(a24 >> 16));
    reg(base + 5, uint8_t(size));
    reg(base + 6, uint8_t(size >> 8));
  }
  static void trigger(uint8_t mask) { reg(0x420B, mask); }

  // PPU register writes of this test, oldest first.
  std::vector<PpuHistoryRow> writes() {
    rows_.resize(kHistoryRows);
    size_t n = ppu_history_query(frame_, rows_.data(), rows_.size(), nullptr);
    rows_.resize(n);
    return rows_;
  }

  uint32_t frame_ = 1;
  std::vector<PpuHistoryRow> rows_;
};

TEST_F(DmaTransferTest, RegistersReadBackWithResetValues) {
  struct Case {
    uint8_t reg;
    uint8_t reset;
    uint8_t write;
    uint8_t read;  // what reads back after the write
  };
  const Case cases[] = {
      {0x0, 0xFF, 0x5B, 0x5B}, {0x1, 0xFF, 0x18, 0x18}, {0x2, 0xFF, 0x34, 0x34}, {0x3, 0xFF, 0x12, 0x12},
      {0x4, 0xFF, 0x7E, 0x7E}, {0x5, 0xFF, 0x00, 0x00}, {0x6, 0xFF, 0x01, 0x01}, {0x7, 0xFF, 0xC0, 0xC0},
      {0x8, 0xFF, 0x78, 0x78}, {0x9, 0xFF, 0x56, 0x56}, {0xA, 0xFF, 0x85, 0x85}, {0xB, 0xFF, 0x42, 0x42},
      {0xC, 0x00, 0x99, 0x00}, {0xD, 0x00, 0x99, 0x00}, {0xE, 0x00, 0x99, 0x00},
  };
  for (int ch : {0, 5, 7}) {
    for (const Case& c : cases) {
      uint16_t addr = uint16_t(0x4300 | ch << 4 | c.reg);
      SCOPED_TRACE(testing::Message() << "$" << std::hex << addr);
      EXPECT_EQ(snes_read(&g_snes, addr), c.reset);
      reg(addr, c.write);
      EXPECT_EQ(snes_read(&g_snes, addr), c.read);
    }
    // $43xB and $43xF are one byte.
    reg(uint16_t(0x430F | ch << 4), 0x24);
    EXPECT_EQ(snes_read(&g_snes, uint16_t(0x430B | ch << 4)), 0x24);
  }
  // The control byte is split into its fields and put back together.
  const DmaChannel& c = g_dma.channels[5];
  EXPECT_EQ(c.mode, 3);
  EXPECT_EQ(c.fixed, 1);
  EXPECT_EQ(c.decrement, 1);
  EXPECT_EQ(c.unusedBit, 0);
  EXPECT_EQ(c.indirect, 1);
  EXPECT_EQ(c.fromB, 0);
  // A channel untouched by the writes still has its reset values.
  EXPECT_EQ(snes_read(&g_snes, 0x4320), 0xFF);
  EXPECT_EQ(dma_channel_source(&g_dma, 5), 0x7E1234u);
  EXPECT_EQ(dma_channel_bytes(&g_dma, 5), 0x100u);
  EXPECT_EQ(dma_channel_bbus(&g_dma, 5), 0x18);
}

TEST_F(DmaTransferTest, EveryModeFollowsItsBBusPattern) {
  struct Case {
    uint8_t mode;
    uint8_t offsets[8];
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}}, {1, {0, 1, 0, 1, 0, 1, 0, 1}}, {2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {3, {0, 0, 1, 1, 0, 0, 1, 1}}, {4, {0, 1, 2, 3, 0, 1, 2, 3}}, {5, {0, 1, 0, 1, 0, 1, 0, 1}},
      {6, {0, 0, 0, 0, 0, 0, 0, 0}}, {7, {0, 0, 1, 1, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    frame_++;
    for (int i = 0; i < 8; i++) g_ram[0x100 + i] = uint8_t(0xA0 + i);
    // Window registers $2126-$2129 keep every byte visible in the history.
    program(2, c.mode, 0x26, 0x7E0100, 7);
    trigger(0x04);
    std::vector<PpuHistoryRow> w = writes();
    ASSERT_EQ(w.size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(w[i].addr, 0x2126 + c.offsets[i]) << "byte " << i;
      EXPECT_EQ(w[i].value, 0xA0 + i);
      EXPECT_EQ(w[i].source, kPpuSourceDma);
    }
    // The position inside the unit starts over with the next transfer.
    EXPECT_EQ(g_dma.channels[2].offIndex, 0);
    EXPECT_EQ(g_dma.channels[2].dmaActive, 0);
  }
}

TEST_F(DmaTransferTest, ABusStepsWithinTheBank) {
  struct Case {
    const char* name;
    uint8_t ctrl;
    uint16_t start;
    uint16_t sources[4];  // offsets in bank $7F read in order
    uint16_t end;         // aAdr afterwards
  };
  const Case cases[] = {
      {"increment", 0x00, 0x1000, {0x1000, 0x1001, 0x1002, 0x1003}, 0x1004},
      {"increment wraps to $0000 in the same bank", 0x00, 0xFFFE, {0xFFFE, 0xFFFF, 0x0000, 0x0001}, 0x0002},
      {"decrement", 0x10, 0x1003, {0x1003, 0x1002, 0x1001, 0x1000}, 0x0FFF},
      {"decrement wraps to $FFFF", 0x10, 0x0001, {0x0001, 0x0000, 0xFFFF, 0xFFFE}, 0xFFFD},
      {"fixed", 0x08, 0x2000, {0x2000, 0x2000, 0x2000, 0x2000}, 0x2000},
      {"fixed wins over decrement", 0x18, 0x2000, {0x2000, 0x2000, 0x2000, 0x2000}, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(g_ram, 0, sizeof g_ram);
    for (int i = 0; i < 4; i++) g_ram[0x10000 + c.sources[i]] += uint8_t(0x11 * (i + 1));
    g_snes.wram_port = 0x0400;  // bank $7E:0400
    program(0, c.ctrl, 0x80, 0x7F0000 | c.start, 4);
    trigger(0x01);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(g_ram[0x400 + i], g_ram[0x10000 + c.sources[i]]) << "byte " << i;
    EXPECT_EQ(g_snes.wram_port, 0x404u);
    EXPECT_EQ(g_dma.channels[0].aAdr, c.end);
    EXPECT_EQ(g_dma.channels[0].aBank, 0x7F);
    EXPECT_EQ(g_dma.channels[0].size, 0);
  }
}

TEST_F(DmaTransferTest, ByteCountZeroMoves65536Bytes) {
  // A fixed source fills bank $7E through the WRAM port; bank $7F holds the
  // source byte and a sentinel the port reaches only past 65,536 bytes.
  g_ram[0x10000] = 0x5C;
  g_ram[0x10001] = 0xEE;
  g_snes.wram_port = 0;
  program(0, 0x08, 0x80, 0x7F0000, 0);
  EXPECT_EQ(dma_channel_bytes(&g_dma, 0), 0x10000u);
  dma_start(&g_dma, 0x01, false);
  uint64_t steps = 0;
  while (dma_step(&g_dma) && steps < 1000000) steps++;
  // Pacing: 16 to start, 6 per byte, 8 at the channel's end, 2 per step,
  // then one step that finds no channel left.
  EXPECT_EQ(steps, 8u + 4u * 65536u + 4u + 1u);
  EXPECT_EQ(g_dma.dma_wait, 0u);
  EXPECT_EQ(g_dma.dma_busy, 0);
  EXPECT_EQ(g_snes.wram_port, 0x10000u);
  EXPECT_EQ(g_ram[0x0000], 0x5C);
  EXPECT_EQ(g_ram[0xFFFF], 0x5C);
  EXPECT_EQ(g_ram[0x10001], 0xEE);
  EXPECT_EQ(g_dma.channels[0].size, 0);
  EXPECT_FALSE(dma_step(&g_dma));
}

TEST_F(DmaTransferTest, BToAReadsTheWramPortWhichAdvances) {
  for (int i = 0; i < 6; i++) g_ram[0x1000 + i] = uint8_t(0x30 + i);
  g_snes.wram_port = 0x1000;
  program(1, 0x80, 0x80, 0x7E2000, 6);  // B -> A, mode 0
  trigger(0x02);
  for (int i = 0; i < 6; i++) EXPECT_EQ(g_ram[0x2000 + i], 0x30 + i) << "byte " << i;
  EXPECT_EQ(g_snes.wram_port, 0x1006u);
}

TEST_F(DmaTransferTest, ABusCannotReachIoRegisters) {
  // Channel 1 would copy a marker into work RAM if anything started it.
  g_ram[0x10000] = 0x77;
  program(1, 0x00, 0x80, 0x7F0000, 1);
  struct Case {
    const char* name;
    uint8_t ctrl;
    uint32_t a;
  };
  const Case cases[] = {
      {"B -> A into a DMA register", 0x80, 0x004315},
      {"B -> A into $420B", 0x80, 0x80420B},
      {"B -> A into $420C", 0x80, 0x00420C},
      {"A -> B from the WRAM port's A address", 0x00, 0x002180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(g_ram, 0xAB, 0x100);
    g_ram[0x10000] = 0x77;
    g_snes.wram_port = 0x10;
    program(0, c.ctrl, 0x80, c.a, 1);
    trigger(0x01);
    EXPECT_EQ(g_dma.channels[1].size, 1) << "channel 1 changed or ran";
    EXPECT_EQ(g_dma.channels[1].hdmaActive, 0);
    EXPECT_EQ(g_snes.wram_port, 0x11u);  // channel 0 moved its one byte
    if (c.ctrl == 0x00) {
      EXPECT_EQ(g_ram[0x10], 0) << "the blocked read gives 0";
    }
  }
}

TEST_F(DmaTransferTest, TriggerChargesTimeBeforeTheBytesLand) {
  struct Case {
    uint8_t mask;
    uint16_t sizes[8];
    uint32_t cost;
  };
  const Case cases[] = {
      {0x01, {1}, 12 + 8 + 8},
      {0x01, {0x100}, 12 + 8 + 8 * 0x100},
      {0x05, {2, 9, 3}, 12 + (8 + 16) + (8 + 24)},
      {0x80, {0, 0, 0, 0, 0, 0, 0, 0}, 12 + 8 + 8 * 65536},
      {0x00, {4}, 0},  // no channel selected: nothing charged, nothing moves
  };
  static std::vector<uint32_t> charged;
  static bool landed_before_charge;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask $" << std::hex << int(c.mask));
    std::memset(g_ram, 0, 0x20000);
    for (int ch = 0; ch < 8; ch++) {
      g_ram[0x10000 + ch * 0x10] = uint8_t(0x40 + ch);
      program(ch, 0x08, 0x80, 0x7F0000 | (ch * 0x10), c.sizes[ch]);
    }
    charged.clear();
    landed_before_charge = false;
    g_snes.wram_port = 0x0100;
    g_dma_time_hook = [](uint32_t cost) {
      charged.push_back(cost);
      landed_before_charge = g_ram[0x100] != 0;
    };
    trigger(c.mask);
    if (c.mask == 0) {
      EXPECT_TRUE(charged.empty());
      EXPECT_EQ(g_ram[0x100], 0);
      continue;
    }
    ASSERT_EQ(charged.size(), 1u);
    EXPECT_EQ(charged[0], c.cost);
    EXPECT_FALSE(landed_before_charge);
    // Channels run lowest first: the WRAM port receives each channel's
    // bytes in turn.
    std::vector<uint8_t> order;
    for (int ch = 0; ch < 8; ch++) {
      if (!(c.mask >> ch & 1)) continue;
      uint32_t n = c.sizes[ch] ? c.sizes[ch] : 0x10000;
      for (uint32_t i = 0; i < n && order.size() < 8; i++) order.push_back(uint8_t(0x40 + ch));
    }
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(g_ram[0x100 + i], order[i]) << "byte " << i;
  }
}

TEST_F(DmaTransferTest, TransfersIntoVideoMemory) {
  Ppu* ppu = g_snes.ppu;
  for (int i = 0; i < 544; i++) g_ram[0x3000 + i] = uint8_t(i * 7 + 1);

  // Mode 1 to $2118 alternates $2118/$2119: one word per pair with VMAIN $80.
  reg(0x2115, 0x80);
  reg(0x2116, 0x00);
  reg(0x2117, 0x10);
  program(0, 0x01, 0x18, 0x7E3000, 8);
  trigger(0x01);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(ppu->vram[0x1000 + i], g_ram[0x3000 + 2 * i] | g_ram[0x3001 + 2 * i] << 8) << "word " << i;
  EXPECT_EQ(ppu->vram_addr, 0x1004);

  // Mode 0 with a fixed source fills the low bytes (VMAIN $00 steps after $2118).
  reg(0x2115, 0x00);
  reg(0x2116, 0x00);
  reg(0x2117, 0x20);
  program(0, 0x08, 0x18, 0x7E3005, 16);
  trigger(0x01);
  for (int i = 0; i < 16; i++) EXPECT_EQ(ppu->vram[0x2000 + i] & 0xFF, g_ram[0x3005]) << "word " << i;
  EXPECT_EQ(ppu->vram[0x2010], 0);

  // CGRAM from entry $10 through $2122.
  reg(0x2121, 0x10);
  program(3, 0x00, 0x22, 0x7E3000, 8);
  trigger(0x08);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(ppu->cgram[0x10 + i], g_ram[0x3000 + 2 * i] | g_ram[0x3001 + 2 * i] << 8) << "colour " << i;

  // All of OAM, 512 bytes of the low table then 32 of the high table.
  reg(0x2102, 0x00);
  reg(0x2103, 0x00);
  program(7, 0x00, 0x04, 0x7E3000, 544);
  trigger(0x80);
  EXPECT_EQ(ppu->oam[0], g_ram[0x3000] | g_ram[0x3001] << 8);
  EXPECT_EQ(ppu->oam[255], g_ram[0x3000 + 510] | g_ram[0x3000 + 511] << 8);
  EXPECT_EQ(ppu->oam_high_table[0], g_ram[0x3000 + 512]);
  EXPECT_EQ(ppu->oam_high_table[31], g_ram[0x3000 + 543]);

  // CGRAM back to work RAM: B -> A through $213B.
  reg(0x2121, 0x10);
  program(1, 0x80, 0x3B, 0x7E5000, 8);
  trigger(0x02);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_ram[0x5000 + i], g_ram[0x3000 + i]) << "byte " << i;
  EXPECT_EQ(ppu->cg_addr, 0x14);
}

// A DMA started late in a line is charged before its bytes move, but what it
// stores during H-blank is in place for the next line; only the bytes that
// land after the line ends wait one more line.
TEST_F(DmaTransferTest, HblankColourDmaCountsForTheLineItRunsIn) {
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  Ppu* ppu = g_snes.ppu;
  ppu_set_output(ppu, reinterpret_cast<uint8_t*>(pixels.data()), 256 * 4, 0);
  reg(0x2100, 0x0F);
  g_snes.hdma_deferred = 1;
  ppu_record_start(ppu);
  for (int i = 0; i < 32; i += 2) {
    g_ram[0x3000 + i] = 0x1F;  // 16 words of red
    g_ram[0x3001 + i] = 0x00;
  }
  for (int i = 0; i < 32; i += 2) {
    g_ram[0x3100 + i] = 0x00;  // 16 words of blue
    g_ram[0x3101 + i] = 0x7C;
  }
  auto dma_at = [](uint16_t vpos, uint8_t first_colour, uint32_t src) {
    g_snes.vpos = vpos;
    g_snes.hpos = 1200;  // in H-blank; the 32 bytes take 276 cycles, past the line's end
    g_snes.cycles = g_cpu.master_clock;
    reg(0x2121, first_colour);
    program(0, 0x00, 0x22, src, 32);
    trigger(0x01);
    EXPECT_EQ(g_snes.vpos, vpos + 1);
  };
  dma_at(100, 0, 0x7E3000);    // colour 0 is the first word: lands on line 100
  dma_at(150, 241, 0x7E3100);  // colour 0 is the last word: lands on line 151
  ppu_vblank_start();
  draw_frame();
  auto backdrop = [&](int line) { return pixels[size_t(line - 1) * 256 + 10]; };
  const uint32_t black = 0, red = 0xFF0000, blue = 0x0000FF;
  EXPECT_EQ(backdrop(100), black);
  EXPECT_EQ(backdrop(101), red);
  EXPECT_EQ(backdrop(151), red);
  EXPECT_EQ(backdrop(152), blue);
  ppu_set_output(ppu, nullptr, 0, 0);
}

TEST_F(DmaTransferTest, WarnsOnceAboutSourcesThatAreNotRomOnLoRom) {
  std::vector<uint8_t> rom(0x10000, 0xEA);
  cart_load(&g_cart, CART_LOROM, rom.data(), uint32_t(rom.size()), 0);
  struct Case {
    uint8_t ctrl;
    uint32_t source;
    bool warns;
  };
  const Case cases[] = {
      {0x80, 0x801000, false},  // B -> A is not a ROM read
      {0x00, 0x7E1000, false},  // below bank $80
      {0x00, 0x808000, false},  // ROM
      {0x00, 0x811234, true},
      {0x00, 0x811234, false},  // once per process
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.source);
    program(3, c.ctrl, 0x81, c.source, 0x20);  // B side: WRAM port address, harmless
    testing::internal::CaptureStderr();
    trigger(0x08);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.warns)
      EXPECT_EQ(err, "[dma] channel 3 armed from $81:1234, which is not ROM on this cartridge (32 bytes to $2181)\n");
    else
      EXPECT_EQ(err, "");
  }
}

struct FakeSdd1 {
  int armed_channel = -1;
  uint32_t armed_source = 0;
  uint16_t armed_size = 0;
  int remaining = 0;
  uint8_t next = 0xD0;
};
FakeSdd1 g_fake_sdd1;

TEST_F(DmaTransferTest, SDd1ServesTheChannelsItArmed) {
  std::vector<uint8_t> rom(0x100000, 0x11);
  cart_load(&g_cart, CART_SDD1, rom.data(), uint32_t(rom.size()), 0);
  // The cartridge keeps its own engine (the bus reads through it); only the
  // DMA unit's hooks are replaced, and they ignore the engine they are given.
  g_fake_sdd1 = FakeSdd1{};
  g_dma_sdd1_hooks.arm = [](void*, int ch, uint32_t src, uint16_t size) {
    FakeSdd1* f = &g_fake_sdd1;
    f->armed_channel = ch;
    f->armed_source = src;
    f->armed_size = size;
    f->remaining = 3;  // serves only the first three bytes
  };
  g_dma_sdd1_hooks.serves = [](void*, int) { return g_fake_sdd1.remaining > 0; };
  g_dma_sdd1_hooks.next_byte = [](void*, int) {
    FakeSdd1* f = &g_fake_sdd1;
    f->remaining--;
    return f->next++;
  };
  // Bank $BF is below the decompressor's banks: no arming.
  g_snes.wram_port = 0x100;
  program(2, 0x00, 0x80, 0xBF8000, 4);
  trigger(0x04);
  EXPECT_EQ(g_fake_sdd1.armed_channel, -1);

  g_snes.wram_port = 0x200;
  program(2, 0x00, 0x80, 0xC01234, 5);
  trigger(0x04);
  EXPECT_EQ(g_fake_sdd1.armed_channel, 2);
  EXPECT_EQ(g_fake_sdd1.armed_source, 0xC01234u);
  EXPECT_EQ(g_fake_sdd1.armed_size, 5);
  const uint8_t expected[5] = {0xD0, 0xD1, 0xD2, snes_read(&g_snes, 0xC01237), snes_read(&g_snes, 0xC01238)};
  for (int i = 0; i < 5; i++) EXPECT_EQ(g_ram[0x200 + i], expected[i]) << "byte " << i;
}

TEST_F(DmaTransferTest, SaveImageLayout) {
  program(4, 0x43, 0x18, 0x7E1234, 0xABCD);
  reg(0x4347, 0x99);
  reg(0x4348, 0x78);
  reg(0x4349, 0x56);
  reg(0x434A, 0x85);
  dma_start(&g_dma, 0x10, true);
  uint8_t image[kDmaStateSize];
  dma_save_image(&g_dma, image);
  const uint8_t* c4 = image + 4 * kDmaChannelImageSize;
  const uint8_t expected[kDmaChannelImageSize] = {
      0x18, 0, 0x34, 0x12, 0x7E, 0, 0xCD, 0xAB, 0x99, 0, 0x78, 0x56, 0x85, 0xFF,
      0, 1, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(c4, expected, sizeof expected));
  EXPECT_EQ(image[0], 0xFF);  // channel 0 at its reset values

  Dma before = g_dma;
  dma_reset(&g_dma);
  dma_load_image(&g_dma, image);
  EXPECT_EQ(0, std::memcmp(g_dma.channels, before.channels, sizeof before.channels));
  EXPECT_EQ(g_dma.dma_wait, before.dma_wait);
  EXPECT_EQ(g_dma.dma_busy, before.dma_busy);
}

TEST_F(DmaTransferTest, DebugSwitchLogsConfigurationAndStarts) {
  env_set("TALVOR_DMA_DEBUG", "1");
  snes_create(nullptr, 0);
  env_unset("TALVOR_DMA_DEBUG");
  dma_diag_reset();
  testing::internal::CaptureStderr();
  reg(0x4322, 0x00);
  reg(0x4323, 0x30);
  reg(0x4324, 0x7E);
  reg(0x4320, 0x00);
  reg(0x4321, 0x22);
  reg(0x4325, 0x02);
  reg(0x4326, 0x00);
  reg(0x2121, 0x00);
  g_ram[0x3000] = 0x1F;
  g_ram[0x3001] = 0x7C;
  trigger(0x04);
  std::string err = testing::internal::GetCapturedStderr();
  snes_create(nullptr, 0);  // switch off again for the other tests
  EXPECT_EQ(err,
            "[DMA_CFG] ch2 $4322(aAdr_lo)=$00 -> aAdr=$FF00\n"
            "[DMA_CFG] ch2 $4323(aAdr_hi)=$30 -> aAdr=$3000\n"
            "[DMA_CFG] ch2 $4324(bank)=$7E (was $FF) src=$7E:3000\n"
            "[DMA_CH2] mode=0 bAdr=$22 src=7E:3000 size=$0002 vmadd=$0000 fixed=0 dec=0 fromB=0\n"
            "[DMA_CGRAM] ch2 bAdr=$22 val=$1F src=7E:3000 fullAddr=7E3000\n"
            "[DMA_CGRAM] ch2 bAdr=$22 val=$7C src=7E:3001 fullAddr=7E3001\n");
}

}  // namespace
