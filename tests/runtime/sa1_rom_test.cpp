// An SA-1 board end to end: tests/roms/sa1_suite.s runs on both processors
// through the frame step until the input script's `until` sees its done
// marker; its records in work RAM are then checked against values this file
// works out on its own (arithmetic, bit stream slices, planar tiles).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/input/script.h"
#include "snes/cart/cart.h"
#include "tests/runtime/runtime_test_util.h"

namespace {

using runtime_test::load_rom;
using runtime_test::ram16;

// One arithmetic case as prepare lays it out for the ROM: 7 bytes at $0800 + 7 * index,
// little-endian. The low two bits of mcnt choose multiply (0), divide (1) or accumulate (2);
// repeat is how many times the operation runs. mb is read signed for multiply and accumulate and
// unsigned for division.
struct MathCase {
  const char* what;
  uint8_t mcnt;  // bit 7: keep accumulating without writing MCNT
  uint16_t repeat;
  int16_t ma;
  uint16_t mb;
};

// Order matters: cases with mcnt bit 7 keep MR from the case before, and the overflow flag is only
// rewritten by accumulating, so expected_math walks them in this same order.
const MathCase kMath[] = {
    {"3 x 5", 0x00, 1, 3, 5},
    {"-3 x 5", 0x00, 1, -3, 5},
    {"-32768 x -32768", 0x00, 1, -32768, 0x8000},
    {"32767 x -32768", 0x00, 1, 32767, 0x8000},
    {"-1 x -1", 0x00, 1, -1, 0xFFFF},
    {"-7 / 2", 0x01, 1, -7, 2},
    {"7 / 2", 0x01, 1, 7, 2},
    {"1000 / 7", 0x01, 1, 1000, 7},
    {"-32768 / 65535 (unsigned divisor)", 0x01, 1, -32768, 0xFFFF},
    {"100 / 0", 0x01, 1, 100, 0},
    {"negative product into a cleared MR", 0x02, 1, -5, 3},
    {"1023 x 2^30 stays inside 40 bits", 0x02, 1023, -32768, 0x8000},
    {"one more reaches 2^40", 0x82, 1, -32768, 0x8000},
    {"the flag follows the latest sum", 0x82, 1, 100, 100},
    {"300 x 400 twice", 0x02, 2, 300, 400},
    {"back to zero", 0x82, 2, -300, 400},
    {"multiply after accumulating", 0x00, 1, 2, 3},
};
// prepare also writes this count to $07FF, just below the case table.
constexpr int kMathCount = sizeof kMath / sizeof kMath[0];

// Expected record: MR as its low 40 bits and the overflow flag; the ROM stores it as 6 bytes at
// $0A00 + 6 * index.
struct MathResult {
  uint64_t mr;
  bool overflow;
};

// The unit's results from the arithmetic itself: products exact, division
// rounding towards minus infinity with a non-negative remainder, the
// accumulator a 40-bit register whose flag tells that the latest exact sum
// left [0, 2^40).
std::vector<MathResult> expected_math() {
  std::vector<MathResult> out;
  const int64_t kSpan = int64_t(1) << 40;
  int64_t mr = 0;
  bool overflow = false;
  for (const MathCase& c : kMath) {
    const bool keep = c.mcnt & 0x80;
    const int mode = c.mcnt & 3;
    // Without bit 7 an accumulate case starts from a cleared MR; multiply and divide overwrite MR
    // anyway.
    if (!keep && (c.mcnt & 2)) mr = 0;
    for (int i = 0; i < c.repeat; i++) {
      if (mode & 2) {
        // Worked example: -32768 x -32768 is 2^30, so 1023 passes sum to 1023 x 2^30, under 2^40
        // with no flag; the next case adds one more and reaches exactly 2^40, which sets the flag
        // and wraps MR to 0.
        int64_t sum = mr + int64_t(c.ma) * int16_t(c.mb);
        overflow = sum < 0 || sum >= kSpan;
        // The double modulo keeps negative sums in range: -5 x 3 into a cleared MR gives 2^40 -
        // 15.
        mr = ((sum % kSpan) + kSpan) % kSpan;
      } else if (mode & 1) {
        if (c.mb == 0) {
          mr = 0;
        } else {
          // C++ division truncates towards zero, so a negative remainder moves the quotient down
          // one: -7 / 2 gives q = -3 and remainder -1, so q = -4, r = 1 and MR = 1 << 16 | 0xFFFC.
          int64_t q = c.ma / int64_t(c.mb);
          if (int64_t(c.ma) - q * c.mb < 0) q -= 1;
          int64_t r = c.ma - q * int64_t(c.mb);
          mr = (r << 16) | (q & 0xFFFF);
        }
      } else {
        // Product of the signed operands kept as its 32-bit pattern: -3 x 5 gives 0xFFFFFFF1. The
        // overflow flag stays as the previous case left it.
        mr = int64_t(uint32_t(int32_t(c.ma) * int32_t(int16_t(c.mb))));
      }
    }
    out.push_back({uint64_t(mr), overflow});
  }
  return out;
}

// SNES planar tile: rows of bit planes, planes 2n and 2n+1 interleaved in a
// 16-byte block per pair.
std::vector<uint8_t> planar_tile(const uint8_t px[8][8], int bpp) {
  // 8 * bpp bytes per tile, 32 for the 4 bpp tiles the conversions produce.
  std::vector<uint8_t> t(size_t(8 * bpp), 0);
  for (int y = 0; y < 8; y++)
    for (int plane = 0; plane < bpp; plane++) {
      uint8_t byte = 0;
      // Pixel x = 0 goes to bit 7.
      for (int x = 0; x < 8; x++) byte = uint8_t(byte | ((px[y][x] >> plane) & 1) << (7 - x));
      // Offset example: plane 3, row 5 is (3 / 2) * 16 + 10 + 1 = byte 27.
      t[size_t((plane / 2) * 16 + y * 2 + (plane & 1))] = byte;
    }
  return t;
}

// Pixel values 0 to 15 for the 16 x 8 bitmap of conversion 1; the (x >> 3) term makes its two
// characters differ.
uint8_t conv1_pixel(int x, int y) { return uint8_t((x * 7 + y * 3 + (x >> 3) * 5) & 15); }
// Pixels for the single 8 x 8 character of conversion 2.
uint8_t conv2_pixel(int x, int y) { return uint8_t((x * 5 + y * 3 + 1) & 15); }
const uint8_t kPix4[8] = {1, 4, 7, 10, 13, 0, 3, 6};  // the ROM's tables
const uint8_t kPix2[8] = {1, 2, 3, 0, 3, 2, 1, 0};

// The ROM runs once for the whole suite; each test only reads the saved work RAM and BW-RAM.
class Sa1Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(load_rom("sa1_suite.sfc"));
    ASSERT_EQ(g_cart.type, CART_SA1);
    ASSERT_EQ(g_cart.sram_size, 0x8000u);
    // prepare comes after load_rom and before the first frame_step, so the inputs are in place
    // when the program starts.
    prepare();
    Script script{};
    script.active = true;
    int delay = 0;
    script_parse_line(&script, "until 100 == 5A 300", &delay);
    const ScriptActions none{};
    // The captured output is shown only when the run fails.
    testing::internal::CaptureStdout();
    // The 400-frame bound ends the loop even if the script never finishes; each frame's input
    // comes from script_step.
    for (int frame = 0; frame < 400 && !script.finished; frame++) frame_step(script_step(&script, g_ram, &none));
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(script.finished) << log;
    ASSERT_FALSE(script.timed_out) << log;
    // Only the first 4 KiB of work RAM is kept, which holds every record the tests read.
    ram_ = std::vector<uint8_t>(g_ram, g_ram + 0x1000);
    bwram_ = std::vector<uint8_t>(g_cart.sram, g_cart.sram + g_cart.sram_size);
  }

  // Source bytes of the bit stream, stored at BW-RAM 0 to $3F.
  static uint8_t stream_byte(int i) { return uint8_t((i * 73 + 19) ^ (i >> 2) * 41); }

  static void prepare() {
    g_ram[0x07FF] = uint8_t(kMathCount);
    for (int i = 0; i < kMathCount; i++) {
      uint8_t* c = g_ram + 0x0800 + i * 7;
      const MathCase& m = kMath[i];
      c[0] = m.mcnt;
      c[1] = uint8_t(m.repeat), c[2] = uint8_t(m.repeat >> 8);
      c[3] = uint8_t(m.ma), c[4] = uint8_t(uint16_t(m.ma) >> 8);
      c[5] = uint8_t(m.mb), c[6] = uint8_t(m.mb >> 8);
    }
    uint8_t* bw = g_cart.sram;
    for (int i = 0; i < 0x40; i++) bw[i] = stream_byte(i);
    // DMA source: 16 bytes $C0 to $CF at BW-RAM $200, expected back at work RAM $360.
    for (int i = 0; i < 16; i++) bw[0x200 + i] = uint8_t(0xC0 + i);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) {
        // Packed 4 bpp bitmap at $2000: 8 bytes per 16-pixel row, even x in the low nibble; x = 3,
        // y = 1 lands in the high nibble of $2009.
        uint8_t& b = bw[0x2000 + y * 8 + x / 2];
        b = uint8_t((x & 1) ? (b & 0x0F) | conv1_pixel(x, y) << 4 : (b & 0xF0) | conv1_pixel(x, y));
      }
    // The conversion takes only the low bits of each pixel byte.
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) bw[0x3000 + y * 8 + x] = uint8_t(conv2_pixel(x, y) | 0x50);
  }

  // 16 bits starting at a bit offset, taken from three little-endian bytes so any offset 0 to 7
  // within the first byte still has 16 bits: bit 15 uses bytes 1 to 3 shifted right by 7.
  static uint16_t stream_at(int bit) {
    uint32_t v = 0;
    for (int i = 0; i < 3; i++) v |= uint32_t(stream_byte(bit / 8 + i)) << (8 * i);
    return uint16_t(v >> (bit % 8));
  }
  static uint16_t rec16(int at) { return uint16_t(ram_[at] | ram_[at + 1] << 8); }

  // Static so SetUpTestSuite fills them once for every test.
  static std::vector<uint8_t> ram_, bwram_;
};

