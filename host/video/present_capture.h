#pragma once
// Captures of presented pictures chosen by environment switches: one PPM at
// a frame (SCREENSHOT), and a log with checksums plus numbered PPMs over a
// frame range (PRESENT_LOG, SCREENSHOT_DIR).
#include <cstdint>
#include <cstdio>

constexpr int kCapturePathMax = 1023;

struct CaptureSettings {
  bool read;
  char screenshot[kCapturePathMax + 1];
  uint32_t screenshot_frame;
  bool screenshot_done;
  char present_log[kCapturePathMax + 1];
  char dir[kCapturePathMax + 1];
  uint32_t from, to;
  FILE* log;
  bool log_failed;
  uint32_t logged;  // presentations logged so far
};

// Reads the switches through the host's switch lookup.
void capture_read_settings(CaptureSettings* c);
// Looks at one presentation's composed picture (pitch in pixels).
void capture_process(CaptureSettings* c, uint32_t frame, float blend, const uint32_t* pixels, int pitch, int width,
                     int height);
void capture_close(CaptureSettings* c);

// Reflected CRC-32 (0xEDB88320) from 0 without the final inversion, chained
// over the rows.
uint32_t capture_checksum(const uint32_t* pixels, int pitch, int width, int height);
// Mean of (R + G + B) / 3 over the picture.
double capture_luma(const uint32_t* pixels, int pitch, int width, int height);
bool capture_write_ppm(const char* path, const uint32_t* pixels, int pitch, int width, int height);

// The process-wide settings the presentation uses.
extern CaptureSettings g_capture;
