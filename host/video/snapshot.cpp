/*
 * Writes BMP snapshots of presented pictures when process switches ask for them. The switches are
 * read once, on the first observed picture, into one file-wide SnapshotSettings. frame_snapshot
 * copies the picture row by row into the presenter's buffer and then observes it;
 * frame_snapshot_observe can also be called alone. Each observation takes the frame number from
 * the installed source, or 0 when none is installed, and snapshot_process decides what to write.
 */
#include "host/video/snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/bmp_write.h"
#include "platform/switches.h"

namespace {

SnapshotSettings g_settings;
uint32_t (*g_frame_source)() = nullptr;

const char* env_text(const char* v) { return v && *v ? v : nullptr; }

}  // namespace

void snapshot_read_settings(SnapshotSettings* s) {
  *s = SnapshotSettings{};
  // Marked read even when no switch is set, so the switches are looked at only once.
  s->read = true;
  s->single_frame = -1;
  s->series_start = 0;
  s->series_end = 0x7FFFFFFF;
  s->series_step = 60;
  if (const char* v = env_text(process_switches().frame_bmp)) snprintf(s->single_path, sizeof s->single_path, "%s", v);
  if (const char* v = env_text(process_switches().frame_bmp_frame)) s->single_frame = strtoll(v, nullptr, 10);
  if (const char* v = env_text(process_switches().frame_bmp_dir)) {
    snprintf(s->series_dir, sizeof s->series_dir, "%s", v);
    if (const char* n = env_text(process_switches().frame_bmp_start)) s->series_start = strtoll(n, nullptr, 10);
    if (const char* n = env_text(process_switches().frame_bmp_end)) s->series_end = strtoll(n, nullptr, 10);
    if (const char* n = env_text(process_switches().frame_bmp_step)) s->series_step = strtoll(n, nullptr, 10);
    // A step below 1 would stop the series loop from advancing, so it falls back to 60.
    if (s->series_step < 1) s->series_step = 60;
  }
}

bool snapshot_write_bmp(const char* path, const uint32_t* pixels, int width, int height) {
  if (!pixels) return false;
  BmpPicture picture = {reinterpret_cast<const uint8_t*>(pixels), ptrdiff_t(width) * 4, width, height};
  return bmp_write(path, picture, 32, BmpRows::top_down);
}

void snapshot_process(SnapshotSettings* s, uint32_t frame, const uint32_t* pixels, int width, int height) {
  if (s->single_path[0]) {
    if (s->single_frame < 0) {
      // calls starts at 0, so the first presentation is written, then every 60th.
      if (s->calls % 60 == 0) snapshot_write_bmp(s->single_path, pixels, width, height);
    } else if (!s->single_done && int64_t(frame) >= s->single_frame) {
      snapshot_write_bmp(s->single_path, pixels, width, height);
      s->single_done = true;
    }
  }
  s->calls++;
  if (s->series_dir[0]) {
    char path[kSnapshotPathMax + 32];
    // Catches up on skipped frames: with start 0, step 60 and the counter jumping to 130, files
    // for 0, 60 and 120 are written, all holding the current picture and named after their due
    // numbers.
    while (int64_t(frame) >= s->series_start && s->series_start <= s->series_end) {
      snprintf(path, sizeof path, "%s/frame_%06d.bmp", s->series_dir, int(s->series_start));
      snapshot_write_bmp(path, pixels, width, height);
      s->series_start += s->series_step;
    }
  }
}

void snapshot_set_frame_source(uint32_t (*frame_counter)()) { g_frame_source = frame_counter; }

void frame_snapshot_observe(const uint32_t* pixels, int width, int height) {
  if (!g_settings.read) snapshot_read_settings(&g_settings);
  if (!g_settings.single_path[0] && !g_settings.series_dir[0]) return;
  snapshot_process(&g_settings, g_frame_source ? g_frame_source() : 0, pixels, width, height);
}

void frame_snapshot(void* target, int target_pitch, const uint32_t* pixels, int width, int height) {
  auto* dst = static_cast<uint8_t*>(target);
  auto* src = reinterpret_cast<const uint8_t*>(pixels);
  // Rows are copied separately because the target pitch may differ from the picture's width * 4
  // bytes.
  for (int y = 0; y < height; y++) memcpy(dst + size_t(y) * size_t(target_pitch), src + size_t(y) * size_t(width) * 4, size_t(width) * 4);
  frame_snapshot_observe(pixels, width, height);
}
