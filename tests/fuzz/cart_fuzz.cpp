// Feeds arbitrary images to the cartridge loader, then reads across the map.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "snes/cart.h"
#include "snes/cpu_bus.h"
#include "snes/snes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader prints a line per image; keep the fuzzer's output readable.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
