/*
 * Writes per-frame diagnostic files for frames inside an inclusive range. framedump_start rebuilds
 * g_framedump from the process switches, creates the folder and installs framedump_wram as the
 * per-frame work-RAM observer. framedump_picture and framedump_video add a BMP, VRAM, CGRAM and a
 * PPU register JSON, and they do so only while the pixels flag is set. Every file name comes from
 * frame_path, so one frame's files sort together. framedump_stop clears the on flag that in_range
 * checks, so later calls write nothing.
 */
#include "diag/framedump.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/bmp_write.h"
#include "platform/files.h"
#include "platform/le_bytes.h"
#include "platform/switches.h"
#include "runtime/runtime_hooks.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"

FramedumpSettings g_framedump = {};

namespace {

// strtoul with base 0 accepts decimal, "0x" hex and leading-zero octal, so "010" gives 8. A null
// or empty text gives the fallback.
uint32_t unsigned_switch(const char* text, uint32_t fallback) {
  return text && *text ? uint32_t(strtoul(text, nullptr, 0)) : fallback;
}

// Both ends are inclusive. With the default start 0 and end 0xFFFFFFFF, every frame is in range
// while the dump is on.
bool in_range(uint32_t frame) { return g_framedump.on && frame >= g_framedump.start && frame <= g_framedump.end; }

// Folder + "/frame_%06u" + suffix.
void frame_path(char* out, size_t cap, uint32_t frame, const char* suffix) {
  // For example, folder "d", frame 42 and suffix ".json" give "d/frame_000042.json". Frames of
  // seven or more digits simply print wider.
  snprintf(out, cap, "%s/frame_%06u%s", g_framedump.folder, frame, suffix);
}

void write_whole(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  // A file that cannot be opened is skipped without any report.
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace

void framedump_start(const char* folder) {
  FramedumpSettings& s = g_framedump;
  // Resetting first means that nothing from an earlier start carries over, including the on flag.
  s = FramedumpSettings{};
  snprintf(s.folder, sizeof s.folder, "%s", folder ? folder : "");
  const Switches& env = process_switches();
  // Pixel output is enabled only when the switch is exactly "1".
  s.pixels = env.framedump_pixels && strcmp(env.framedump_pixels, "1") == 0;
  s.start = unsigned_switch(env.framedump_start, 0);
  s.end = unsigned_switch(env.framedump_end, 0xFFFFFFFFu);
  platform_make_dir(s.folder);
  s.on = true;
  g_frame_hooks.wram_observer = framedump_wram;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s.folder, s.start, s.end);
}

void framedump_stop() {
  g_framedump.on = false;
  // The observer slot is cleared only if it still holds this module's observer, so one installed
  // by other code is left alone.
  if (g_frame_hooks.wram_observer == framedump_wram) g_frame_hooks.wram_observer = nullptr;
}

void framedump_wram(uint32_t frame, const uint8_t* wram) {
  if (!in_range(frame) || !wram) return;
  char path[kFramedumpFolderMax + 64];
  // zlib's CRC-32 over the whole work RAM, seeded with 0. The result is written beside the raw
  // bytes so two runs can be compared without diffing the binaries.
  uint32_t crc = uint32_t(crc32(0, wram, kWramSize));
  frame_path(path, sizeof path, frame, ".json");
  if (FILE* f = fopen(path, "wb")) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, kWramSize, crc);
    fclose(f);
  }
  frame_path(path, sizeof path, frame, "_wram.bin");
  write_whole(path, wram, kWramSize);
}

void framedump_picture(uint32_t frame, const uint32_t* pixels, int stride, int width, int height) {
  if (!g_framedump.pixels || !in_range(frame) || !pixels) return;
  // The stride is in bytes, so each row must hold at least width four-byte pixels. Sizes outside
  // 1..16384 are rejected.
  if (width < 1 || height < 1 || width > 16384 || height > 16384 || stride < width * 4) return;
  char path[kFramedumpFolderMax + 64];
  frame_path(path, sizeof path, frame, ".bmp");
  BmpPicture picture = {reinterpret_cast<const uint8_t*>(pixels), stride, width, height};
  bmp_write(path, picture, 32, BmpRows::top_down);
}

void framedump_video(uint32_t frame, const Ppu* ppu) {
  if (!g_framedump.pixels || !in_range(frame) || !ppu) return;
  // A second switch is re-read on every call, so video memory is dumped only when pixels are on
  // and this switch is exactly "1".
  const char* video = process_switches().framedump_video;
  if (!video || strcmp(video, "1") != 0) return;
  char path[kFramedumpFolderMax + 64];
  std::vector<uint8_t> bytes(kVramWords * 2);
  for (int i = 0; i < kVramWords; i++) put16(bytes.data() + i * 2, ppu->vram[i]);
  frame_path(path, sizeof path, frame, "_vram.bin");
  write_whole(path, bytes.data(), bytes.size());
  // The same vector is reused and resized for the palette words.
  bytes.assign(kCgramWords * 2, 0);
  for (int i = 0; i < kCgramWords; i++) put16(bytes.data() + i * 2, ppu->cgram[i]);
  frame_path(path, sizeof path, frame, "_cgram.bin");
  write_whole(path, bytes.data(), bytes.size());
  frame_path(path, sizeof path, frame, "_ppu.json");
  if (FILE* f = fopen(path, "wb")) {
    const Ppu& p = *ppu;
    fprintf(f,
            "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,%u],"
            "\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
            "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
            frame, p.bgmode, p.bg_tile_adr, p.bgsc[0], p.bgsc[1], p.bgsc[2], p.bgsc[3], p.hscroll[0], p.hscroll[1],
            p.hscroll[2], p.hscroll[3], p.vscroll[0], p.vscroll[1], p.vscroll[2], p.vscroll[3], p.tm, p.ts, p.tmw,
            p.tsw, p.cgadsub, p.cgwsel, p.fixed_color, p.windowsel, p.window[0], p.window[1], p.window[2],
            p.window[3]);
    fclose(f);
  }
}
