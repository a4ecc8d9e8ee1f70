// Finishes the assembled demo ROM: writes the header checksum and its
// complement, places the image under its conventional name, and writes the
// header of digests the title's descriptor is built with.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The 32-byte internal header of a LoROM image sits at the end of its first 32 KiB bank.
constexpr size_t kHeader = 0x7FC0;  // LoROM internal header
// The complement and the checksum are 16-bit little-endian words at 0x7FDC and 0x7FDE.
constexpr size_t kComplement = kHeader + 28;
constexpr size_t kChecksum = kHeader + 30;

bool read_all(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: demo_romfix <assembled.sfc> <out.sfc> <digest header>\n");
    return 2;
  }
  std::vector<uint8_t> rom;
  // The size must be at least one bank, so the header offsets are in range, and a power of two:
  // 0x80000 & 0x7FFFF is 0, but 0x90000 & 0x8FFFF is not.
  if (!read_all(argv[1], &rom) || rom.size() < 0x8000 || (rom.size() & (rom.size() - 1))) {
    fprintf(stderr, "demo_romfix: %s is not a power-of-two LoROM image\n", argv[1]);
    return 1;
  }
  // Presetting FFFF and 0000 makes these four bytes add 0x1FE whatever the assembler left there; a
  // word and its complement also add 0x1FE, so a recount of the finished image gives the same sum.
  rom[kComplement] = 0xFF, rom[kComplement + 1] = 0xFF;
  rom[kChecksum] = 0, rom[kChecksum + 1] = 0;
  uint16_t sum = 0;
  // The sum wraps modulo 0x10000.
  for (uint8_t b : rom) sum = uint16_t(sum + b);
  uint16_t complement = uint16_t(~sum);
  rom[kComplement] = uint8_t(complement), rom[kComplement + 1] = uint8_t(complement >> 8);
  rom[kChecksum] = uint8_t(sum), rom[kChecksum + 1] = uint8_t(sum >> 8);

  FILE* out = fopen(argv[2], "wb");
  if (!out || fwrite(rom.data(), 1, rom.size(), out) != rom.size() || fclose(out) != 0) {
    fprintf(stderr, "demo_romfix: cannot write %s\n", argv[2]);
    return 1;
  }
  // The digests are taken from the image after the checksum went in, so they match the file just
  // written.
  unsigned char digest[32];
  unsigned int digest_len = 0;
  EVP_Digest(rom.data(), rom.size(), digest, &digest_len, EVP_sha256(), nullptr);
  char sha[65];
  for (int i = 0; i < 32; i++) snprintf(sha + i * 2, 3, "%02x", digest[i]);
  uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), rom.data(), uInt(rom.size())));

  FILE* h = fopen(argv[3], "w");
  if (!h) {
    fprintf(stderr, "demo_romfix: cannot write %s\n", argv[3]);
    return 1;
  }
  fprintf(h,
          "#pragma once\n// Digests of the demo ROM as this build assembled it (written by demo_romfix).\n"
          "#include <cstdint>\n\n"
          "constexpr char kDemoRomSha256[] = \"%s\";\n"
          "constexpr char kDemoRomCrc32[] = \"%08X\";\n"
          "constexpr uint32_t kDemoRomSize = %zu;\n"
          "constexpr uint16_t kDemoRomChecksum = 0x%04X;\n",
          sha, crc, rom.size(), sum);
  fclose(h);
  printf("demo_romfix: %s %zu bytes, checksum %04X, CRC-32 %08X\n", argv[2], rom.size(), sum, crc);
  return 0;
}
