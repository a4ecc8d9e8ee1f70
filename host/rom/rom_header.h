#pragma once
// Reads the cartridge header inside a ROM image to describe what the file
// claims to be (title, region, version) and whether its checksum still holds.
#include <cstddef>
#include <cstdint>

// The four places a cartridge header can sit, best guess first on a tie.
constexpr uint32_t kRomHeaderPositions[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
constexpr int kRomHeaderTitleLen = 21;

// How header-like the 64 bytes at pos are; -1 when the image is too short.
int rom_header_score(const uint8_t* image, size_t size, uint32_t pos);

// The 16-bit sum the console's header checksum is defined over: the largest
// power-of-two part, then the rest mirrored cyclically up to the same size.
uint16_t rom_header_computed_checksum(const uint8_t* image, size_t size);

struct RomHeaderInfo {
  uint32_t position;
  char title[kRomHeaderTitleLen + 1];  // cleaned: printable, no double quotes
  const char* region;                  // nullptr when byte 25 is past the table
  unsigned version;
  bool checksum_good;
};

// False when no position scores high enough to be a header worth naming.
bool rom_header_read(const uint8_t* image, size_t size, RomHeaderInfo* info);

// Long form: "Its header reads \"TITLE\" v1.N (Region)." with the patched or
// bad-dump remark when the checksum fails; short form: "header \"TITLE\" v1.N,
// Region, checksum mismatch". False (out empty) when there is no header.
bool rom_describe_header(const uint8_t* image, size_t size, bool long_form, char* out, size_t cap);
