/*
 * Tests how a cartridge header is found and read in a ROM image: scoring the candidate positions,
 * choosing the best one, computing the image checksum, and describing the header as a long
 * sentence or a short phrase. put_header writes one header with chosen fields and a checksum made
 * right or wrong on purpose, and image_with places it in patterned filler. The last test loads the
 * shared test ROMs, gives them a real checksum so a description appears, then changes one byte to
 * show the mismatch.
 */
#include "host/rom/rom_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/host/host_test_util.h"

namespace {

// Fields of one header to write; pos is the header's offset in the image, and the two flags decide
// whether the stored complement and checksum are made to agree.
struct HeaderLayout {
  uint32_t pos;
  uint8_t map;
  const char* title;  // up to 21 bytes, padded with spaces
  uint8_t region;
  uint8_t version;
  bool complement_ok;
  bool checksum_ok;
  uint16_t reset;
};

// Writes at fixed offsets from pos: title at 0 to 20, map mode at 21, region at 25, version at 27,
// complement at 28 and 29, checksum at 30 and 31, reset vector at 60 and 61, all little-endian, so
// img must reach at least pos + 62.
void put_header(std::vector<uint8_t>& img, const HeaderLayout& h) {
  uint8_t* p = img.data() + h.pos;
  memset(p, ' ', kRomHeaderTitleLen);
  // Titles longer than 21 bytes are cut, shorter ones keep the space padding, and no NUL is
  // written into the header.
  memcpy(p, h.title, strlen(h.title) < 21 ? strlen(h.title) : 21);
  p[21] = h.map;
  p[25] = h.region;
  p[27] = h.version;
  p[60] = h.reset & 0xFF;
  p[61] = h.reset >> 8;
  // A checksum and its complement always add 0x1FE to the sum, so the sum
  // can be taken before they are filled in.
  p[28] = p[29] = 0xFF;
  p[30] = p[31] = 0x00;
  uint16_t sum = rom_header_computed_checksum(img.data(), img.size());
  // A wrong checksum is the true sum plus one, so it differs from the image while its complement
  // can still agree with it.
  uint16_t stored = h.checksum_ok ? sum : static_cast<uint16_t>(sum + 1);
  // When the complement is meant to be wrong, 0x1234 is stored instead of ~stored, so the pair no
  // longer adds up to 0xFFFF.
  uint16_t complement = h.complement_ok ? static_cast<uint16_t>(~stored) : 0x1234;
  p[28] = complement & 0xFF;
  p[29] = complement >> 8;
  p[30] = stored & 0xFF;
  p[31] = stored >> 8;
}

// The filler is i * 7 + 3 truncated to a byte, so byte 0 is 3 and byte 1 is 10, and the pattern
// repeats every 256 bytes until the header overwrites its part.
std::vector<uint8_t> image_with(size_t size, const HeaderLayout& h) {
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; i++) img[i] = static_cast<uint8_t>(i * 7 + 3);
  put_header(img, h);
  return img;
}

