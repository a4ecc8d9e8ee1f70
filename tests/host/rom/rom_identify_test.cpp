/*
 * Tests identifying a ROM image against a wanted SHA-256 and a table of known dumps, giving a
 * result code and a long or short message, first on byte strings made in memory and then on files
 * on disk. Helpers build patterned images, their digests and a one-entry ZIP; identify wraps
 * rom_identify_bytes, and the RomFiles fixture wraps rom_identify_file with the display name
 * "Talvor" and no hint. The expected messages are put together from the same pieces the program
 * prints, so the exact wording is pinned down. Several cases show that a context with no wanted
 * digest accepts any readable, non-empty input.
 */
#include "host/rom/rom_identify.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/rom/digest.h"
#include "tests/host/host_test_util.h"

namespace {

using hosttest::write_file;

// Expected digests of two shared test ROMs: the first three belong to the file read in
// DigestsOfAKnownRom, and the last one serves as the wanted dump in the test that walks every
// shared ROM.
const char kHelloSha256[] = "63ed338621788ad4ab856bb782e16044193882b7840370b500c8359a41fb87ef";
const char kHelloSha1[] = "252f8783cffb3d7954c7cde84bb653bfe4bfae7f";
const char kHelloCrc32[] = "B2A4E0E5";
const char kAdcSha256[] = "d6c4f5a284ce7842b8a3944b2bc51c8cde2f5932305f9b561334f4b7f49b5b4c";

std::string sha256_of(const std::string& bytes) {
  uint8_t d[32];
  char hex[65];
  digest_sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d);
  digest_hex(d, 32, hex);
  return hex;
}

std::string crc32_of(const std::string& bytes) {
  char text[9];
  digest_crc32_text(digest_crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), text);
  return text;
}

// Each byte is (i * 13 + seed) & 0xFF, so seed 1 starts 1, 14, 27; different seeds give different
// images of the same size, which means different digests.
std::string pattern(size_t size, uint8_t seed) {
  std::string s(size, 0);
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return s;
}

// A one-entry ZIP archive with the file stored uncompressed.
[[maybe_unused]] std::string zip_of(const std::string& name, const std::string& data) {
  // Writes a local file header, one central-directory entry and the end record, all little-endian;
  // method 0 stores the data as it is, so the compressed and uncompressed sizes are both
  // data.size(). The only caller is compiled out on Windows, which is why the function is marked
  // maybe_unused.
  auto le16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
  auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xFFFF), le16(s, v >> 16); };
  // The CRC-32 comes from zlib, started from 0 over the stored bytes.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  std::string z = "PK\x03\x04";
  le16(z, 10), le16(z, 0), le16(z, 0), le16(z, 0), le16(z, 0);
  le32(z, crc), le32(z, data.size()), le32(z, data.size());
  le16(z, name.size()), le16(z, 0);
  z += name + data;
  // central is the offset of the central directory, written into the end record later.
  uint32_t central = z.size();
  z += "PK\x01\x02";
  le16(z, 20), le16(z, 10), le16(z, 0), le16(z, 0), le16(z, 0), le16(z, 0);
  le32(z, crc), le32(z, data.size()), le32(z, data.size());
  le16(z, name.size()), le16(z, 0), le16(z, 0), le16(z, 0), le16(z, 0);
  // External attributes 0 and a local-header offset of 0, since the single local header starts the
  // archive.
  le32(z, 0), le32(z, 0);
  z += name;
  uint32_t central_size = z.size() - central;
  z += "PK\x05\x06";
  // Disk numbers 0, then one entry on this disk and one in total.
  le16(z, 0), le16(z, 0), le16(z, 1), le16(z, 1);
  le32(z, central_size), le32(z, central);
  le16(z, 0);
  return z;
}

// The result is filled in by rom_identify_bytes; long_messages picks the sentence form over the
// short phrase.
RomIdResult identify(const std::string& bytes, const RomIdContext& ctx, bool long_messages) {
  RomIdResult r;
  rom_identify_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ctx, long_messages, &r);
  return r;
}

// Its three %s take the file's SHA-256, the display name (or "This game") and the text of the
// wanted dump.
const char kNotMatch[] =
    "This file does not match any known dump (its SHA-256 is %s). It may be another revision or region, a hack, "
    "a translation or a bad dump. %s needs %s.";

