#pragma once
// The frame dump (--framedump): for every emulated frame in a range, work RAM
// with its CRC-32 and, when asked, the composed picture and video memory.
#include <cstddef>
#include <cstdint>

struct Ppu;

constexpr size_t kFramedumpFolderMax = 511;

struct FramedumpSettings {
  bool on;
  char folder[kFramedumpFolderMax + 1];
  uint32_t start;  // first frame dumped
  uint32_t end;    // last frame dumped
  bool pixels;     // pictures and video memory too
};
extern FramedumpSettings g_framedump;

// Reads TALVOR_FRAMEDUMP_PIXELS, _START and _END, creates the folder,
// installs the per-frame work-RAM observer and announces the range.
void framedump_start(const char* folder);
// Switches the frame dump off and removes the observer.
void framedump_stop();

// The per-frame work-RAM observer.
void framedump_wram(uint32_t frame, const uint8_t* wram);
// Called by the presenter for every presented frame (frame number - 1).
void framedump_picture(uint32_t frame, const uint32_t* pixels, int stride, int width, int height);
void framedump_video(uint32_t frame, const Ppu* ppu);
