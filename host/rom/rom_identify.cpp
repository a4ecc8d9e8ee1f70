/*
 * Decides whether a ROM file is the dump a game expects. rom_identify_file reads the file and
 * hands the bytes to rom_identify_bytes, which drops a 512-byte header, hashes the rest three
 * ways, looks for a matching row in ctx.variants and sets a result code with a long or short
 * message. Messages start with snprintf and grow through append, which cuts at the message size.
 * Each call zeroes the result, and variant_index stays -1 when no row matched.
 */
#include "host/rom/rom_identify.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/rom/digest.h"
#include "host/rom/rom_header.h"
#include "platform/files.h"

const char kRomDefaultHint[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not "
    "change which dump it is.";

namespace {

bool has_text(const char* s) { return s && *s; }

// Every digest the row gives must agree, and it must give at least one.
bool variant_matches(const RomVariant& v, const RomIdResult& r) {
  // A row with no digest never matches; each digest given is compared without regard to case.
  bool any = false;
  if (has_text(v.sha256)) {
    if (!digest_text_equal(v.sha256, r.sha256)) return false;
    any = true;
  }
  if (has_text(v.sha1)) {
    if (!digest_text_equal(v.sha1, r.sha1)) return false;
    any = true;
  }
  if (has_text(v.crc32)) {
    if (!digest_text_equal(v.crc32, r.crc32)) return false;
    any = true;
  }
  return any;
}

void unreadable(RomIdResult* r, bool long_messages, bool empty) {
  r->code = kRomUnreadable;
  if (empty)
    snprintf(r->message, sizeof r->message, "%s",
             long_messages ? "This file is empty." : "Cannot read this file (it is empty).");
  else
    snprintf(r->message, sizeof r->message, "%s",
             long_messages ? "This file could not be read. It may have been moved or deleted."
                           : "Cannot read this file.");
}

// Appends printf-style text, cut at the message limit.
__attribute__((format(printf, 2, 3))) void append(RomIdResult* r, const char* fmt, ...) {
  size_t used = strlen(r->message);
  // A full message is left alone; otherwise vsnprintf cuts the text to the space left.
  if (used >= sizeof r->message - 1) return;
  va_list args;
  va_start(args, fmt);
  vsnprintf(r->message + used, sizeof r->message - used, fmt, args);
  va_end(args);
}

}  // namespace

const char* rom_result_label(int code) {
  switch (code) {
    case kRomAccepted: return "ROM accepted";
    case kRomWrong: return "Wrong ROM";
    case kRomNotRecognised: return "ROM not recognized";
    case kRomArchive: return "Archive, not a ROM";
    // Every other code, kRomUnreadable included, gets the unreadable label.
    default: return "ROM unreadable";
  }
}

const char* rom_archive_kind(const uint8_t* b, size_t size) {
  // PK\3\4 starts a ZIP local file header, PK\5\6 an empty archive's end record and PK\7\8 a
  // spanned archive.
  if (size >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return "ZIP";
  if (size >= 6) {
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (memcmp(b, k7z, 6) == 0) return "7-Zip";
    if (memcmp(b, kRar, 6) == 0) return "RAR";
  }
  // The two-byte gzip magic number.
  if (size >= 2 && b[0] == 0x1F && b[1] == 0x8B) return "gzip";
  return nullptr;
}

void rom_identify_bytes(const uint8_t* bytes, size_t size, const RomIdContext& ctx, bool long_messages,
                        RomIdResult* r) {
  // Zeroed so the digest and message strings start empty.
  memset(r, 0, sizeof *r);
  r->variant_index = -1;
  if (size == 0) {
    unreadable(r, long_messages, true);
    return;
  }
  const uint8_t* image = bytes;
  size_t image_size = size;
  // A size that is 512 more than a multiple of 1024 carries a 512-byte header: 0x80200 bytes leave
  // a 0x80000-byte image. Digests and header reading use only the image.
  if (size % 1024 == 512) {
    image += 512;
    image_size -= 512;
  }
  uint8_t sha256[32], sha1[20];
  digest_sha256(image, image_size, sha256);
  digest_sha1(image, image_size, sha1);
  digest_hex(sha256, sizeof sha256, r->sha256);
  digest_hex(sha1, sizeof sha1, r->sha1);
  digest_crc32_text(digest_crc32(image, image_size), r->crc32);

  const char* expected = has_text(ctx.expected_sha256) ? ctx.expected_sha256 : nullptr;
  for (int i = 0; i < ctx.variant_count; i++) {
    if (!variant_matches(ctx.variants[i], *r)) continue;
    // The first matching row is kept, unless a later matching row's SHA-256 is the expected one,
    // which then wins.
    if (r->variant_index < 0 || (expected && digest_text_equal(ctx.variants[i].sha256, expected)))
      r->variant_index = i;
  }
  // Without an expected digest every readable file is accepted; with one, only an exact SHA-256
  // match is, whether or not a row matched.
  if (!expected || digest_text_equal(r->sha256, expected)) {
    r->code = kRomAccepted;
    return;
  }

  const char* name = has_text(ctx.display_name) ? ctx.display_name : "This game";
  if (r->variant_index < 0) {
    // Archives are only recognised when no known dump matched, so a title
    // may still list an archive's digest as one of its dumps.
    r->archive_kind = rom_archive_kind(bytes, size);
    if (r->archive_kind) {
      r->code = kRomArchive;
      snprintf(r->message, sizeof r->message,
               long_messages ? "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc "
                               "file that was inside."
                             : "This is a %s archive: extract the ROM from it first.",
               r->archive_kind);
      return;
    }
  }

  const char* wanted_label = "the original ROM";
  // Uses the label of the first row whose SHA-256 is the expected one and that has a label;
  // otherwise "the original ROM".
  for (int i = 0; i < ctx.variant_count; i++)
    if (digest_text_equal(ctx.variants[i].sha256, expected) && has_text(ctx.variants[i].label)) {
      wanted_label = ctx.variants[i].label;
      break;
    }
  char wanted[kRomMessageMax + 1];
  snprintf(wanted, sizeof wanted, "%s (SHA-256 %s)", wanted_label, expected);

  if (r->variant_index < 0) {
    r->code = kRomNotRecognised;
    char header[256];
    // The header sentence can be cut to the 255 characters the buffer holds.
    bool described = rom_describe_header(image, image_size, long_messages, header, sizeof header);
    if (long_messages) {
      if (described) append(r, "%s ", header);
      append(r,
             "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
             "region, a hack, a translation or a bad dump. %s needs %s.",
             r->sha256, name, wanted);
    } else {
      append(r, "%s", "Not a known dump");
      if (described) append(r, " (%s)", header);
      append(r, ". Select %s.", wanted);
    }
  } else {
    // The file matched a known row that is not the expected dump.
    r->code = kRomWrong;
    const RomVariant& v = ctx.variants[r->variant_index];
    const char* label = has_text(v.label) ? v.label : "a different ROM";
    if (long_messages) {
      append(r, "This is %s. %s needs %s.", label, name, wanted);
      if (has_text(v.note)) append(r, " %s", v.note);
    } else {
      append(r, "Wrong ROM: this is %s. Select %s.", label, wanted);
    }
  }
  // The hint is added only to long messages, after everything else.
  if (long_messages && has_text(ctx.hint)) append(r, " %s", ctx.hint);
}

void rom_identify_file(const char* path, const RomIdContext& ctx, bool long_messages, RomIdResult* r) {
  std::vector<uint8_t> bytes;
  ReadStatus status = platform_read_file(path, kRomFileMax, &bytes);
  if (status != ReadStatus::ok) {
    memset(r, 0, sizeof *r);
    r->variant_index = -1;
    if (status == ReadStatus::too_large) {
      // Nothing this large is a cartridge; hashing it would only hold up the start.
      r->code = ctx.expected_sha256 && *ctx.expected_sha256 ? kRomNotRecognised : kRomAccepted;
      if (r->code == kRomNotRecognised)
        snprintf(r->message, sizeof r->message,
                 long_messages ? "This file is too large to be a SNES ROM." : "Not a ROM (too large).");
      return;
    }
    // Every other failure, a missing file among them, is reported as unreadable.
    unreadable(r, long_messages, false);
    return;
  }
  rom_identify_bytes(bytes.data(), bytes.size(), ctx, long_messages, r);
}
