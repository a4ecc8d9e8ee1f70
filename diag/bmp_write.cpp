/*
 * Builds the 54-byte bitmap header and writes a picture row by row as a file. Both the header and
 * the writer pad each row with row_bytes. In 32-bit mode each source row is copied whole. In
 * 24-bit mode the first three bytes of each 4-byte pixel go into a zero-filled line buffer.
 */
#include "diag/bmp_write.h"

#include <cstdio>
#include <vector>

#include "platform/le_bytes.h"

namespace {

// Rounds each row up to a multiple of 4 bytes; for example, width 255 at 24 bits gives 765 raw
// bytes, and (765+3)&~3 is 768.
uint32_t row_bytes(int width, int bits_per_pixel) {
  uint32_t raw = uint32_t(width) * uint32_t(bits_per_pixel / 8);
  return (raw + 3) & ~3u;
}

}  // namespace

void bmp_header(uint8_t out[54], int width, int height, int bits_per_pixel, BmpRows rows) {
  uint32_t image = row_bytes(width, bits_per_pixel) * uint32_t(height);
  for (int i = 0; i < 54; i++) out[i] = 0;
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, image + 54);
  put32(out + 10, 54);
  put32(out + 14, 40);
  put32(out + 18, uint32_t(width));
  // A negative height tells readers that the first stored row is the top row.
  put32(out + 22, rows == BmpRows::top_down ? uint32_t(-height) : uint32_t(height));
  put16(out + 26, 1);
  put16(out + 28, uint16_t(bits_per_pixel));
  put32(out + 34, image);
}

bool bmp_write(const char* path, const BmpPicture& pic, int bits_per_pixel, BmpRows rows) {
  if (!pic.first_row || pic.width < 1 || pic.height < 1) return false;
  if (bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  uint8_t h[54];
  bmp_header(h, pic.width, pic.height, bits_per_pixel, rows);
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  uint32_t stride = row_bytes(pic.width, bits_per_pixel);
  // The 24-bit line buffer starts zeroed, and only the first width*3 bytes are written, so the
  // padding bytes stay 0.
  std::vector<uint8_t> line(bits_per_pixel == 24 ? stride : 0);
  for (int y = 0; ok && y < pic.height; y++) {
    const uint8_t* src = pic.first_row + ptrdiff_t(y) * pic.row_step;
    if (bits_per_pixel == 32) {
      // At 32 bits the stride is width*4, already a multiple of 4, so the source row is written
      // directly.
      ok = fwrite(src, 1, stride, f) == stride;
      continue;
    }
    for (int x = 0; x < pic.width; x++) {
      line[size_t(x) * 3] = src[x * 4];
      line[size_t(x) * 3 + 1] = src[x * 4 + 1];
      line[size_t(x) * 3 + 2] = src[x * 4 + 2];
    }
    ok = fwrite(line.data(), 1, stride, f) == stride;
  }
  // fclose is always called, even after a failed write, and its failure also makes the result
  // false.
  return fclose(f) == 0 && ok;
}