std::vector<uint8_t> Sa1Suite::ram_;
std::vector<uint8_t> Sa1Suite::bwram_;

TEST_F(Sa1Suite, RunsFromRomAndIramAndKeepsIramClosedUntilCiwp) {
  EXPECT_EQ(ram_[0x200], 0xEE) << "the SA-1 wrote I-RAM before it opened CIWP";
  EXPECT_EQ(ram_[0x201], 0x22);
  EXPECT_EQ(ram_[0x202], 0x33) << "the routine in I-RAM did not run";
}

TEST_F(Sa1Suite, ArithmeticUnitMatchesTheArithmetic) {
  std::vector<MathResult> want = expected_math();
  for (int i = 0; i < kMathCount; i++) {
    SCOPED_TRACE(kMath[i].what);
    // Five bytes of MR, least significant first, then the flag byte.
    const uint8_t* r = &ram_[0xA00 + i * 6];
    uint64_t mr = 0;
    for (int b = 0; b < 5; b++) mr |= uint64_t(r[b]) << (8 * b);
    EXPECT_EQ(mr, want[size_t(i)].mr);
    EXPECT_EQ(r[5], want[size_t(i)].overflow ? 0x80 : 0x00);
  }
}

TEST_F(Sa1Suite, BitReaderInFixedAndAutoModes) {
  const int fixed[4] = {0, 3, 15, 31};
  // Auto-mode reads land 7 bits apart, starting at bit 128.
  const int automatic[4] = {128, 135, 142, 149};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(rec16(0x220 + i * 2), stream_at(fixed[i])) << "fixed read " << i;
    EXPECT_EQ(rec16(0x228 + i * 2), stream_at(automatic[i])) << "auto read " << i;
  }
}

