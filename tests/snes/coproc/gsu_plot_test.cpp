// PLOT, RPIX and the pixel cache: where pixels land for every colour depth
// and screen height, transparency and dither, and what a flush costs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/coproc/gsu.h"
#include "snes/coproc/gsu_internal.h"

namespace {

struct PlotBoard {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0x01);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  Gsu* g = nullptr;
  uint64_t clock = 960;

  PlotBoard() {
    g = gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
    gsu_go_history_clear();
    gsu_catch_up(g, clock);
  }
  ~PlotBoard() { gsu_destroy(g); }
  void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) rom[at++] = b;
  }
  void set_reg(int n, uint16_t v) {
    gsu_write_reg(g, uint16_t(0x3000 + n * 2), uint8_t(v));
    gsu_write_reg(g, uint16_t(0x3001 + n * 2), uint8_t(v >> 8));
  }
  void run(uint16_t pc) {
    gsu_write_reg(g, 0x301E, uint8_t(pc));
    gsu_write_reg(g, 0x301F, uint8_t(pc >> 8));
    clock += 1000000;
    gsu_catch_up(g, clock);
    ASSERT_FALSE(g->sfr & kSfrGo);
  }
  int64_t last_run_cycles() {
    GsuGoEntry e[1];
    EXPECT_EQ(gsu_go_history(e, 1), 1u);
    return int64_t(e[0].stop_master - e[0].start_master);
  }
};

int bpp_of(uint8_t scmr) { return (int[]){2, 4, 4, 8}[scmr & 3]; }

