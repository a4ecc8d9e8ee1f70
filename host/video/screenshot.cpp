#include "host/video/screenshot.h"

#include <cstdio>

#include "platform/files.h"

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void screenshot_file_name(const LocalTime& t, char* out, size_t cap) {
  snprintf(out, cap, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
}

bool screenshot_write_bmp(const char* path, const uint8_t* pixels, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  uint32_t bytes = uint32_t(width) * uint32_t(height) * 4;
  uint8_t h[54] = {'B', 'M'};
  put32(h + 2, bytes + 54);
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, uint32_t(width));
  put32(h + 22, uint32_t(height));
  put16(h + 26, 1);
  put16(h + 28, 32);
  put32(h + 34, bytes);
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h && fwrite(pixels, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

bool screenshot_save(const uint8_t* pixels, int width, int height) {
  platform_make_dir("screenshots");
  char path[96];
  screenshot_file_name(platform_local_time(), path, sizeof path);
  if (!screenshot_write_bmp(path, pixels, width, height)) {
    printf("Screenshot: couldn't open '%s' for writing\n", path);
    return false;
  }
  printf("Screenshot saved: %s\n", path);
  return true;
}

bool screenshot_accept(double* last, double now) {
  if (now - *last < kScreenshotRepeatSeconds) return false;
  *last = now;
  return true;
}

double screenshot_flash_alpha(double elapsed) {
  if (elapsed < 0 || elapsed >= kScreenshotFlashSeconds) return 0;
  return (1.0 - elapsed / kScreenshotFlashSeconds) * 0.5;
}
