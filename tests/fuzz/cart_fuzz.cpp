// Feeds arbitrary images to the cartridge loader, then reads across the map.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <algorithm>
#include <cstring>

#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/snes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader prints a line per image; keep the fuzzer's output readable.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

// Small inputs are spread over an image of a size they choose, with their bytes
// laid over every header candidate, so the header decoder sees them; large
// inputs are loaded as they are.
static std::vector<uint8_t> build_image(const uint8_t* data, size_t size) {
  if (size >= 0x8000 || size < 2) return std::vector<uint8_t>(data, data + size);
  static const size_t sizes[8] = {0x7FFF, 0x8000, 0x8200, 0xC000, 0x10000, 0x10200, 0x18000, 0x20200};
  std::vector<uint8_t> image(sizes[data[0] & 7]);
  for (size_t i = 0; i < image.size(); i += size - 1)
    memcpy(image.data() + i, data + 1, std::min(size - 1, image.size() - i));
  for (uint32_t pos : kHeaderCandidates) {
    for (size_t i = 0; i + 1 < size && pos - 16 + i < image.size(); i++) image[pos - 16 + i] = data[1 + i];
  }
  return image;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
  std::vector<uint8_t> image = build_image(raw, raw_size);
  const uint8_t* data = image.data();
  size_t size = image.size();
  if (!snes_create(data, size)) return 0;
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size && i < 64; i++) seed = (seed ^ data[i]) * 16777619u;
  for (int i = 0; i < 256; i++) {
    seed = seed * 1103515245u + 12345u;
    uint8_t bank = uint8_t(seed >> 24);
    uint16_t offset = uint16_t(seed >> 8);
    snes_read(&g_snes, (uint32_t(bank) << 16) | offset);
    cpu_read8(&g_cpu, bank, offset);
    cpu_read16(&g_cpu, bank, offset);
    if (bank >= 0x40) {
      snes_write(&g_snes, (uint32_t(bank) << 16) | offset, uint8_t(seed));
      cpu_write8(&g_cpu, bank, offset, uint8_t(seed));
    }
  }
  cart_reset_vector(&g_cart);
  return 0;
}
