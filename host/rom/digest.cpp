/*
 * Computes SHA-256 and SHA-1 through platform functions and CRC-32 through zlib, then turns
 * digests into lower-case hex or eight-digit upper-case CRC text and compares such texts.
 */
#include "host/rom/digest.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/hash.h"

void digest_sha256(const uint8_t* data, size_t size, uint8_t out[32]) {
  platform_sha256(data, size, out);
}

void digest_sha1(const uint8_t* data, size_t size, uint8_t out[20]) {
  platform_sha1(data, size, out);
}

uint32_t digest_crc32(const uint8_t* data, size_t size) {
  // crc32(0, Z_NULL, 0) returns zlib's starting value; input is fed in 1 GiB (0x40000000) pieces,
  // so a 3 GiB block takes three calls with the same result as one.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes 32-bit lengths; feed it in pieces.
  while (size > 0) {
    uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

void digest_hex(const uint8_t* bytes, size_t size, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; i++) {
    // High nibble first: 0xA5 becomes "a5".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * size] = 0;
}

void digest_crc32_text(uint32_t crc, char out[9]) { snprintf(out, 9, "%08X", crc); }

bool digest_text_equal(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  for (; *a && *b; a++, b++)
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
  // The loop stops at the first end; the texts are equal only if both end together, so "abc" and
  // "ABCD" differ.
  return *a == 0 && *b == 0;
}

bool digest_is_hex(const char* text, size_t digits) {
  if (!text) return false;
  size_t i = 0;
  for (; text[i]; i++)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  // Every character is counted, so 65 hex digits fail a check for 64.
  return i == digits;
}