std::string format(const char* fmt, const std::string& a, const std::string& b, const std::string& c) {
  char buf[2048];
  snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str(), c.c_str());
  return buf;
}

// Every result code and both message forms on images made here.
TEST(RomIdentify, MessagesOfEveryResult) {
  // Four images of the same size that differ only by seed: the wanted one, a labelled known dump,
  // a dump known by CRC-32 alone, and one found in no row.
  const std::string right = pattern(0x8000, 1), japan = pattern(0x8000, 2), beta = pattern(0x8000, 3),
                    unknown = pattern(0x8000, 4);
  const std::string expected = sha256_of(right);
  const std::string japan_sha = sha256_of(japan);
  const std::string beta_crc = crc32_of(beta);
  // A row lists label, SHA-256, SHA-1, CRC-32 and an optional note; an empty string counts as a
  // digest that is not given.
  const RomVariant rows[] = {
      {"Game (Japan)", japan_sha.c_str(), "", "", "The Japanese release has other text."},
      {"", "", "", beta_crc.c_str(), nullptr},  // known only by CRC-32, no label
      {"Game (USA)", expected.c_str(), "", "", nullptr},
  };
  // The wanted dump is named by the row whose SHA-256 is the expected one: its label followed by
  // "(SHA-256 ...)".
  const std::string wanted = "Game (USA) (SHA-256 " + expected + ")";
  const std::string hint = kRomDefaultHint;
  // Fields in order: wanted SHA-256, rows, row count, display name, hint.
  RomIdContext ctx{expected.c_str(), rows, 3, "Talvor", kRomDefaultHint};
  RomIdContext no_name = ctx;
  // With both emptied, the name falls back to "This game" and the hint is dropped together with
  // the space before it.
  no_name.display_name = "";
  no_name.hint = "";
  // A count of 2 hides the USA row, so the request falls back to "the original ROM (SHA-256 ...)".
  RomIdContext no_wanted_row{expected.c_str(), rows, 2, "Talvor", ""};
  // A null wanted digest turns the check off: every readable input is accepted.
  RomIdContext no_identity{nullptr, rows, 3, "Talvor", kRomDefaultHint};

  struct Case {
    const char* name;
    const std::string* bytes;
    const RomIdContext* ctx;
    int code;
    int variant;
    std::string long_text;
    std::string short_text;
  };
  // The right dump is accepted with variant 2 and an empty message; a known other dump gives
  // kRomWrong with its note between the request and the hint; variant -1 means no row matched.
  // Without an identity a matching row is still reported, as variant 0 in the last case.
  const Case cases[] = {
      {"the right dump", &right, &ctx, kRomAccepted, 2, "", ""},
      {"another known dump", &japan, &ctx, kRomWrong, 0,
       "This is Game (Japan). Talvor needs " + wanted + ". The Japanese release has other text. " + hint,
       "Wrong ROM: this is Game (Japan). Select " + wanted + "."},
      {"known by CRC-32 alone, no label", &beta, &ctx, kRomWrong, 1,
       "This is a different ROM. Talvor needs " + wanted + ". " + hint,
       "Wrong ROM: this is a different ROM. Select " + wanted + "."},
      {"unknown", &unknown, &ctx, kRomNotRecognised, -1,
       format(kNotMatch, sha256_of(unknown), "Talvor", wanted) + " " + hint, "Not a known dump. Select " + wanted + "."},
      {"unknown, no name, no hint", &unknown, &no_name, kRomNotRecognised, -1,
       format(kNotMatch, sha256_of(unknown), "This game", wanted), "Not a known dump. Select " + wanted + "."},
      {"the wanted dump has no row", &unknown, &no_wanted_row, kRomNotRecognised, -1,
       format(kNotMatch, sha256_of(unknown), "Talvor", "the original ROM (SHA-256 " + expected + ")"),
       "Not a known dump. Select the original ROM (SHA-256 " + expected + ")."},
      {"no identity accepts anything", &unknown, &no_identity, kRomAccepted, -1, "", ""},
      {"no identity, known other dump", &japan, &no_identity, kRomAccepted, 0, "", ""},
  };
  for (const Case& c : cases) {
    RomIdResult r = identify(*c.bytes, *c.ctx, true);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.variant_index, c.variant) << c.name;
    EXPECT_EQ(std::string(r.message), c.long_text) << c.name;
    // The SHA-256 text is filled in for every result, accepted ones included.
    EXPECT_EQ(std::string(r.sha256), sha256_of(*c.bytes)) << c.name;
    r = identify(*c.bytes, *c.ctx, false);
    EXPECT_EQ(std::string(r.message), c.short_text) << c.name;
  }
}

