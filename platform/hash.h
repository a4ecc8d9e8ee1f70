#pragma once
// SHA-256 and SHA-1 from the operating system's cryptography library
// (libcrypto on POSIX systems, the CNG primitives on Windows).
#include <cstddef>
#include <cstdint>

// False (out zeroed) when the library refuses; an empty block has a digest.
bool platform_sha256(const uint8_t* data, size_t size, uint8_t out[32]);
bool platform_sha1(const uint8_t* data, size_t size, uint8_t out[20]);
