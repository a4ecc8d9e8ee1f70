/*
 * Checks the digest helpers against fixed expected texts: SHA-256, SHA-1 and CRC-32 of three short
 * inputs, the case-insensitive comparison of digest texts, and the test that a text is hex of an
 * exact length. Every helper writes into a buffer the caller provides, and the tests compare those
 * buffers as C strings.
 */
#include "host/rom/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    const char* sha256;
    const char* sha1;
    const char* crc32;
  };
  // The empty input is included, so each helper must also handle a size of zero.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709", "00000000"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d", "352441C2"},
      {"123456789", "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225",
       "f7c3bc1d808e04732adf679965ccc34ca7ae3441", "CBF43926"},
  };
  for (const Case& c : cases) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.input.data());
    uint8_t sha256[32], sha1[20];
    // Each buffer holds two hex characters per byte plus the terminating NUL: 65 for the 32-byte
    // SHA-256, 41 for the 20-byte SHA-1 and 9 for the eight CRC characters.
    char hex256[65], hex1[41], crc[9];
    digest_sha256(p, c.input.size(), sha256);
    digest_sha1(p, c.input.size(), sha1);
    digest_hex(sha256, 32, hex256);
    digest_hex(sha1, 20, hex1);
    // The expected CRC texts are upper case while the SHA texts are lower case, so the two hex
    // writers differ in case.
    digest_crc32_text(digest_crc32(p, c.input.size()), crc);
    EXPECT_STREQ(hex256, c.sha256) << c.input;
    EXPECT_STREQ(hex1, c.sha1) << c.input;
    EXPECT_STREQ(crc, c.crc32) << c.input;
  }
}

TEST(Digest, TextComparisonIgnoresCaseButNotLength) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Two empty strings compare unequal, and a null on either side is never equal, so an absent
  // digest can never match anything.
  const Case cases[] = {
      {"cbf43926", "CBF43926", true}, {"cbf43926", "cbf4392", false}, {"cbf4392", "cbf43926", false},
      {"", "", false},                {nullptr, "ab", false},         {"ab", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(digest_text_equal(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

TEST(Digest, HexShapeCheck) {
  EXPECT_TRUE(digest_is_hex("CBF43926", 8));
  EXPECT_TRUE(digest_is_hex("cbf43926", 8));
  EXPECT_FALSE(digest_is_hex("CBF4392G", 8));
  // A ninth valid character makes the check fail, so the length must be exact and is not a
  // minimum.
  EXPECT_FALSE(digest_is_hex("CBF439260", 8));
  EXPECT_FALSE(digest_is_hex(nullptr, 8));
}

}  // namespace
