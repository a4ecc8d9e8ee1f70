/*
 * Finds and reads a SNES cartridge header in a ROM image. rom_header_score rates each of the four
 * candidate positions, rom_header_read keeps the best one if it scores high enough and extracts a
 * cleaned title, region, version and checksum verdict, and rom_describe_header turns that into a
 * long or short sentence.
 */
#include "host/rom/rom_header.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kRegions[] = {
    "Japan",  "North America", "Europe",      "Sweden",    "Finland",       "Denmark",
    "France", "Netherlands",   "Spain",       "Germany",   "Italy",         "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil",        "Australia",
};
constexpr unsigned kRegionCount = sizeof kRegions / sizeof kRegions[0];

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool complement_holds(const uint8_t* h) { return (le16(h + 28) ^ le16(h + 30)) == 0xFFFF; }

}  // namespace

int rom_header_score(const uint8_t* image, size_t size, uint32_t pos) {
  // size - 64 is computed only after size >= 64 is known; pos must leave 64 whole bytes.
  if (size < 64 || pos > size - 64) return -1;
  const uint8_t* h = image + pos;
  bool valid = complement_holds(h);
  // The words at offsets 28 and 30 must be bitwise complements, XOR 0xFFFF, to earn 4.
  int score = valid ? 4 : 0;
  uint8_t map = h[21];
  if ((map & 0xE0) == 0x20) {
    unsigned low = map & 0x0F;
    // Only map bytes 0x20 to 0x2F are checked. Positions whose low 16 bits are 0x7FC0 accept a low
    // nibble of 0, 2 or 3; the others accept 1 or 5. A fit sets the score to 6 with the complement
    // or 2 without.
    bool fits = (pos & 0xFFFF) == 0x7FC0 ? ((low & 0x0C) == 0 && low != 1) : (low == 1 || low == 5);
    if (fits) score = valid ? 6 : 2;
  }
  int printable = 0;
  for (int i = 0; i < kRomHeaderTitleLen; i++) {
    uint8_t c = h[i];
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) printable++;
  }
  if (printable >= 19) score += 2;
  // The score is even up to here, so |= 1 adds exactly 1; the maximum is 9.
  if (le16(h + 60) >= 0x8000) score |= 1;
  return score;
}

uint16_t rom_header_computed_checksum(const uint8_t* image, size_t size) {
  if (size == 0) return 0;
  size_t pow2 = 1;
  while (pow2 <= size / 2) pow2 <<= 1;
  uint32_t sum = 0;
  for (size_t i = 0; i < pow2; i++) sum += image[i];
  size_t rest = size - pow2;
  if (rest) {
    // The remainder, repeated until it fills a second part as large as the
    // first: whole copies, then a leading piece of one more.
    uint32_t rest_sum = 0, partial = 0;
    // Example, size 11: pow2 8, rest 3, so 8 / 3 = 2 whole copies plus a tail of 2 bytes, 8 + 3 +
    // 3 + 2 = 16 bytes summed.
    size_t tail = pow2 % rest;
    for (size_t i = 0; i < rest; i++) {
      rest_sum += image[pow2 + i];
      if (i < tail) partial += image[pow2 + i];
    }
    sum += static_cast<uint32_t>((pow2 / rest) & 0xFFFF) * rest_sum + partial;
  }
  return static_cast<uint16_t>(sum);
}

bool rom_header_read(const uint8_t* image, size_t size, RomHeaderInfo* info) {
  int best = -1;
  uint32_t best_pos = 0;
  for (uint32_t pos : kRomHeaderPositions) {
    int s = rom_header_score(image, size, pos);
    // Strict > keeps the earlier position on a tie, so the order of kRomHeaderPositions breaks
    // ties.
    if (s > best) {
      best = s;
      best_pos = pos;
    }
  }
  // A header needs 6 or more: complement plus title (4 + 2) passes, while a map fit without the
  // complement (2 + 2 + 1 = 5) fails.
  if (best <= 5) return false;
  const uint8_t* h = image + best_pos;
  info->position = best_pos;
  for (int i = 0; i < kRomHeaderTitleLen; i++) {
    uint8_t c = h[i];
    // Bytes 0xA0 to 0xDF count as printable when scoring but become spaces here.
    info->title[i] = (c < 0x20 || c > 0x7E || c == '"') ? ' ' : static_cast<char>(c);
  }
  int len = kRomHeaderTitleLen;
  while (len > 0 && info->title[len - 1] == ' ') len--;
  info->title[len] = 0;
  info->region = h[25] < kRegionCount ? kRegions[h[25]] : nullptr;
  info->version = h[27];
  // The checksum is good only if the complement holds and the stored word at offset 30 equals the
  // sum computed over the whole image.
  info->checksum_good = complement_holds(h) && le16(h + 30) == rom_header_computed_checksum(image, size);
  return true;
}

bool rom_describe_header(const uint8_t* image, size_t size, bool long_form, char* out, size_t cap) {
  // out is emptied first, so a false result leaves it empty.
  if (cap) out[0] = 0;
  RomHeaderInfo info;
  if (!rom_header_read(image, size, &info)) return false;
  char region[48] = "";
  if (long_form) {
    if (info.region) snprintf(region, sizeof region, " (%s)", info.region);
    snprintf(out, cap, "Its header reads \"%s\" v1.%u%s%s", info.title, info.version, region,
             info.checksum_good ? "."
                                : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  } else {
    if (info.region) snprintf(region, sizeof region, ", %s", info.region);
    snprintf(out, cap, "header \"%s\" v1.%u%s%s", info.title, info.version, region,
             info.checksum_good ? "" : ", checksum mismatch");
  }
  return true;
}