// Each image is described twice, once in the long form and once in the short one; when no header
// is found the call must return false and leave text empty.
TEST(RomHeader, DescriptionsInBothForms) {
  struct Case {
    const char* name;
    size_t size;
    HeaderLayout h;
    const char* long_text;  // nullptr: no description
    const char* short_text;
  };
  // Region 17 is the last named entry and 18 lies past the table, so the region is left out; the
  // version byte v prints as "v1.v". In the title a quote, a control byte and 0xC1 each become a
  // space and the trailing spaces are trimmed, so "A\"B\x01C\xC1D" reads "A B C D". Map mode 0x21
  // is refused at 0x7FC0 but accepted at 0xFFC0.
  const Case cases[] = {
      {"lorom, good checksum", 0x8000, {0x7FC0, 0x20, "HELLO WORLD", 1, 0, true, true, 0x8000},
       "Its header reads \"HELLO WORLD\" v1.0 (North America).", "header \"HELLO WORLD\" v1.0, North America"},
      {"patched lorom", 0x8000, {0x7FC0, 0x30, "HELLO WORLD", 0, 1, true, false, 0x8000},
       "Its header reads \"HELLO WORLD\" v1.1 (Japan), but its checksum no longer matches, so it has been "
       "patched or is a bad dump.",
       "header \"HELLO WORLD\" v1.1, Japan, checksum mismatch"},
      {"hirom, region past the table", 0x10000, {0xFFC0, 0x21, "HIROM GAME", 18, 2, true, true, 0x8000},
       "Its header reads \"HIROM GAME\" v1.2.", "header \"HIROM GAME\" v1.2"},
      {"last region entry", 0x10000, {0xFFC0, 0x31, "X", 17, 0, true, true, 0x8000},
       "Its header reads \"X\" v1.0 (Australia).", "header \"X\" v1.0, Australia"},
      {"quotes and control bytes become spaces", 0x8000,
       {0x7FC0, 0x20, "A\"B\x01" "C\xC1" "D               ", 2, 0, true, true, 0x8000},
       "Its header reads \"A B C D\" v1.0 (Europe).", "header \"A B C D\" v1.0, Europe"},
      // Complement alone (4) and a readable title (2) already make a header.
      {"no map mode, valid complement", 0x8000, {0x7FC0, 0x00, "TITLE", 3, 0, true, true, 0x0000},
       "Its header reads \"TITLE\" v1.0 (Sweden).", "header \"TITLE\" v1.0, Sweden"},
      // Map mode (2), title (2) and reset vector (1) make 5: not enough.
      {"broken complement scores 5", 0x8000, {0x7FC0, 0x20, "TITLE", 1, 0, false, true, 0x8000}, nullptr, nullptr},
      {"lorom map mode 1 is refused", 0x8000, {0x7FC0, 0x21, "TITLE", 1, 0, false, true, 0x8000}, nullptr, nullptr},
      {"image too short for any header", 0x7FC0 + 63, {0, 0, "", 0, 0, false, false, 0}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Images smaller than 0x8000 get only 0xFF bytes, because put_header could not fit a header at
    // 0x7FC0; the short case is one byte below the 64 bytes such a header needs.
    std::vector<uint8_t> img = c.size >= 0x8000 ? image_with(c.size, c.h) : std::vector<uint8_t>(c.size, 0xFF);
    char text[512];
    bool described = rom_describe_header(img.data(), img.size(), true, text, sizeof text);
    EXPECT_EQ(described, c.long_text != nullptr) << c.name;
    EXPECT_STREQ(text, c.long_text ? c.long_text : "") << c.name;
    described = rom_describe_header(img.data(), img.size(), false, text, sizeof text);
    EXPECT_EQ(described, c.short_text != nullptr) << c.name;
    EXPECT_STREQ(text, c.short_text ? c.short_text : "") << c.name;
  }
}

// Both headers carry wrong checksums and, as asserted, the same score, so the tie goes to the
// lower position 0x7FC0 even though that header was written second.
TEST(RomHeader, EarlierPositionWinsATie) {
  std::vector<uint8_t> img(0x10000);
  put_header(img, {0xFFC0, 0x21, "SECOND", 1, 0, true, false, 0x8000});
  put_header(img, {0x7FC0, 0x20, "FIRST", 1, 0, true, false, 0x8000});
  ASSERT_EQ(rom_header_score(img.data(), img.size(), 0x7FC0), rom_header_score(img.data(), img.size(), 0xFFC0));
  RomHeaderInfo info;
  ASSERT_TRUE(rom_header_read(img.data(), img.size(), &info));
  EXPECT_EQ(info.position, 0x7FC0u);
  EXPECT_STREQ(info.title, "FIRST");
}

// The header sits at 0x40FFC0 inside an image of 0x410000 bytes, and its score is built from the
// parts 6, 2 and 1.
TEST(RomHeader, ScoresOfTheFourPositions) {
  std::vector<uint8_t> img(0x410000);
  put_header(img, {0x40FFC0, 0x25, "EXHIROM", 1, 0, true, true, 0x8000});
  EXPECT_EQ(rom_header_score(img.data(), img.size(), 0x40FFC0), 6 + 2 + 1);
  // The size argument decides whether a position fits: a header needs 64 bytes, so a size of
  // 0x40FFC0 + 63 gives -1 and a size of + 64 scores it in full.
  EXPECT_EQ(rom_header_score(img.data(), 0x40FFC0 + 63, 0x40FFC0), -1);
  EXPECT_EQ(rom_header_score(img.data(), 0x40FFC0 + 64, 0x40FFC0), 9);
  RomHeaderInfo info;
  ASSERT_TRUE(rom_header_read(img.data(), img.size(), &info));
  EXPECT_EQ(info.position, 0x40FFC0u);
}

// The checksum over an image whose size is not a power of two mirrors the
// remainder; compare against the definition taken literally.
TEST(RomHeader, ComputedChecksumMirrorsTheRemainder) {
  // The fixed seed makes the random images repeat on every run.
  std::mt19937 rng(42);
  // Both powers of two and other sizes are used: 1 has no remainder, 3 mirrors one byte, and
  // 0x18000 mirrors a 0x8000 tail.
  const size_t sizes[] = {1, 3, 0x8000, 0x18000, 0x14000 + 17, 0x100000 + 0x60000, 0x300001};
  for (size_t size : sizes) {
    std::vector<uint8_t> img(size);
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    // pow2 is the largest power of two not above size; for 0x18000 it is 0x10000 and rest is
    // 0x8000, so the tail is added twice, as k % rest wraps back to its start.
    size_t pow2 = 1;
    while (pow2 * 2 <= size) pow2 *= 2;
    uint32_t expected = 0;
    for (size_t i = 0; i < pow2; i++) expected += img[i];
    size_t rest = size - pow2;
    if (rest)
      for (size_t k = 0; k < pow2; k++) expected += img[pow2 + k % rest];
    // expected adds up in 32 bits and only its low 16 bits are compared, as the checksum keeps 16
    // bits.
    EXPECT_EQ(rom_header_computed_checksum(img.data(), size), static_cast<uint16_t>(expected)) << size;
  }
}

// The shared test ROMs carry placeholder checksums ("CC", "SC"), so they
// score 5 and get no description; given a real checksum they describe
// themselves, and one changed byte shows as a patch.
TEST(RomHeader, SharedRomsWithAndWithoutARealChecksum) {
  TALVOR_REQUIRE_SHARED_DATA();
  struct Case {
    const char* file;
    const char* title;
  };
  const Case cases[] = {
      {"roms/Misc/HelloWorld.sfc", "HELLO WORLD TEXT DEMO"},
      {"roms/PPU/WaveHDMA.sfc", "WAVE HDMA"},  // 96 KiB: mirrored checksum
      {"roms/CPUTest-CPU/CPUADC.sfc", "65816 CPU TEST ADC"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = testsupport::read_file(testsupport::shared_path(c.file));
    ASSERT_FALSE(img.empty()) << c.file;
    char text[512];
    EXPECT_FALSE(rom_describe_header(img.data(), img.size(), true, text, sizeof text)) << c.file;

    // The header at 0x7FC0 is given the same placeholders as in put_header before summing, then
    // the real checksum and its complement are written over them.
    uint8_t* h = img.data() + 0x7FC0;
    h[28] = h[29] = 0xFF;
    h[30] = h[31] = 0;
    uint16_t sum = rom_header_computed_checksum(img.data(), img.size());
    h[30] = sum & 0xFF;
    h[31] = sum >> 8;
    h[28] = ~sum & 0xFF;
    h[29] = (~sum >> 8) & 0xFF;
    ASSERT_TRUE(rom_describe_header(img.data(), img.size(), true, text, sizeof text)) << c.file;
    // The region and version bytes come from the shared ROM itself, which these texts expect to
    // read as Japan and v1.0.
    EXPECT_EQ(std::string(text), std::string("Its header reads \"") + c.title + "\" v1.0 (Japan).");

    // Changing a byte outside the header changes the image's sum, so the stored checksum no longer
    // matches while the complement still agrees with it, and the header is still described.
    img[0x100] ^= 0x5A;
    ASSERT_TRUE(rom_describe_header(img.data(), img.size(), false, text, sizeof text));
    EXPECT_EQ(std::string(text), std::string("header \"") + c.title + "\" v1.0, Japan, checksum mismatch");
  }
}

}  // namespace