// The header stores checksum 0xEDCB with complement 0x1234, a pair adding up to 0xFFFF, plus map
// mode 0x20, region 1 and a reset vector high byte of 0x80, so it is read as a header; the stored
// checksum is not the image's sum, so it is named as patched. The long form puts the header
// sentence first, while the short one puts the header in parentheses.
TEST(RomIdentify, UnknownFileWithAHeaderNamesIt) {
  std::string img(0x8000, 0);
  memcpy(&img[0x7FC0], "SOME HACK            ", 21);
  img[0x7FC0 + 21] = 0x20;
  img[0x7FC0 + 25] = 1;
  img[0x7FC0 + 28] = 0x34, img[0x7FC0 + 29] = 0x12;  // complement of 0xEDCB
  img[0x7FC0 + 30] = 0xCB, img[0x7FC0 + 31] = 0xED;
  img[0x7FC0 + 61] = 0x80;
  const std::string expected(64, 'a');
  RomIdContext ctx{expected.c_str(), nullptr, 0, "Talvor", ""};
  RomIdResult r = identify(img, ctx, true);
  EXPECT_EQ(r.code, kRomNotRecognised);
  const std::string wanted = "the original ROM (SHA-256 " + expected + ")";
  EXPECT_EQ(std::string(r.message),
            "Its header reads \"SOME HACK\" v1.0 (North America), but its checksum no longer matches, so it has "
            "been patched or is a bad dump. " +
                format(kNotMatch, sha256_of(img), "Talvor", wanted));
  r = identify(img, ctx, false);
  EXPECT_EQ(std::string(r.message),
            "Not a known dump (header \"SOME HACK\" v1.0, North America, checksum mismatch). Select " + wanted + ".");
}

// A row matches only when it gives at least one digest and every digest it gives equals the
// file's; both "" and nullptr count as not given, and hex is compared without regard to case. The
// wanted digest is 64 'e' characters, so a match always means kRomWrong with variant 0.
TEST(RomIdentify, KnownDumpRulesEveryGivenDigestMustAgree) {
  const std::string img = pattern(4096, 9);
  const std::string sha = sha256_of(img), crc = crc32_of(img);
  uint8_t d1[20];
  char sha1[41];
  digest_sha1(reinterpret_cast<const uint8_t*>(img.data()), img.size(), d1);
  digest_hex(d1, 20, sha1);
  std::string upper = sha;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  const std::string expected(64, 'e');
  struct Case {
    const char* name;
    RomVariant row;
    bool matches;
  };
  const Case cases[] = {
      {"no digests never match", {"A", "", "", "", nullptr}, false},
      {"all three agree", {"A", sha.c_str(), sha1, crc.c_str(), nullptr}, true},
      {"upper-case digest", {"A", upper.c_str(), nullptr, nullptr, nullptr}, true},
      {"sha-1 only", {"A", nullptr, sha1, nullptr, nullptr}, true},
      {"right sha-256, wrong crc", {"A", sha.c_str(), "", "00000000", nullptr}, false},
      {"right crc, wrong sha-1", {"A", "", "0000000000000000000000000000000000000000", crc.c_str(), nullptr}, false},
  };
  for (const Case& c : cases) {
    RomIdContext ctx{expected.c_str(), &c.row, 1, "T", ""};
    RomIdResult r = identify(img, ctx, true);
    EXPECT_EQ(r.code, c.matches ? kRomWrong : kRomNotRecognised) << c.name;
    EXPECT_EQ(r.variant_index, c.matches ? 0 : -1) << c.name;
  }
  // Of two matching rows the first is kept, unless a later one is the wanted dump.
  const RomVariant two[] = {{"First", nullptr, nullptr, crc.c_str(), nullptr},
                            {"Second", sha.c_str(), nullptr, nullptr, nullptr}};
  RomIdContext other{expected.c_str(), two, 2, "T", ""};
  // First matches by CRC-32 alone and is kept over Second.
  EXPECT_EQ(identify(img, other, true).variant_index, 0);
  // Once Second's SHA-256 is the wanted one, the later row wins and the file is accepted.
  RomIdContext wanted{sha.c_str(), two, 2, "T", ""};
  RomIdResult r = identify(img, wanted, true);
  EXPECT_EQ(r.variant_index, 1);
  EXPECT_EQ(r.code, kRomAccepted);
}

