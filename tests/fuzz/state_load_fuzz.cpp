// Feeds arbitrary bytes to the save-state loader. The first byte picks the
// door: 0 hands the rest over as a whole state file (envelope, CRC-32,
// identity, then the payload); 1 wraps the rest in a valid envelope first,
// so the payload parser itself gets the bytes. After a state is accepted
// one frame runs and is drawn, so values a state brings in are used too.
//
// The console runs the ROM named by TALVOR_FUZZ_ROM (the seeds should come
// from slot files of that ROM), or a built-in blank LoROM image with 2 KiB
// of battery RAM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "persist/save_state.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

namespace {

const TitleHooks kHooks = {.short_name = "fuzz", .run_frame = run_frame, .draw_frame = draw_frame};
uint32_t g_pixels[256 * 224];

std::vector<uint8_t> blank_rom() {
  std::vector<uint8_t> rom(0x8000, 0xEA);  // NOP sled
  uint8_t* h = rom.data() + 0x7FC0;
  memcpy(h, "STATE FUZZ           ", 21);
  h[0x15] = 0x20;  // LoROM
  h[0x16] = 0x02;  // ROM + RAM + battery
  h[0x17] = 0x08;  // 256 KiB
  h[0x18] = 0x01;  // 2 KiB SRAM
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  rom[0x0000] = 0x80;  // BRA -2 at $8000
  rom[0x0001] = 0xFE;
  return rom;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  std::vector<uint8_t> rom;
  if (const char* path = getenv("TALVOR_FUZZ_ROM")) {
    if (FILE* f = fopen(path, "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) rom.push_back(uint8_t(c));
      fclose(f);
    }
  }
  if (rom.empty()) rom = blank_rom();
  g_title_hooks = &kHooks;
  if (!snes_create(rom.data(), rom.size())) abort();
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  recomp_stack_clear();
  runtime_install_console_hooks();
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(g_pixels), 256 * 4, kPpuOptNewRenderer);
  frame_step(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool ok;
  if (data[0] & 1) {
    const char* id = state_file_identity();
    size_t n = size - 1;
    std::vector<uint8_t> file(48 + n + 4, 0);
    memcpy(file.data(), "RSGUARD\x01", 8);
    state_put64(file.data() + 8, n);
    memcpy(file.data() + 16, id, strlen(id));
    if (n) memcpy(file.data() + 48, data + 1, n);
    state_put32(file.data() + 48 + n, uint32_t(crc32(0, file.data(), uInt(48 + n))));
    ok = load_state_from_bytes(file.data(), file.size());
  } else {
    ok = load_state_from_bytes(data + 1, size - 1);
  }
  if (ok) {
    frame_step(0);
    draw_frame();
  }
  return 0;
}
