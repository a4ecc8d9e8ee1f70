// A general-purpose DMA on a channel that HDMA also runs: HDMA takes the
// channel at its next event (a line it runs, or the next frame's table
// start) and the transfer ends there, registers left where it stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"
#include "snes/snes.h"

namespace {

class DmaHdmaCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh();
    saved_hook_ = g_dma_time_hook;
  }
  static void fresh() {
    snes_create(nullptr, 0);
    std::memset(g_ram, 0, sizeof g_ram);
    dma_diag_reset();
    g_snes.hdma_deferred = 1;  // as in every emulated frame
  }
  void TearDown() override {
    g_dma_time_hook = saved_hook_;
    cart_free(&g_cart);
  }
  static void reg(uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); }
  static void program(int ch, uint16_t a, uint16_t size) {
    uint16_t base = uint16_t(0x4300 | ch << 4);
    reg(base + 0, 0x00);  // mode 0, A address increments
    reg(base + 1, 0x80);  // WRAM port: the bytes that landed are countable
    reg(base + 2, uint8_t(a));
    reg(base + 3, uint8_t(a >> 8));
    reg(base + 4, 0x7F);
    reg(base + 5, uint8_t(size));
    reg(base + 6, uint8_t(size >> 8));
  }
  // Puts the scan position (and the CPU clock with it) at line v, cycle h.
  static void place(uint16_t v, uint16_t h) {
    g_snes.vpos = v;
    g_snes.hpos = h;
    g_snes.in_vblank = v >= 225;
    g_cpu.master_clock = g_snes.cycles;
  }
  DmaTimeHook saved_hook_ = nullptr;
};

constexpr uint16_t kTable = 0x2000;  // channel 1's HDMA table and DMA source
constexpr uint16_t kOther = 0x8000;  // channel 0's source

// Channel 1's table: one entry of 5 lines, then the end.
void write_table() {
  g_ram[0x10000 + kTable + 0] = 0x05;
  g_ram[0x10000 + kTable + 1] = 0x0F;
  g_ram[0x10000 + kTable + 2] = 0x00;
}

enum HdmaOn { kOff, kSinceFrameStart, kEnabledNow };

struct Case {
  const char* what;
  HdmaOn hdma;        // HDMA on channel 1
  uint8_t mask;       // $420B
  uint16_t v, h;      // where the transfer starts
  uint16_t size0, size1;
  uint32_t moved0, moved1;  // bytes each channel moves
};

TEST_F(DmaHdmaCutTest, HdmaTakesItsChannelAtItsNextEvent) {
  const uint32_t kToFrameEnd = (kMasterPerFrame - (230 * kMasterPerLine + 12 + 8)) / 8;
  const Case cases[] = {
      {"HDMA off: the whole count moves", kOff, 0x02, 2, 0, 0, 0x1000, 0, 0x1000},
      {"HDMA on another channel only", kSinceFrameStart, 0x01, 2, 0, 0x1000, 0, 0x1000, 0},
      // Line 2's HDMA point is 1024 cycles in; set-up takes 20 of them.
      {"table running: cut at this line's HDMA", kSinceFrameStart, 0x02, 2, 0, 0, 0x1000, 0, (1024 - 20) / 8},
      // Started just past line 2's point: line 3's point is a whole line on.
      {"past this line's point: cut at the next line", kSinceFrameStart, 0x02, 2, 1024, 0, 0x1000, 0,
       (kMasterPerLine - 20) / 8},
      {"table ended at line 5: nothing cuts in this frame", kSinceFrameStart, 0x02, 20, 0, 0, 0x1000, 0, 0x1000},
      {"V-blank, 64 KiB: cut at the next frame's table start", kSinceFrameStart, 0x02, 230, 0, 0, 0, 0,
       kToFrameEnd},
      {"enabled this frame: the table starts on the next line", kEnabledNow, 0x02, 50, 0, 0, 0x1000, 0,
       (1024 - 20) / 8},
      // Channel 0 outlasts the frame, so HDMA takes channel 1 before its
      // turn comes: it moves nothing and its set-up is not charged.
      {"lower channel outlasts the frame", kSinceFrameStart, 0x03, 225, 0, 0x2000, 0, 0x2000, 0},
      {"lower channel ends in time: the rest is cut", kSinceFrameStart, 0x03, 250, 0, 0x100, 0, 0x100,
       uint32_t((kMasterPerFrame - (250 * kMasterPerLine + 12 + 8 + 8 * 0x100 + 8)) / 8)},
  };
  static uint32_t charged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    g_dma_time_hook = [](uint32_t cost) { charged = cost; };
    write_table();
    program(0, kOther, c.size0);
    program(1, kTable, c.size1);
    if (c.hdma != kOff) reg(0x420C, 0x02);
    if (c.hdma == kSinceFrameStart) hdma_init(&g_dma);  // the frame's table start has run
    place(c.v, c.h);
    g_snes.wram_port = 0;
    charged = 0;
    reg(0x420B, c.mask);

    uint32_t moved = c.moved0 + c.moved1;
    EXPECT_EQ(g_snes.wram_port, moved) << "bytes that landed";
    uint32_t expected_cost = 12;
    if (c.moved0) expected_cost += 8 + 8 * c.moved0;
    if (c.moved1) expected_cost += 8 + 8 * c.moved1;
    EXPECT_EQ(charged, expected_cost);
    // Each channel stops where its last byte left it.
    const DmaChannel& ch1 = g_dma.channels[1];
    EXPECT_EQ(ch1.aAdr, uint16_t(kTable + c.moved1));
    EXPECT_EQ(ch1.size, uint16_t(c.size1 - c.moved1));
    EXPECT_EQ(ch1.dmaActive, 0);
    EXPECT_EQ(g_dma.channels[0].aAdr, uint16_t(kOther + c.moved0));
    EXPECT_EQ(g_dma.dma_busy, 0);
    EXPECT_EQ(g_dma.dma_wait, 0u);
  }
}

TEST_F(DmaHdmaCutTest, NextEventFollowsTheTable) {
  // An indirect table of two entries (3 lines, then $82 = 2 repeat lines),
  // then the end: the channel is busy on lines 0-4 only.
  const uint8_t table[] = {0x03, 0x00, 0x30, 0x82, 0x10, 0x30, 0x00};
  std::memcpy(g_ram + 0x10000 + kTable, table, sizeof table);
  program(1, kTable, 0);
  reg(0x4310, 0x40);  // indirect
  reg(0x420C, 0x02);
  hdma_init(&g_dma);
  struct Probe {
    uint32_t pos, event;
  };
  const Probe probes[] = {
      {0, 1024},
      {4 * kMasterPerLine, 4 * kMasterPerLine + 1024},
      {4 * kMasterPerLine + 1024, kMasterPerFrame},  // line 4's point has passed; the table is over
      {240 * kMasterPerLine, kMasterPerFrame},
  };
  for (const Probe& p : probes) EXPECT_EQ(hdma_next_event(&g_dma, 1, p.pos), p.event) << "pos " << p.pos;
  EXPECT_EQ(hdma_next_event(&g_dma, 0, 0), UINT32_MAX) << "HDMA is off on channel 0";
}

}  // namespace
