#pragma once
// The on-demand state dump: the console's memories, registers and this
// frame's register writes as plain files named "<folder>/<name><suffix>", for
// comparing a run with a reference outside the program.
#include <cstdint>

constexpr int kStateDumpPathMax = 1023;
constexpr int kStateDumpPpuRows = 65536;  // most write-history rows written
constexpr int kStateDumpApuRows = 65536;  // most APU port events written

// framebuffer: the renderer's picture (4 bytes per pixel), rows `pitch` bytes
// apart, `margin` widescreen columns each side; nullptr or height 0 for none.
// 0 when the picture, work RAM, VRAM, CGRAM, OAM and SRAM files were all
// written completely, -1 otherwise. Files that cannot be opened are reported
// on stderr and skipped.
int state_dump(const char* folder, const char* name, const uint8_t* framebuffer, int pitch, int margin, int height,
               uint32_t frame);

// The width the picture files get for this pitch and margin.
int state_dump_picture_width(int pitch, int margin);
