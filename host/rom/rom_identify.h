#pragma once
// Tells whether a file is the dump this title was built from, and if not,
// exactly what it is: another known dump, an unknown or patched file, an
// archive, or something that cannot be read.
#include <cstddef>
#include <cstdint>

#include "host/title.h"

enum RomIdCode : int {
  kRomAccepted = 0,
  kRomWrong = 1,          // another known dump
  kRomNotRecognised = 2,  // no known dump
  kRomArchive = 3,
  kRomUnreadable = 4,
};

constexpr int kRomMessageMax = 1535;
// Larger than any cartridge with a copier header; bigger files are not read.
constexpr size_t kRomFileMax = 64u << 20;

struct RomIdContext {
  const char* expected_sha256;  // nullptr: the descriptor identity is not available
  const RomVariant* variants;
  int variant_count;
  const char* display_name;  // "This game" when null or empty
  const char* hint;          // appended to wrong/unknown long messages when not empty
};

struct RomIdResult {
  int code;
  const char* archive_kind;  // "ZIP", "7-Zip", "RAR", "gzip" or nullptr
  int variant_index;         // matched known dump, -1 when none
  char sha256[65];
  char sha1[41];
  char crc32[9];
  char message[kRomMessageMax + 1];
};

// Identifies an image as read from a file (a copier header is skipped here).
void rom_identify_bytes(const uint8_t* bytes, size_t size, const RomIdContext& ctx, bool long_messages,
                        RomIdResult* result);
// Reads the file whole first; unreadable and empty files are result 4.
void rom_identify_file(const char* path, const RomIdContext& ctx, bool long_messages, RomIdResult* result);

// "Wrong ROM", "ROM not recognized", "Archive, not a ROM", "ROM unreadable";
// "ROM accepted" for 0.
const char* rom_result_label(int code);

// The archive format named by the first bytes, or nullptr.
const char* rom_archive_kind(const uint8_t* bytes, size_t size);

// The hint shown when the title gives none.
extern const char kRomDefaultHint[];
