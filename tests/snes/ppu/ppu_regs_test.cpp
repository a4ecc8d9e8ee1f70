// Picture-processor ports: VRAM/CGRAM/OAM addressing and latches, the beam
// counter latch, the mode-7 multiplier and the scroll/mode-7 write latches.
#include <gtest/gtest.h>

#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/snes.h"

// The console record normally comes from the bus; these tests run the PPU on
// its own, so they provide one unless the library already does.

namespace {

struct PpuRegs : ::testing::Test {
  Ppu* p = nullptr;
  void SetUp() override {
    p = ppu_create();
    g_snes.ppu = p;
    ppu_reset(p);
    g_snes.hpos = 0;
    g_snes.vpos = 0;
  }
  void w(uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }
  uint8_t r(uint8_t reg) { return ppu_read(p, reg); }
  void set_vram_addr(uint16_t a) {
    w(0x16, uint8_t(a));
    w(0x17, uint8_t(a >> 8));
  }
};

TEST_F(PpuRegs, VramWriteIncrementFollowsVmain) {
  struct Case {
    uint8_t vmain;
    uint16_t addr_after_pair;  // after writing $2118 then $2119 at $1000
    uint16_t word_1000;        // what $1000 holds afterwards
  };
  const Case cases[] = {
      {0x80, 0x1001, 0x1234},  // step after the high byte: one word, one step
      {0x00, 0x1001, 0x0034},  // step after the low byte: high byte lands in $1001, no second step
      {0x81, 0x1020, 0x1234},  // 32 words
      {0x82, 0x1080, 0x1234},  // 128 words
      {0x83, 0x1080, 0x1234},  // 3 is also 128
  };
  for (const Case& c : cases) {
    SetUp();
    w(0x15, c.vmain);
    set_vram_addr(0x1000);
    w(0x18, 0x34);
    w(0x19, 0x12);
    EXPECT_EQ(p->vram_addr, c.addr_after_pair) << "VMAIN " << int(c.vmain);
    EXPECT_EQ(p->vram[0x1000], c.word_1000) << "VMAIN " << int(c.vmain);
    EXPECT_EQ(p->vram_writes, 2u);
  }
}

TEST_F(PpuRegs, VramAddressRemapping) {
  struct Case {
    uint8_t remap;
    uint16_t in, out;
  };
  const Case cases[] = {
      {0, 0x0123, 0x0123}, {1, 0x0123, 0x0119}, {2, 0x0123, 0x011C}, {3, 0x0123, 0x011A},
      {1, 0xFFFF, 0xFFFF}, {2, 0x0040, 0x0001}, {3, 0x0080, 0x0001}, {1, 0x0001, 0x0008},
  };
  for (const Case& c : cases) EXPECT_EQ(ppu_vram_remap(c.in, c.remap), c.out) << int(c.remap);

  // Through the port: the remapped word is written, the address itself steps.
  w(0x15, 0x84);  // remap 1, step after high byte
  set_vram_addr(0x0123);
  w(0x18, 0xCD);
  w(0x19, 0xAB);
  EXPECT_EQ(p->vram[0x0119], 0xABCD);
  EXPECT_EQ(p->vram[0x0123], 0);
  EXPECT_EQ(p->vram_addr, 0x0124);
  // Addresses beyond 15 bits wrap into VRAM.
  w(0x15, 0x80);
  set_vram_addr(0x8005);
  w(0x19, 0x77);
  EXPECT_EQ(p->vram[0x0005] >> 8, 0x77);
}

TEST_F(PpuRegs, WordWriteAndObserver) {
  static std::vector<uint16_t> seen;
  seen.clear();
  g_ppu_vram_observer = [](uint16_t a) { seen.push_back(a); };
  w(0x15, 0x00);  // the 16-bit store steps once whatever VMAIN bit 7 says
  set_vram_addr(0x7FFF);
  ppu_write_vram_word(p, 0xBEEF);
  EXPECT_EQ(p->vram[0x7FFF], 0xBEEF);
  EXPECT_EQ(p->vram_addr, 0x8000);
  w(0x18, 0x11);  // $8000 wraps to word 0
  g_ppu_vram_observer = nullptr;
  EXPECT_EQ(p->vram[0], 0x0011);
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x7FFF, 0x0000}));
}