TEST_F(Sa1Suite, BitmapViewsPackPixelsAndProtectionHolds) {
  // 4 bpp puts two pixels in a byte, the first in the low nibble; 2 bpp puts four, the first in
  // the lowest two bits.
  const uint8_t packed[6] = {
      uint8_t(kPix4[0] | kPix4[1] << 4), uint8_t(kPix4[2] | kPix4[3] << 4),
      uint8_t(kPix4[4] | kPix4[5] << 4), uint8_t(kPix4[6] | kPix4[7] << 4),
      uint8_t(kPix2[0] | kPix2[1] << 2 | kPix2[2] << 4 | kPix2[3] << 6),
      uint8_t(kPix2[4] | kPix2[5] << 2 | kPix2[6] << 4 | kPix2[7] << 6),
  };
  for (int i = 0; i < 6; i++) EXPECT_EQ(ram_[0x160 + i], packed[i]) << "BW-RAM $100" << i;
  EXPECT_EQ(ram_[0x230], kPix4[2]);
  EXPECT_EQ(ram_[0x231], kPix4[5]);
  EXPECT_EQ(ram_[0x232], kPix2[1]);
  EXPECT_EQ(ram_[0x233], kPix2[6]);
  EXPECT_EQ(ram_[0x234], 3) << "pixel read through the $6000 window";
  EXPECT_EQ(ram_[0x235], 0x39) << "1, 2, 3, 0 packed at 2 bpp";
  EXPECT_EQ(ram_[0x166], 0x00) << "write into the protected area landed";
  EXPECT_EQ(ram_[0x167], 0xCC) << "CBWE did not lift the protection";
  EXPECT_EQ(ram_[0x168], 0xBB);
}

