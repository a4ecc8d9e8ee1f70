#pragma once
// Screenshots of the window (OpenGL presenter): a 32-bit bottom-up BMP named
// after the local time, in the "screenshots" folder.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

constexpr double kScreenshotRepeatSeconds = 0.5;
constexpr double kScreenshotFlashSeconds = 0.15;
constexpr double kScreenshotNever = -1e9;

// "screenshots/screenshot_YYYYMMDD_HHMMSS.bmp"
void screenshot_file_name(const LocalTime& t, char* out, size_t cap);
// Rows bottom first, 4 bytes per pixel (blue, green, red, alpha).
bool screenshot_write_bmp(const char* path, const uint8_t* pixels, int width, int height);
// Creates the folder and writes the file, with the messages of either outcome.
bool screenshot_save(const uint8_t* pixels, int width, int height);
// True when a press at `now` is far enough from the last accepted one
// (start *last at kScreenshotNever).
bool screenshot_accept(double* last, double now);
// Flash strength (alpha) at `elapsed` seconds after a screenshot; 0 when over.
double screenshot_flash_alpha(double elapsed);