// A kind is named only when its whole signature is present; one byte short gives none, and the
// central-directory signature that zip_of also writes is not taken as a ZIP start.
TEST(RomIdentify, ArchiveKindsByTheirFirstBytes) {
  struct Case {
    std::string bytes;
    const char* kind;
  };
  const Case cases[] = {
      {std::string("PK\x03\x04", 4), "ZIP"},
      {std::string("PK\x05\x06", 4), "ZIP"},
      {std::string("PK\x07\x08rest", 8), "ZIP"},
      {std::string("PK\x03", 3), nullptr},  // too short
      {std::string("PK\x01\x02", 4), nullptr},
      {std::string("\x37\x7A\xBC\xAF\x27\x1C", 6), "7-Zip"},
      {std::string("\x37\x7A\xBC\xAF\x27", 5), nullptr},
      {std::string("Rar!\x1A\x07\x00", 7), "RAR"},
      {std::string("Rar!\x1A", 5), nullptr},
      {std::string("\x1F\x8B", 2), "gzip"},
      {std::string("\x1F", 1), nullptr},
  };
  for (const Case& c : cases) {
    const char* kind = rom_archive_kind(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_STREQ(kind ? kind : "none", c.kind ? c.kind : "none") << c.bytes.size();
  }
}

// Each failing result code has a fixed caption.
TEST(RomIdentify, ResultLabels) {
  EXPECT_STREQ(rom_result_label(kRomWrong), "Wrong ROM");
  EXPECT_STREQ(rom_result_label(kRomNotRecognised), "ROM not recognized");
  EXPECT_STREQ(rom_result_label(kRomArchive), "Archive, not a ROM");
  EXPECT_STREQ(rom_result_label(kRomUnreadable), "ROM unreadable");
}

// Identification of files on disk, from the shared test ROMs.
class RomFiles : public testing::Test {
 protected:
  void SetUp() override { TALVOR_REQUIRE_SHARED_DATA(); }
  // rows defaults to none with count 0, so any file other than the wanted one is only not
  // recognised.
  RomIdResult file(const std::string& path, const char* expected, bool long_messages = true,
                   const RomVariant* rows = nullptr, int count = 0) {
    RomIdContext ctx{expected, rows, count, "Talvor", ""};
    RomIdResult r;
    rom_identify_file(path.c_str(), ctx, long_messages, &r);
    return r;
  }
};

// Every .sfc under the shared roms folder is accepted with an empty message when there is no
// wanted digest; with the ADC digest wanted, each other file is not recognised, and a row naming
// its own SHA-256 turns that into kRomWrong. The final count makes sure the loop did not pass
// while seeing almost no files.
TEST_F(RomFiles, EveryVisibleRomIsAcceptedWithoutAnIdentityAndRefusedWithAnother) {
  int seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testsupport::shared_path("roms"))) {
    if (e.path().extension() != ".sfc") continue;
    seen++;
    const std::string path = e.path().string();
    RomIdResult r = file(path, nullptr);
    EXPECT_EQ(r.code, kRomAccepted) << path;
    EXPECT_EQ(std::string(r.sha256), sha256_of(hosttest::read_file(path))) << path;
    EXPECT_STREQ(r.message, "");

    const bool is_adc = std::string(r.sha256) == kAdcSha256;
    r = file(path, kAdcSha256);
    EXPECT_EQ(r.code, is_adc ? kRomAccepted : kRomNotRecognised) << path;
    if (!is_adc) {
      // The shared ROMs carry no real header checksum, so no header is named.
      EXPECT_EQ(std::string(r.message),
                format(kNotMatch, r.sha256, "Talvor", std::string("the original ROM (SHA-256 ") + kAdcSha256 + ")"))
          << path;
      // The row's digest points into r.sha256, which stays unchanged during the call that uses it.
      RomVariant row{"Some Other Dump", r.sha256, nullptr, nullptr, nullptr};
      RomIdResult wrong = file(path, kAdcSha256, false, &row, 1);
      EXPECT_EQ(wrong.code, kRomWrong) << path;
      EXPECT_EQ(std::string(wrong.message), std::string("Wrong ROM: this is Some Other Dump. Select the original ROM "
                                                        "(SHA-256 ") + kAdcSha256 + ").");
    }
  }
  EXPECT_GE(seen, 50);
}

