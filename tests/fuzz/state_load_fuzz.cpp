// Feeds arbitrary bytes to the save-state loader. The low two bits of the
// first byte pick the door:
//   0  the rest is a whole state file (envelope, CRC-32, identity, payload);
//   1  the rest is a payload, wrapped in a valid envelope first;
//   2  the rest edits a real state of the running ROM (taken at start-up):
//      byte 1 picks the state, then operations - 0 overwrite (24-bit offset,
//      length, bytes), 1 cut at a 24-bit offset, 2 insert (offset, length,
//      bytes), 3 set the version byte - and the result is loaded as a payload.
//      Small inputs so reach deep into full-size states, which keeps the
//      fuzzer fast while every block's checks get damaged fields.
// With TALVOR_FUZZ_RUN_FRAMES set, an accepted state whose input has the top
// three bits of the first byte set is followed by one frame, run and drawn,
// so values a state brings in are used too (slow: a separate campaign).
//
// The console runs the ROM named by TALVOR_FUZZ_ROM (the seeds should come
// from slot files of that ROM), or a built-in blank LoROM image with 2 KiB
// of battery RAM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "persist/save_state.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

namespace {

std::vector<uint8_t> g_templates[2];
bool g_run_frames = false;

bool load_wrapped(const uint8_t* payload, size_t n) {
  const char* id = state_file_identity();
  std::vector<uint8_t> file(48 + n + 4, 0);
  memcpy(file.data(), "RSGUARD\x01", 8);
  state_put64(file.data() + 8, n);
  memcpy(file.data() + 16, id, strlen(id));
  if (n) memcpy(file.data() + 48, payload, n);
  state_put32(file.data() + 48 + n, uint32_t(crc32(0, file.data(), uInt(48 + n))));
  return load_state_from_bytes(file.data(), file.size());
}

uint32_t take24(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 3 && p < end; i++) v |= uint32_t(*p++) << (8 * i);
  return v;
}

bool load_edited(const uint8_t* p, const uint8_t* end) {
  if (p >= end) return false;
  std::vector<uint8_t> state = g_templates[*p++ & 1];
  while (p < end && !state.empty()) {
    uint8_t op = *p++ & 3;
    if (op == 3) {
      if (p < end) state[4] = *p++;
      continue;
    }
    size_t at = take24(p, end) % state.size();
    if (op == 1) {
      state.resize(at);
      continue;
    }
    size_t n = p < end ? *p++ : 0;
    if (n > size_t(end - p)) n = size_t(end - p);
    if (op == 0) {
      if (n > state.size() - at) n = state.size() - at;
      memcpy(state.data() + at, p, n);
    } else {
      state.insert(state.begin() + long(at), p, p + n);
    }
    p += n;
  }
  // The envelope around it is door 1's business; going straight to the
  // payload halves the bytes each run moves.
  return apply_payload(state.data(), state.size(), false);
}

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
  g_run_frames = getenv("TALVOR_FUZZ_RUN_FRAMES") != nullptr;
  if (!runtime_fresh_console(rom.data(), rom.size(), &kHooks)) abort();
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(g_pixels), 256 * 4, kPpuOptNewRenderer);
  frame_step(0);
  for (std::vector<uint8_t>& t : g_templates) {
    for (int i = 0; i < 40; i++) frame_step(uint32_t(i * 53) & 0xFFF);
    t.resize(serialize_state(nullptr, 0));
    if (t.empty() || serialize_state(t.data(), t.size()) != t.size()) abort();
  }
  // Seed making: TALVOR_FUZZ_WRITE_SEEDS=<prefix> runs the ROM for
  // TALVOR_FUZZ_SEED_FRAMES frames and writes the state as both doors take
  // it (<prefix>-file: a whole slot file, <prefix>-payload: the payload).
  if (const char* prefix = getenv("TALVOR_FUZZ_WRITE_SEEDS")) {
    const char* frames = getenv("TALVOR_FUZZ_SEED_FRAMES");
    for (int i = frames ? atoi(frames) : 60; i > 0; i--) frame_step(uint32_t(i * 37) & 0xFFF);
    std::string file = std::string(prefix) + "-file", payload = std::string(prefix) + "-payload";
    if (!save_state_to_file("/tmp/talvor-fuzz-seed.sav")) abort();
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen("/tmp/talvor-fuzz-seed.sav", "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      fclose(f);
    }
    FILE* a = fopen(file.c_str(), "wb");
    FILE* b = fopen(payload.c_str(), "wb");
    if (!a || !b) abort();
    fputc(0, a);
    fwrite(bytes.data(), 1, bytes.size(), a);
    fputc(1, b);
    fwrite(bytes.data() + 48, 1, bytes.size() - 52, b);
    fclose(a);
    fclose(b);
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool ok;
  switch (data[0] & 3) {
    case 0:
      ok = load_state_from_bytes(data + 1, size - 1);
      break;
    case 1:
      ok = load_wrapped(data + 1, size - 1);
      break;
    default:
      ok = load_edited(data + 1, data + size);
      break;
  }
  if (ok && g_run_frames && (data[0] & 0xE0) == 0xE0) {
    frame_step(0);
    draw_frame();
  }
  return 0;
}