// COLOR from R0, PLOT at (R1, R2), DEC R1, then RPIX into R3 while the
// pixel still sits in the pixel cache.
TEST(GsuPlot, PixelsLandAtTheirBitplaneAddress) {
  struct Case {
    const char* name;
    uint8_t scmr, por, scbr;
    uint8_t x, y, colour;
    uint32_t row;  // RAM offset of plane 0 of the pixel's row
  };
  const Case cases[] = {
      {"2 bpp, 128 lines", 0x00, 0x00, 0, 10, 20, 0x3, 18 * 16 + 4 * 2},
      {"2 bpp, screen base 2 KiB", 0x00, 0x00, 2, 10, 20, 0x2, 2048 + 18 * 16 + 4 * 2},
      {"4 bpp, 160 lines", 0x05, 0x00, 0, 200, 150, 0xA, (18 + 25 * 20) * 32 + 6 * 2},
      {"8 bpp, 192 lines", 0x23, 0x00, 0, 7, 191, 0x81, 23 * 64 + 7 * 2},
      {"4 bpp, sprite layout by height", 0x25, 0x00, 0, 0x93, 0xA5, 0x5, 0x342 * 32 + 5 * 2},
      {"4 bpp, sprite layout by POR", 0x01, 0x10, 0, 0x93, 0xA5, 0x6, 0x342 * 32 + 5 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotBoard b;
    gsu_write_reg(b.g, 0x303A, c.scmr);
    gsu_write_reg(b.g, 0x3038, c.scbr);
    b.set_reg(0, c.por);
    b.set_reg(4, c.colour);
    b.set_reg(1, c.x);
    b.set_reg(2, c.y);
    // CMODE from R0 ; FROM R4 COLOR ; PLOT ; DEC R1 ; TO R3 ALT1 RPIX ; STOP
    b.put(0x100, {0x3D, 0x4E, 0xB4, 0x4E, 0x4C, 0xE1, 0x13, 0x3D, 0x4C, 0x00});
    b.run(0x8100);
    EXPECT_EQ(b.g->r[3], c.colour) << "RPIX reads the pixel back through a flush";
    EXPECT_EQ(b.g->r[1], c.x);
    unsigned bit = 0x80u >> (c.x & 7);
    for (int i = 0; i < bpp_of(c.scmr); i++) {
      uint8_t plane = b.ram[c.row + (i & 1) + (i >> 1) * 16];
      EXPECT_EQ((plane & bit) != 0, ((c.colour >> i) & 1) != 0) << "plane " << i;
      EXPECT_EQ(plane & ~bit, 0) << "plane " << i << " holds only this pixel";
    }
  }
}

// Transparent colours skip the write but still advance R1; POR bit 0 plots
// them anyway; dither picks a nibble by (x XOR y).
TEST(GsuPlot, TransparencyAndDither) {
  struct Case {
    const char* name;
    uint8_t scmr, por, colour;
    uint8_t x, y;
    int expected;  // colour read back; -1: the screen keeps its $FF fill
  };
  const Case cases[] = {
      {"4 bpp low nibble 0 is transparent", 0x01, 0x00, 0x10, 3, 0, -1},
      {"POR bit 0 plots colour 0", 0x01, 0x01, 0x10, 3, 0, 0x0},
      {"8 bpp colour 0 is transparent", 0x03, 0x00, 0x00, 3, 0, -1},
      {"8 bpp $10 is a colour", 0x03, 0x00, 0x10, 3, 0, 0x10},
      {"8 bpp $10 transparent with POR bit 3", 0x03, 0x08, 0x10, 3, 0, -1},
      {"dither, odd x^y takes the high nibble", 0x01, 0x02, 0x3C, 3, 0, 0x3},
      {"dither, even x^y takes the low nibble", 0x01, 0x02, 0x3C, 3, 1, 0xC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotBoard b;
    std::memset(b.ram.data(), 0xFF, b.ram.size());
    gsu_write_reg(b.g, 0x303A, c.scmr);
    b.set_reg(0, c.por);
    b.set_reg(4, c.colour);
    b.set_reg(1, c.x);
    b.set_reg(2, c.y);
    // CMODE ; COLOR from R4 ; PLOT ; TO R3 RPIX ; STOP
    b.put(0x100, {0x3D, 0x4E, 0xB4, 0x4E, 0x4C, 0xE1, 0x13, 0x3D, 0x4C, 0x00});
    b.run(0x8100);
    EXPECT_EQ(b.g->r[1], c.x) << "R1 advanced (and was stepped back) either way";
    int full = (1 << bpp_of(c.scmr)) - 1;
    EXPECT_EQ(b.g->r[3], c.expected < 0 ? full : c.expected);
  }
}

// A full row of eight pixels is written plane by plane without reading the
// screen; a partial row reads each plane byte first and keeps the bits it
// does not cover.
TEST(GsuPlot, FlushCostsAndMerges) {
  struct Case {
    uint8_t bitpend;
    uint8_t scmr;
    bool fast_clock;
    int64_t cycles;
  };
  const Case cases[] = {
      {0xFF, 0x00, false, 2 * 6},  {0x0F, 0x00, false, 2 * 2 * 6}, {0xFF, 0x03, false, 8 * 6},
      {0x81, 0x01, false, 2 * 4 * 6}, {0xFF, 0x01, true, 4 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bitpend " << int(c.bitpend) << " scmr " << int(c.scmr));
    PlotBoard b;
    std::memset(b.ram.data(), 0xA5, b.ram.size());
    gsu_write_reg(b.g, 0x303A, c.scmr);
    gsu_write_reg(b.g, 0x3039, c.fast_clock ? 1 : 0);
    GsuPixelCache& pc = b.g->pixcache[0];
    pc.offset = 0;  // x 0-7 of line 0
    pc.bitpend = c.bitpend;
    for (int j = 0; j < 8; j++) pc.data[j] = 0xFF;  // every plane bit set
    int64_t before = b.g->budget;
    gsu_detail::flush_pixel_cache(b.g, &pc);
    EXPECT_EQ(before - b.g->budget, c.cycles);
    EXPECT_EQ(pc.bitpend, 0);
    uint8_t expected = uint8_t(c.bitpend | (0xA5 & ~c.bitpend));
    for (int i = 0; i < bpp_of(c.scmr); i++) EXPECT_EQ(b.ram[(i & 1) + (i >> 1) * 16], expected) << "plane " << i;
  }
}

// Eight PLOTs across one row fill a cache entry; the ninth, in the next
// character, pushes the full row out: one write per plane, no reads.
TEST(GsuPlot, FullRowFromPlotsWritesWithoutReading) {
  PlotBoard b;
  std::memset(b.ram.data(), 0x5A, b.ram.size());
  gsu_write_reg(b.g, 0x303A, 0x00);  // 2 bpp
  b.set_reg(0, 0x0001);
  b.put(0x700, {0x4E, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x4C, 0x00, 0x01});
  b.run(0x8700);
  // Fetches: the first NOP, COLOR, nine PLOTs and STOP at 6 cycles each,
  // plus two plane writes.
  EXPECT_EQ(b.last_run_cycles(), 12 * 6 + 2 * 6);
  EXPECT_EQ(b.ram[0], 0xFF);
  EXPECT_EQ(b.ram[1], 0x00);
  EXPECT_EQ(b.ram[256], 0x5A) << "the ninth pixel (next character) is still in the cache";
  EXPECT_EQ(b.g->pixcache[0].bitpend, 0x80);
  EXPECT_EQ(b.g->r[1], 9);
}

}  // namespace
