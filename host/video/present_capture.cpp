/*
 * Runs the environment-driven captures of presented pictures. capture_process reads the settings
 * on first use, writes the single SCREENSHOT picture once its frame is reached, then for frames
 * inside [from, to] appends a CSV row with the presentation index, frame, blend factor, checksum
 * and luma, and with a directory also a numbered PPM. The checksum table is built on the first
 * checksum; the log file stays open until capture_close.
 */
#include "host/video/present_capture.h"

#include <cstdlib>
#include <cstring>

#include "host/host_log.h"

CaptureSettings g_capture;

namespace {

// Byte-at-a-time lookup table, filled by build_table before the first checksum uses it.
uint32_t g_table[256];
bool g_table_ready = false;

void build_table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // Each entry is its byte shifted through the polynomial eight times, one bit per step.
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_table[i] = c;
  }
  g_table_ready = true;
}

void copy_switch(const char* name, char* out) {
  const char* v = env_switch(name);
  // An unset switch leaves the field blank, which capture_process treats as off.
  snprintf(out, kCapturePathMax + 1, "%s", v ? v : "");
}

uint32_t number_switch(const char* name, uint32_t fallback) {
  const char* v = env_switch(name);
  // Base 0 accepts decimal, 0x hex and leading-zero octal; text without a number gives 0.
  return v ? uint32_t(strtoul(v, nullptr, 0)) : fallback;
}

}  // namespace

void capture_read_settings(CaptureSettings* c) {
  // Closes an open log before the reset zeroes the handle, along with the presentation count and
  // the screenshot flag.
  capture_close(c);
  *c = CaptureSettings{};
  c->read = true;
  copy_switch("SCREENSHOT", c->screenshot);
  c->screenshot_frame = number_switch("SCREENSHOT_FRAME", 1);
  copy_switch("PRESENT_LOG", c->present_log);
  copy_switch("SCREENSHOT_DIR", c->dir);
  c->from = number_switch("SCREENSHOT_FROM", 0);
  // By default every frame from 0 up to INT32_MAX is in range.
  c->to = number_switch("SCREENSHOT_TO", 2147483647u);
}

uint32_t capture_checksum(const uint32_t* pixels, int pitch, int width, int height) {
  if (!g_table_ready) build_table();
  uint32_t crc = 0;
  for (int y = 0; y < height; y++) {
    auto* row = reinterpret_cast<const uint8_t*>(pixels + size_t(y) * size_t(pitch));
    // Bytes are taken in memory order, width * 4 per row; pitch skips any padding after each row.
    for (int i = 0; i < width * 4; i++) crc = g_table[(crc ^ row[i]) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

double capture_luma(const uint32_t* pixels, int pitch, int width, int height) {
  // An empty picture gives 0 rather than a division by zero.
  if (width < 1 || height < 1) return 0;
  double sum = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t p = pixels[size_t(y) * size_t(pitch) + size_t(x)];
      sum += double((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
    }
  return sum / (double(width) * height);
}

bool capture_write_ppm(const char* path, const uint32_t* pixels, int pitch, int width, int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  bool ok = true;
  // Rows stop after the first short write; fclose still runs, and any failure makes the result
  // false.
  for (int y = 0; y < height && ok; y++) {
    const uint32_t* src = pixels + size_t(y) * size_t(pitch);
    for (int x = 0; x < width; x++) {
      uint32_t p = src[x];
      uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      ok = ok && fwrite(rgb, 1, 3, f) == 3;
    }
  }
  return fclose(f) == 0 && ok;
}

void capture_process(CaptureSettings* c, uint32_t frame, float blend, const uint32_t* pixels, int pitch, int width,
                     int height) {
  if (!c->read) capture_read_settings(c);
  // Marked done before writing, so a failed write is not retried on every frame.
  if (c->screenshot[0] && !c->screenshot_done && frame >= c->screenshot_frame) {
    c->screenshot_done = true;
    if (capture_write_ppm(c->screenshot, pixels, pitch, width, height))
      host_log("screenshot: wrote %s (%dx%d) at frame %u", c->screenshot, width, height, frame);
    else
      host_log("screenshot: cannot open %s", c->screenshot);
  }
  // The range includes both ends; without a log or a directory nothing further happens.
  if ((!c->present_log[0] && !c->dir[0]) || frame < c->from || frame > c->to) return;
  // log_failed stops the open from being retried every frame; present_log wins over
  // dir/presents.csv.
  if (!c->log && !c->log_failed) {
    char path[kCapturePathMax + 32];
    if (c->present_log[0])
      snprintf(path, sizeof path, "%s", c->present_log);
    else
      snprintf(path, sizeof path, "%s/presents.csv", c->dir);
    c->log = fopen(path, "w");
    c->log_failed = !c->log;
    if (c->log) fputs("present,frame,alpha,crc32,luma\n", c->log);
  }
  // Counts every presentation in range even when the log could not open, so PPM numbers always
  // match the CSV's present column.
  uint32_t index = c->logged++;
  if (c->log) {
    fprintf(c->log, "%u,%u,%.4f,%08x,%.3f\n", index, frame, double(blend), capture_checksum(pixels, pitch, width, height),
            capture_luma(pixels, pitch, width, height));
    // Flushed per row so the log keeps every row even if the process ends without capture_close.
    fflush(c->log);
  }
  if (c->dir[0]) {
    char path[kCapturePathMax + 32];
    snprintf(path, sizeof path, "%s/present_%06u.ppm", c->dir, index);
    capture_write_ppm(path, pixels, pitch, width, height);
  }
}

void capture_close(CaptureSettings* c) {
  if (c->log) fclose(c->log);
  c->log = nullptr;
}
