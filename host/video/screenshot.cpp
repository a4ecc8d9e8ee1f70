/*
 * Saves a window picture as a 32-bit bottom-up BMP in the "screenshots" folder, named from the
 * local time, printing either outcome. It also limits how often presses are accepted and gives the
 * strength of the fading flash after a capture.
 */
#include "host/video/screenshot.h"

#include <cstdio>

#include "diag/bmp_write.h"
#include "platform/files.h"

void screenshot_file_name(const LocalTime& t, char* out, size_t cap) {
  snprintf(out, cap, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
}

bool screenshot_write_bmp(const char* path, const uint8_t* pixels, int width, int height) {
  BmpPicture picture = {pixels, ptrdiff_t(width) * 4, width, height};
  return bmp_write(path, picture, 32, BmpRows::bottom_up);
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
  // Falls linearly from 0.5 at the press to 0 at kScreenshotFlashSeconds; for example, 0.075 s
  // into a 0.15 s flash gives 0.25.
  return (1.0 - elapsed / kScreenshotFlashSeconds) * 0.5;
}
