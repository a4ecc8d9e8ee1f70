#pragma once
// A small PNG writer (8-bit RGB, zlib), for pictures people look at.
#include <cstdint>

bool png_write_rgb(const char* path, int width, int height, const uint8_t* rgb);
// From the renderer's 0x00RRGGBB pixels, rows `pitch` pixels apart.
bool png_write_xrgb(const char* path, int width, int height, const uint32_t* pixels, int pitch);
