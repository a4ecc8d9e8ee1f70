// Cartridge loading: header scoring, copier headers, padding, board types,
// battery-RAM sizing and the board mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/snes.h"
#include "tests/support/testdata.h"

namespace {

// The defaults describe a LoROM header at $7FC0 that scores on every term; each test changes only
// the fields it examines.
struct HeaderSpec {
  uint32_t pos = 0x7FC0;
  const char* title = "TEST CART";
  uint8_t map = 0x20;   // map_high:map_low
  uint8_t chips = 0x00;  // coprocessor:chips
  uint8_t rom_byte = 0x08;
  uint8_t ram_byte = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x00;
  bool good_checksum = true;
  uint16_t reset = 0x8000;
  uint8_t first_op = 0x78;  // SEI
};

// A synthetic image with one internal header; `first_op` is placed where the
// reset vector points for that header position.
std::vector<uint8_t> make_image(size_t size, const HeaderSpec& h) {
  // Filling the image with $EA makes every byte a 65816 NOP, so only the bytes written below stand
  // out.
  std::vector<uint8_t> img(size, 0xEA);
  uint8_t* p = img.data() + h.pos;
  // The title field is 21 bytes padded with spaces, which is why the parsed title is "TEST CART"
  // followed by twelve spaces.
  memset(p, ' ', 21);
  memcpy(p, h.title, strlen(h.title));
  p[21] = h.map;
  p[22] = h.chips;
  p[23] = h.rom_byte;
  p[24] = h.ram_byte;
  p[25] = h.region;
  p[26] = h.maker;
  // A good header stores a checksum and complement that add up to $FFFF. A bad one stores $1111 in
  // both fields, which adds up to $2222.
  uint16_t sum = h.good_checksum ? 0x1234 : 0x1111;
  uint16_t comp = h.good_checksum ? uint16_t(0xFFFF - 0x1234) : 0x1111;
  p[28] = uint8_t(comp);
  p[29] = uint8_t(comp >> 8);
  p[30] = uint8_t(sum);
  p[31] = uint8_t(sum >> 8);
  p[60] = uint8_t(h.reset);
  p[61] = uint8_t(h.reset >> 8);
  // This maps the reset vector to a file offset for the header position. With reset $8000, a $7FC0
  // header gives offset 0, a $FFC0 header gives $8000, and a $81C0 copier-shifted header gives
  // $200.
  size_t f = size_t(h.pos) - 0x7FC0 + (h.reset & 0x7FFF);
  // A vector that maps past the image leaves the filler NOPs untouched instead of writing out of
  // bounds.
  if (f < size) img[f] = h.first_op;
  return img;
}

class CartTest : public ::testing::Test {
 protected:
  // Freeing the cartridge after each test keeps one test's ROM and RAM from leaking into the next.
  void TearDown() override { cart_free(&g_cart); }
  bool load(const std::vector<uint8_t>& img) {
    // The console is recreated before each load, so a load inside a loop starts from a new
    // console.
    snes_create(nullptr, 0);
    return snes_load(&g_snes, img.data(), img.size());
  }
};

TEST_F(CartTest, HeaderScoreAddsTheListedTerms) {
  // Every term positive: 5+5+5+8+5+8 and a SEI at the reset vector with plausible speed (+11).
  auto img = make_image(0x8000, {});
  CartHeader h;
  // The maximum score is the six header terms, 5+5+5+8+5+8 = 36, plus 11 for the SEI at the reset
  // vector: 47.
  EXPECT_EQ(cart_score_header(img.data(), img.size(), 0x7FC0, &h), 47);
  EXPECT_STREQ(h.title, "TEST CART            ");
  EXPECT_EQ(h.guessed_type, CART_LOROM);

  HeaderSpec bad;
  bad.map = 0x0F;           // map_low 15: -2; map_high 0 not plausible
  bad.chips = 0x77;         // coprocessor 7: -2; chips 7: -2
  bad.region = 0x20;        // -2
  bad.good_checksum = false;  // -6
  bad.reset = 0x0000;       // -20; f = 0 holds $00 -> not plausible: -4, then -6
  auto img2 = make_image(0x8000, bad);
  // With reset $0000 the vector maps to offset 0. Writing $00 there replaces the NOP, so the
  // opcode at the vector counts as not plausible. The terms add up to -44.
  img2[0] = 0x00;
  EXPECT_EQ(cart_score_header(img2.data(), img2.size(), 0x7FC0, &h), -2 - 2 - 2 - 6 - 2 - 20 - 4 - 6);
}

TEST_F(CartTest, BoardDetectionTable) {
  struct Case {
    const char* name;
    size_t size;
    HeaderSpec header;
    bool ok;
    uint8_t type;
    uint32_t rom_size;
    uint32_t rom_file_size;
    uint32_t sram_size;
  };
  HeaderSpec hirom;
  hirom.pos = 0xFFC0;
  hirom.map = 0x21;
  HeaderSpec copier;
  // $81C0 is $7FC0 shifted by a 512-byte copier header. A $8200-byte image loses those 512 bytes
  // and keeps $8000.
  copier.pos = 0x81C0;
  HeaderSpec lorom_ram;
  lorom_ram.chips = 0x02;
  // The RAM size is 1 KiB shifted left by the RAM byte, so 3 gives 8192 bytes and 0 gives 1024.
  lorom_ram.ram_byte = 0x03;
  HeaderSpec lorom_ram0;
  lorom_ram0.chips = 0x02;
  HeaderSpec superfx;
  superfx.chips = 0x14;
  HeaderSpec sa1;
  sa1.chips = 0x35;
  sa1.ram_byte = 0x01;  // 2 KiB
  HeaderSpec sa1_small;
  sa1_small.chips = 0x35;
  sa1_small.ram_byte = 0x00;  // 1 KiB: not above 1 KiB -> none
  HeaderSpec dsp1;
  dsp1.chips = 0x03;
  HeaderSpec smk;
  smk.pos = 0xFFC0;
  smk.map = 0x31;
  smk.chips = 0x05;
  smk.title = "SUPER MARIO KART";
  smk.ram_byte = 0x01;
  HeaderSpec bad_dsp;
  bad_dsp.chips = 0x05;
  HeaderSpec sdd1;
  sdd1.chips = 0x43;
  sdd1.maker = 0x33;
  HeaderSpec star;
  star.title = "STAR OCEAN";
  HeaderSpec big_ram;  // 2 GiB declared: limited to 1 MiB
  big_ram.chips = 0x02;
  // $15 is 21, and 1 KiB << 21 is 2 GiB.
  big_ram.ram_byte = 0x15;
  HeaderSpec huge_ram;
  huge_ram.chips = 0x02;
  huge_ram.ram_byte = 0x1F;  // 1024 << 31 leaves 32 bits: no RAM
  const Case cases[] = {
      {"lorom 32K", 0x8000, {}, true, CART_LOROM, 0x8000, 0x8000, 0},
      {"hirom 64K", 0x10000, hirom, true, CART_HIROM, 0x10000, 0x10000, 0},
      {"copier header dropped", 0x8200, copier, true, CART_LOROM, 0x8000, 0x8000, 0},
      {"3 MiB padded to 4 MiB", 0x300000, {}, true, CART_LOROM, 0x400000, 0x300000, 0},
      {"lorom with 8K RAM", 0x8000, lorom_ram, true, CART_LOROM, 0x8000, 0x8000, 8192},
      {"lorom RAM byte 0 is 1K", 0x8000, lorom_ram0, true, CART_LOROM, 0x8000, 0x8000, 1024},
      {"superfx defaults to 64K", 0x8000, superfx, true, CART_SUPERFX, 0x8000, 0x8000, 65536},
      {"sa1 2K", 0x8000, sa1, true, CART_SA1, 0x8000, 0x8000, 2048},
      {"sa1 1K means none", 0x8000, sa1_small, true, CART_SA1, 0x8000, 0x8000, 0},
      {"dsp1 lorom", 0x8000, dsp1, true, CART_DSP1, 0x8000, 0x8000, 0},
      {"dsp1 hirom (kart)", 0x10000, smk, true, CART_DSP1_HIROM, 0x10000, 0x10000, 2048},
      {"unsupported dsp", 0x8000, bad_dsp, false, 0, 0, 0, 0},
      {"sdd1 by maker", 0x8000, sdd1, true, CART_SDD1, 0x8000, 0x8000, 0},
      {"sdd1 by title", 0x8000, star, true, CART_SDD1, 0x8000, 0x8000, 0},
      {"absurd ram size is limited", 0x8000, big_ram, true, CART_LOROM, 0x8000, 0x8000, 1u << 20},
      {"ram size beyond 32 bits", 0x8000, huge_ram, true, CART_LOROM, 0x8000, 0x8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = make_image(c.size, c.header);
    // An ASSERT here stops the remaining checks for that case, so a refused load is not followed
    // by reading fields that were not set.
    ASSERT_EQ(load(img), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(g_cart.type, c.type);
    EXPECT_EQ(g_cart.rom_size, c.rom_size);
    EXPECT_EQ(g_cart.rom_file_size, c.rom_file_size);
    EXPECT_EQ(g_cart.sram_size, c.sram_size);
  }
}

TEST_F(CartTest, ScoresAloneDecideAndTiesKeepTheEarlierCandidate) {
  // A HiROM image whose $7FC0 candidate scores higher than its $FFC0 one loads as LoROM.
  HeaderSpec hi;
  hi.pos = 0xFFC0;
  hi.map = 0x21;
  hi.good_checksum = false;
  // The $FFC0 candidate loses six points for its checksum.
  auto img = make_image(0x10000, hi);
  HeaderSpec lo;  // a better header at $7FC0
  auto lo_img = make_image(0x10000, lo);
  // Only the 64-byte $7FC0 header is copied over. The SEI for that header's reset vector goes at
  // offset 0 by hand, so the lower candidate wins on score.
  memcpy(img.data() + 0x7FC0, lo_img.data() + 0x7FC0, 64);
  img[0x0000] = 0x78;
  CartHeader h;
  EXPECT_EQ(cart_choose_header(img.data(), img.size(), &h), 0);

  // All scores <= 0: candidate 0 wins even if another is less negative.
  std::vector<uint8_t> junk(0x10200, 0x00);
  // 0 is the index of the first candidate, the one at $7FC0, as the first case shows.
  EXPECT_EQ(cart_choose_header(junk.data(), junk.size(), &h), 0);
}

TEST_F(CartTest, PaddingMirrorsTheTail) {
  // 1.5 MiB -> 2 MiB with the last 512 KiB repeated.
  auto img = make_image(0x180000, {});
  // Marking each 4 KiB of the tail with a different byte lets the comparison show that the padding
  // comes from the last 512 KiB, not from the start of the image.
  for (size_t i = 0x100000; i < 0x180000; i++) img[i] = uint8_t(i >> 12);
  ASSERT_TRUE(load(img));
  ASSERT_EQ(g_cart.rom_size, 0x200000u);
  EXPECT_EQ(0, memcmp(g_cart.rom + 0x180000, g_cart.rom + 0x100000, 0x80000));
}

TEST_F(CartTest, BadImagesAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "Failed to load rom: rom to small (0 bytes)\n"},
      {"512 bytes", std::vector<uint8_t>(512, 0xFF), "Failed to load rom: rom to small (512 bytes)\n"},
      {"one byte short", std::vector<uint8_t>(0x7FFF, 0), "Failed to load rom: rom to small (32767 bytes)\n"},
      {"oversize", std::vector<uint8_t>(32u << 20, 0), "Failed to load rom: rom too large (33554432 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snes_create(nullptr, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(snes_load(&g_snes, c.image.data(), c.image.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
  // Garbage and a header pointing nowhere still load (as LoROM) without crashing.
  std::vector<uint8_t> garbage(0x9001);
  // The size is not a multiple of 32 KiB, and the contents follow no header layout.
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 131 + 7);
  EXPECT_TRUE(load(garbage));
  HeaderSpec nowhere;
  nowhere.reset = 0xFFFF;
  EXPECT_TRUE(load(make_image(0x8000, nowhere)));
}

TEST_F(CartTest, SoundDriverHandshakeIsPatchedOnce) {
  auto img = make_image(0x8000, {});
  const uint8_t pattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                               0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
  // The same 15-byte sequence is placed twice, at $1000 and at $2000.
  memcpy(img.data() + 0x1000, pattern, 15);
  memcpy(img.data() + 0x2000, pattern, 15);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(load(img));
  std::string out = testing::internal::GetCapturedStdout();
  // The log names $00100A, ten bytes into the first copy, where the four replaced bytes start.
  EXPECT_NE(out.find("$00100A"), std::string::npos) << out;
  const uint8_t fixed[4] = {0xE4, 0xF5, 0xCB, 0xF4};
  // Bytes 10 to 13 of the first copy become E4 F5 CB F4.
  EXPECT_EQ(0, memcmp(g_cart.rom + 0x100A, fixed, 4));
  EXPECT_EQ(0, memcmp(g_cart.rom + 0x200A, pattern + 10, 4));  // only the first occurrence
}

TEST_F(CartTest, MappingTable) {
  // LoROM 64 KiB with 8 KiB RAM; HiROM 128 KiB with 8 KiB RAM; LoROM without RAM.
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t sram;
    uint8_t bank;
    uint16_t offset;
    int32_t rom_linear;  // -1: unmapped
  };
  const Case cases[] = {
      {"lorom bank0 upper", CART_LOROM, 8192, 0x00, 0x8000, 0x0000},
      {"lorom bank1 upper", CART_LOROM, 8192, 0x01, 0x8123, 0x8123},
      {"lorom bank $80 mirrors 0", CART_LOROM, 8192, 0x80, 0x8000, 0x0000},
      {"lorom lower half of system bank", CART_LOROM, 8192, 0x00, 0x6000, -1},
      {"lorom non-system bank lower half", CART_LOROM, 8192, 0x40, 0x0010, 0x0010},
      {"lorom $70 lower with RAM", CART_LOROM, 8192, 0x70, 0x0000, -1},
      {"lorom $70 lower without RAM", CART_LOROM, 0, 0x70, 0x0010, 0x0010},
      {"lorom $7E never", CART_LOROM, 0, 0x7E, 0x8000, -1},
      {"hirom bank0 upper", CART_HIROM, 8192, 0x00, 0x8000, 0x8000},
      {"hirom bank $C1", CART_HIROM, 8192, 0xC1, 0x0004, 0x10004},
      {"hirom system lower", CART_HIROM, 8192, 0x00, 0x6000, -1},
      {"dsp1 port window", CART_DSP1, 0, 0x00, 0x6000, -1},
      {"dsp1 rom", CART_DSP1, 0, 0x00, 0x8000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LoROM and DSP1 get 64 KiB and HiROM gets 128 KiB, so every mapped case stays inside the ROM.
    std::vector<uint8_t> rom(c.type == CART_LOROM || c.type == CART_DSP1 ? 0x10000 : 0x20000);
    cart_load(&g_cart, c.type, rom.data(), uint32_t(rom.size()), c.sram);
    // A null pointer marks an address with no ROM behind it, which is how the -1 cases are
    // checked.
    const uint8_t* p = cart_rom_pointer(&g_cart, c.bank, c.offset);
    if (c.rom_linear < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p - g_cart.rom, c.rom_linear);
    }
  }
}

TEST_F(CartTest, BatteryRamWindows) {
  std::vector<uint8_t> rom(0x10000);
  cart_load(&g_cart, CART_LOROM, rom.data(), uint32_t(rom.size()), 8192);
  cart_write(&g_cart, 0xF1, 0x0010, 0x5A);
  // Bank $F1 mirrors bank $71.
  EXPECT_EQ(cart_read(&g_cart, 0x71, 0x0010), 0x5A);
  // Offset $2010 folds onto $0010 under the 8 KiB RAM mask.
  EXPECT_EQ(cart_read(&g_cart, 0x70, 0x2010), 0x5A);

  cart_load(&g_cart, CART_HIROM, rom.data(), uint32_t(rom.size()), 8192);
  cart_write(&g_cart, 0x20, 0x6001, 0xA5);
  EXPECT_EQ(cart_read(&g_cart, 0xA0, 0x6001), 0xA5);  // 8 KiB mask folds banks together
  // $00:7FFF holds no RAM byte here, so the read gives 0.
  EXPECT_EQ(cart_read(&g_cart, 0x00, 0x7FFF), 0);
  cart_write(&g_cart, 0x00, 0x8000, 0x11);  // ROM is never written
  EXPECT_EQ(g_cart.rom[0x8000], 0);
}

TEST_F(CartTest, VisibleTestRomsGiveTheirBoardAndResetVector) {
  TALVOR_REQUIRE_SHARED_DATA();
  struct Case {
    const char* file;
    uint8_t type;
    uint16_t reset;
  };
  const Case cases[] = {
      {"roms/Misc/HelloWorld.sfc", CART_LOROM, 0x8000},
      {"roms/BANK/BANKLoROMFastROM.sfc", CART_LOROM, 0x8000},
      {"roms/BANK/BANKHiROMFastROM.sfc", CART_HIROM, 0x8000},
      {"roms/BANK/BANKWRAM.sfc", CART_LOROM, 0x8000},
      {"roms/GSU/GSUADC.sfc", CART_SUPERFX, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto img = testsupport::read_file(testsupport::shared_path(c.file));
    ASSERT_FALSE(img.empty());
    // Creating the console from the image runs the same header detection as loading, so the board
    // type and reset vector can be read straight after.
    ASSERT_TRUE(snes_create(img.data(), img.size()));
    EXPECT_EQ(g_cart.type, c.type);
    EXPECT_EQ(cart_reset_vector(&g_cart), c.reset);
  }
}

}  // namespace
