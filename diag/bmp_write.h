#pragma once
// Windows bitmaps with the plain 54-byte header, for screenshots, picture
// snapshots and dumps. Pixels come in as 4 bytes each (blue, green, red, x).
#include <cstddef>
#include <cstdint>

enum class BmpRows : uint8_t {
  top_down,   // negative height: the first row given is the top row
  bottom_up,  // positive height: the first row given is the bottom row
};

struct BmpPicture {
  const uint8_t* first_row;  // the first row written to the file
  ptrdiff_t row_step;        // bytes from one written row to the next (may be negative)
  int width;
  int height;
};

// 32 bits per pixel: each row's bytes as they are. 24 bits per pixel: blue,
// green, red of each pixel, rows padded to a multiple of 4 bytes. False when
// the file cannot be written completely, or the picture is empty.
bool bmp_write(const char* path, const BmpPicture& picture, int bits_per_pixel, BmpRows rows);
// The 54-byte header alone.
void bmp_header(uint8_t out[54], int width, int height, int bits_per_pixel, BmpRows rows);