TEST_F(Sa1Suite, DmaAndBothCharacterConversions) {
  EXPECT_EQ(ram_[0x240], 0x20) << "DMA end not pending for the SA-1";
  for (int i = 0; i < 16; i++) EXPECT_EQ(ram_[0x360 + i], 0xC0 + i) << "DMA byte " << i;

  uint8_t px[8][8];
  for (int c = 0; c < 2; c++) {
    // Character c takes bitmap columns c * 8 to c * 8 + 7.
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) px[y][x] = conv1_pixel(c * 8 + x, y);
    std::vector<uint8_t> tile = planar_tile(px, 4);
    for (int i = 0; i < 32; i++) EXPECT_EQ(ram_[0x120 + c * 32 + i], tile[size_t(i)]) << "conversion 1, char " << c << " byte " << i;
  }
  EXPECT_EQ(ram_[0x118], 0x79) << "SFR: conversion pending, both vectors switched, message 9";
  EXPECT_EQ(ram_[0x119], bwram_[0x2000]) << "BW-RAM still converted after the end";

  // Expected tiles use the pixel values without the $50 that prepare added.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) px[y][x] = conv2_pixel(x, y);
  std::vector<uint8_t> tile = planar_tile(px, 4);
  for (int i = 0; i < 32; i++) EXPECT_EQ(ram_[0x340 + i], tile[size_t(i)]) << "conversion 2 byte " << i;
}

TEST_F(Sa1Suite, InterruptsAndMessagesBothWays) {
  EXPECT_EQ(ram_[0x210], 0x83) << "CFR in the SA-1's IRQ: from the CPU, message 3";
  EXPECT_EQ(ram_[0x211], 1);
  EXPECT_EQ(ram_[0x212], 0x15) << "CFR in the SA-1's NMI: NMI, message 5";
  EXPECT_EQ(ram_[0x213], 1) << "one NMI per request";
  EXPECT_EQ(ram_[0x110], 0x87) << "SFR in the CPU's IRQ: from the SA-1, message 7";
  EXPECT_EQ(ram_[0x111], 1);
  EXPECT_EQ(ram_[0x112], 1) << "IRQ through SIV";
  EXPECT_EQ(ram_[0x113], 0xD9);
  EXPECT_GE(ram_[0x114], 2) << "NMIs through SNV";
  EXPECT_EQ(ram_[0x116], 0) << "an NMI took the ROM vector while SNV was switched in";
}

TEST_F(Sa1Suite, TimerInHvAndLinearModes) {
  EXPECT_GE(ram_[0x258], 2);
  // Latched in the handler a few dozen cycles after the match.
  EXPECT_EQ(rec16(0x252), 5) << "H/V mode: V";
  EXPECT_GE(rec16(0x250), 1);
  EXPECT_LE(rec16(0x250), 40);
  EXPECT_EQ(rec16(0x256), 0) << "linear mode: high part";
  EXPECT_GE(rec16(0x254), 300);
  EXPECT_LE(rec16(0x254), 340);
}

}  // namespace
