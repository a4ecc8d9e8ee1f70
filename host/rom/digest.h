#pragma once
// Digests of byte blocks: SHA-256 and SHA-1 (through the platform's
// cryptography library) and the IEEE 802.3 CRC-32 (through zlib), plus their
// text forms.
#include <cstddef>
#include <cstdint>

void digest_sha256(const uint8_t* data, size_t size, uint8_t out[32]);
void digest_sha1(const uint8_t* data, size_t size, uint8_t out[20]);
// Reflected CRC-32, initial value all ones, final inversion.
uint32_t digest_crc32(const uint8_t* data, size_t size);

// Lower-case hexadecimal; out needs 2 * size + 1 bytes.
void digest_hex(const uint8_t* bytes, size_t size, char* out);
// "%08X": out needs 9 bytes.
void digest_crc32_text(uint32_t crc, char out[9]);

// Whole-text comparison of two hexadecimal digests without regard to case.
// Null or empty texts never match.
bool digest_text_equal(const char* a, const char* b);
// True when text is exactly `digits` hexadecimal digits (either case).
bool digest_is_hex(const char* text, size_t digits);