TEST_F(PpuRegs, VramReadGoesThroughPrefetchLatch) {
  p->vram[0x2000] = 0xBEEF;
  p->vram[0x2001] = 0xCAFE;
  p->vram[0x2002] = 0x1357;
  w(0x15, 0x80);
  set_vram_addr(0x2000);  // setting the address fills the latch
  EXPECT_EQ(r(0x39), 0xEF);
  EXPECT_EQ(p->vram_addr, 0x2000);  // low read does not step with VMAIN bit 7
  EXPECT_EQ(r(0x3A), 0xBE);
  EXPECT_EQ(p->vram_addr, 0x2001);
  // The latch was refilled from $2000 before the step, so it still holds $BEEF;
  // the word at $2001 shows only after the next refill.
  EXPECT_EQ(r(0x39), 0xEF);
  EXPECT_EQ(r(0x3A), 0xBE);
  EXPECT_EQ(r(0x39), 0xFE);

  w(0x15, 0x00);
  set_vram_addr(0x2002);
  EXPECT_EQ(r(0x39), 0x57);  // returns the latch, refills from $2002, steps
  EXPECT_EQ(p->vram_addr, 0x2003);
  EXPECT_EQ(r(0x3A), 0x13);  // high byte of the refilled latch, no step
  EXPECT_EQ(p->vram_addr, 0x2003);
}

TEST_F(PpuRegs, CgramWriteLatchAndReadBack) {
  w(0x21, 5);
  w(0x22, 0xFF);
  EXPECT_EQ(p->cgram[5], 0);  // nothing until the second byte
  w(0x22, 0xFF);
  EXPECT_EQ(p->cgram[5], 0xFFFF);  // bit 15 stored as written
  EXPECT_EQ(p->cg_addr, 6);

  // A new address drops a half-written colour.
  w(0x22, 0x11);
  w(0x21, 9);
  w(0x22, 0x22);
  w(0x22, 0x33);
  EXPECT_EQ(p->cgram[9], 0x3322);
  EXPECT_EQ(p->cgram[6], 0);

  w(0x21, 5);
  EXPECT_EQ(r(0x3B), 0xFF);
  EXPECT_EQ(r(0x3B), 0x7F);  // high byte reads with bit 7 clear
  EXPECT_EQ(p->cg_addr, 6);

  w(0x21, 255);
  w(0x22, 1);
  w(0x22, 2);
  EXPECT_EQ(p->cgram[255], 0x0201);
  EXPECT_EQ(p->cg_addr, 0);  // wraps
}

TEST_F(PpuRegs, OamLowTableThenHighTable) {
  w(0x02, 0);
  w(0x03, 0);
  for (int i = 0; i < 256; ++i) {
    w(0x04, uint8_t(i));
    w(0x04, uint8_t(~i));
  }
  EXPECT_EQ(p->oam[0], 0xFF00);
  EXPECT_EQ(p->oam[255], 0x00FF);
  EXPECT_EQ(p->oam_high, 1);
  w(0x04, 0xA1);
  w(0x04, 0xA2);
  w(0x04, 0xA3);
  EXPECT_EQ(p->oam_high_table[0], 0xA1);
  EXPECT_EQ(p->oam_high_table[1], 0xA2);
  EXPECT_EQ(p->oam_high_table[2], 0xA3);  // high-table bytes land one at a time
  EXPECT_EQ(p->oam[0], 0xFF00);

  // High-table word addresses mirror every 16 words; wrapping 255 -> 0 leaves it.
  w(0x02, 0xFF);
  w(0x03, 0x01);
  w(0x04, 0x5A);
  w(0x04, 0x5B);
  EXPECT_EQ(p->oam_high_table[30], 0x5A);
  EXPECT_EQ(p->oam_high_table[31], 0x5B);
  EXPECT_EQ(p->oam_high, 0);
  EXPECT_EQ(p->oam_addr, 0);
}

TEST_F(PpuRegs, OamReadsAndAddressReload) {
  p->oam[3] = 0x1234;
  p->oam_high_table[6] = 0x9A;
  w(0x02, 3);
  w(0x03, 0);
  EXPECT_EQ(r(0x38), 0x34);
  EXPECT_EQ(r(0x38), 0x12);
  EXPECT_EQ(p->oam_addr, 4);
  w(0x03, 1);  // high table, word 3 (from oamadd_low)
  EXPECT_EQ(r(0x38), 0x9A);
  EXPECT_EQ(p->oam_addr, 3);
  EXPECT_EQ(r(0x38), 0x00);
  EXPECT_EQ(p->oam_addr, 4);

  // Frame start reloads the address from $2102/$2103 unless in forced blank.
  struct Case {
    uint8_t inidisp;
    uint8_t expect_addr, expect_high;
  };
  const Case cases[] = {{0x0F, 3, 1}, {0x80, 0x40, 0}};
  for (const Case& c : cases) {
    w(0x00, c.inidisp);
    p->oam_addr = 0x40;
    p->oam_high = 0;
    p->oam_second = 1;
    ppu_frame_begin(p);
    EXPECT_EQ(p->oam_addr, c.expect_addr) << int(c.inidisp);
    EXPECT_EQ(p->oam_high, c.expect_high) << int(c.inidisp);
  }
}

