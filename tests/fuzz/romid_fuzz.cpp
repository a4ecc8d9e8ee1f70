// Arbitrary files through identification and the header description: no
// crash, no read past the image, messages always terminated and in bounds,
// results consistent with the bytes.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/rom/rom_header.h"
#include "host/rom/rom_identify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same 64-character digest serves as the expected one and as the first row's, so the first
  // context can match its own table.
  static const char kExpected[] = "0000000000000000000000000000000000000000000000000000000000000000";
  static const RomVariant kRows[] = {
      {"Known (USA)", kExpected, nullptr, nullptr, "A note."},
      {"", nullptr, nullptr, "00000000", nullptr},
      {"By SHA-1", nullptr, "da39a3ee5e6b4b0d3255bfef95601890afd80709", nullptr, nullptr},
  };
  // One context with an expected digest and a name and hint, one with no expected digest and empty
  // strings.
  const RomIdContext contexts[] = {
      {kExpected, kRows, 3, "Fuzz", kRomDefaultHint},
      {nullptr, kRows, 3, "", ""},
  };
  for (const RomIdContext& ctx : contexts) {
    for (bool long_messages : {true, false}) {
      RomIdResult r;
      rom_identify_bytes(data, size, ctx, long_messages, &r);
      // strnlen reaching the buffer size means no terminator was written inside it.
      if (strnlen(r.message, sizeof r.message) >= sizeof r.message) abort();
      if (r.code < kRomAccepted || r.code > kRomUnreadable) abort();
      // Empty input, and only empty input, must be reported unreadable.
      if ((size == 0) != (r.code == kRomUnreadable)) abort();
      // -1 stands for no matching row; anything else must index kRows.
      if (r.variant_index < -1 || r.variant_index >= ctx.variant_count) abort();
      if (r.code == kRomArchive && !r.archive_kind) abort();
      // Without an expected digest, any non-empty input must be accepted.
      if (!ctx.expected_sha256 && size && r.code != kRomAccepted) abort();
      if (size && strlen(r.sha256) != 64) abort();
    }
  }
  char text[512];
  for (bool long_form : {true, false}) {
    bool described = rom_describe_header(data, size, long_form, text, sizeof text);
    // text is not initialised beforehand, so rom_describe_header must set text[0] on every call,
    // empty exactly when it returns false.
    if (described != (text[0] != 0)) abort();
  }
  return 0;
}
