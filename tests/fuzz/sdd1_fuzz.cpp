// The S-DD1 decompressor on arbitrary compressed data, through the bank
// mapping, for every output length the DMA can ask for; and the register
// and stream interface driven by the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "snes/coproc/sdd1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> rom(0x100000);
  static std::vector<uint8_t> out(kSdd1MaxOutput);
  if (size < 4) return 0;
  std::fill(rom.begin(), rom.end(), 0);
  // The stream sits at the very end of the ROM, so that reading past it
  // wraps through the mapping rather than through memory.
  size_t n = size - 3 < 0x1000 ? size - 3 : 0x1000;
  memcpy(&rom[rom.size() - n], data + 3, n);
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()));
  if (!s) return 0;
  uint32_t length = uint32_t(data[0] | data[1] << 8);
  sdd1_decompress(s, 0xC00000 | uint32_t(0x100000 - n), length, out.data());
  for (size_t i = 0; i + 1 < n && i < 64; i += 2) {
    uint8_t r = data[3 + i];
    if (r & 0x80) sdd1_write_reg(s, uint16_t(0x4800 + (r & 7)), data[4 + i]);
    else sdd1_observe_dma_reg(s, uint16_t(0x4300 + (r & 0x7F)), data[4 + i]);
    int ch = data[2] & 7;
    sdd1_arm(s, ch, 0xC00000 | uint32_t(0x100000 - n), uint16_t(length & 0x3FF));
    for (int k = 0; k < 8 && sdd1_serves(s, ch); k++) (void)sdd1_next_byte(s, ch);
    uint8_t v;
    (void)sdd1_cpu_read(s, 0xC00000 | uint32_t(0x100000 - n), &v);
  }
  sdd1_destroy(s);
  return 0;
}