TEST_F(PpuRegs, BeamCounterLatchAndStatus) {
  g_snes.hpos = 1001;
  g_snes.vpos = 261;
  EXPECT_EQ(r(0x37), 0);
  EXPECT_EQ(p->h_count, 250);
  EXPECT_EQ(p->v_count, 261);
  EXPECT_EQ(r(0x3C), 250);
  EXPECT_EQ(r(0x3D), 261 & 0xFF);
  EXPECT_EQ(r(0x3D), 1);  // bit 8 on the second read
  p->field_odd = 1;
  EXPECT_EQ(r(0x3F), 0x80 | 0x40 | 0x03);
  EXPECT_EQ(r(0x3F), 0x80 | 0x03);  // the latch flag clears on read
  EXPECT_EQ(r(0x3C), 250);          // and so do the flip-flops
  ppu_set_pal(p, true);
  EXPECT_EQ(r(0x3F) & 0x1F, 0x13);

  g_snes.hpos = 1363;  // the $4201 path latches the same way
  g_snes.vpos = 7;
  ppu_latch_counters(p);
  EXPECT_EQ(p->h_count, 340);
  EXPECT_EQ(p->v_count, 7);
  EXPECT_EQ(p->counters_latched, 1);

  p->time_over = 1;
  EXPECT_EQ(r(0x3E), 0x81);
  p->range_over = 1;
  EXPECT_EQ(r(0x3E), 0xC1);
  EXPECT_EQ(r(0x00), 0);  // write-only registers read 0
  EXPECT_EQ(r(0x33), 0);
}

TEST_F(PpuRegs, Mode7MultiplierAndLatches) {
  w(0x1B, 0x34);
  w(0x1B, 0x12);  // M7A = $1234
  w(0x1C, 0x99);
  w(0x1C, 0xFE);  // M7B high byte -2
  EXPECT_EQ(p->m7matrix[0], 0x1234);
  int32_t product = 0x1234 * -2;
  EXPECT_EQ(r(0x34), uint8_t(product));
  EXPECT_EQ(r(0x35), uint8_t(product >> 8));
  EXPECT_EQ(r(0x36), uint8_t(product >> 16));

  w(0x1F, 0xFF);
  w(0x1F, 0xFF);  // M7X keeps 13 bits
  EXPECT_EQ(p->m7matrix[4], 0x1FFF);
}

TEST_F(PpuRegs, ScrollLatches) {
  w(0x0D, 0x12);
  w(0x0D, 0x03);
  EXPECT_EQ(p->hscroll[0], 0x312);
  EXPECT_EQ(p->m7matrix[6], 0x312);  // mode-7 H offset from its own latch
  // The V latch is shared with every scroll register.
  w(0x0F, 0xAB);
  w(0x10, 0x01);
  EXPECT_EQ(p->vscroll[1], 0x1AB);
  // H scroll keeps bits 3-7 from the shared latch and bits 0-2 from the H latch.
  w(0x11, 0x05);  // both latches = $05
  w(0x12, 0xF0);  // shared latch = $F0, H latch stays $05
  w(0x11, 0x02);
  EXPECT_EQ(p->hscroll[2], 0x200 | 0xF0 | 0x05);
}

TEST_F(PpuRegs, ColdataAndReset) {
  w(0x32, 0xE0 | 31);
  EXPECT_EQ(p->fixed_color, 0x7FFF);
  w(0x32, 0x20 | 5);
  EXPECT_EQ(p->fixed_color, 0x7FE5);
  w(0x32, 0x40 | 0);
  EXPECT_EQ(p->fixed_color, 0x7C05);

  uint8_t buffer[16];
  ppu_set_output(p, buffer, 1024, kPpuOptNewRenderer);
  ppu_set_margin(p, 48);
  ppu_set_pal(p, true);
  w(0x2C, 0x1F);
  p->vram[5] = 1;
  ppu_reset(p);
  EXPECT_EQ(p->tm, 0);
  EXPECT_EQ(p->fixed_color, 0);
  EXPECT_EQ(p->vram[5], 0);
  EXPECT_EQ(p->vram_step, 1);
  EXPECT_EQ(p->pal, 1);
  EXPECT_EQ(p->out, buffer);
  EXPECT_EQ(p->out_pitch, 1024u);
  EXPECT_EQ(p->options, kPpuOptNewRenderer);
  EXPECT_EQ(p->ext_margin, 48);
}

}  // namespace