TEST_F(RomFiles, DigestsOfAKnownRom) {
  RomIdResult r = file(testsupport::shared_path("roms/Misc/HelloWorld.sfc"), kHelloSha256);
  EXPECT_EQ(r.code, kRomAccepted);
  EXPECT_STREQ(r.sha256, kHelloSha256);
  EXPECT_STREQ(r.sha1, kHelloSha1);
  EXPECT_STREQ(r.crc32, kHelloCrc32);
}

#ifndef _WIN32  // a named pipe among the files
// A 512-byte lead-in before the ROM is removed, so headered.smc still matches, and the extension
// is ignored, so renamed.bin is accepted; a ZIP is named as an archive; a folder and a named pipe
// with a ROM extension come back unreadable, just like a missing file.
TEST_F(RomFiles, CopiesArchivesAndBrokenFiles) {
  hosttest::ScratchDir dir("romfiles");
  const std::string rom = hosttest::read_file(testsupport::shared_path("roms/Misc/HelloWorld.sfc"));
  write_file("headered.smc", std::string(512, '\0') + rom);
  write_file("renamed.bin", rom);
  write_file("garbage.sfc", pattern(1023, 5));
  write_file("game.zip", zip_of("HelloWorld.sfc", rom));
  write_file("empty.sfc", "");
  write_file("header-only.smc", std::string(512, 'h'));
  // Neither the folder nor the pipe holds ROM data, although both carry the .sfc name.
  mkdir("folder.sfc", 0755);
  ASSERT_EQ(mkfifo("pipe.sfc", 0644), 0);

  const std::string zip_long =
      "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.";
  const std::string wanted = std::string("the original ROM (SHA-256 ") + kHelloSha256 + ")";
  struct Case {
    const char* path;
    int code;
    std::string long_text;
    std::string short_text;
  };
  const Case cases[] = {
      {"headered.smc", kRomAccepted, "", ""},
      {"renamed.bin", kRomAccepted, "", ""},
      {"garbage.sfc", kRomNotRecognised, format(kNotMatch, sha256_of(pattern(1023, 5)), "Talvor", wanted),
       "Not a known dump. Select " + wanted + "."},
      {"game.zip", kRomArchive, zip_long, "This is a ZIP archive: extract the ROM from it first."},
      {"empty.sfc", kRomUnreadable, "This file is empty.", "Cannot read this file (it is empty)."},
      // 512 bytes are a copier header and nothing else: an empty image.
      {"header-only.smc", kRomNotRecognised, format(kNotMatch, sha256_of(""), "Talvor", wanted),
       "Not a known dump. Select " + wanted + "."},
      {"folder.sfc", kRomUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
      {"pipe.sfc", kRomUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
      {"missing.sfc", kRomUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
  };
  for (const Case& c : cases) {
    RomIdResult r = file(c.path, kHelloSha256);
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(std::string(r.message), c.long_text) << c.path;
    r = file(c.path, kHelloSha256, false);
    EXPECT_EQ(std::string(r.message), c.short_text) << c.path;
  }
  // Without an identity anything non-empty passes, even the 512-byte file.
  EXPECT_EQ(file("garbage.sfc", nullptr).code, kRomAccepted);
  EXPECT_EQ(file("header-only.smc", nullptr).code, kRomAccepted);
  EXPECT_EQ(file("empty.sfc", nullptr).code, kRomUnreadable);
}
#endif

TEST_F(RomFiles, FileFarLargerThanAnyCartridgeIsNotRead) {
  hosttest::ScratchDir dir("romhuge");
  int fd = open("huge.sfc", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // One byte over kRomFileMax is refused by its size before any reading, so no SHA-256 is filled
  // in.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kRomFileMax) + 1), 0);  // sparse: costs no disk
  close(fd);
  RomIdResult r = file("huge.sfc", kHelloSha256);
  EXPECT_EQ(r.code, kRomNotRecognised);
  EXPECT_STREQ(r.message, "This file is too large to be a SNES ROM.");
  EXPECT_STREQ(r.sha256, "");
}

}  // namespace
