/*
 * Collects per-stage timings of the loop. profile_begin_pass clears the per-pass array and opens
 * the profile window once the frame index reaches start_frame. profile_add charges each stage to
 * the pass and, once the window is open, to its count, total and maximum. profile_presented copies
 * the pass into a timing row. begin_pass must come before that pass's profile_add calls, or rows
 * would mix two passes.
 */
#include "host/loop/loop_profile.h"

#include <cstdio>

#include "host/host_log.h"

const char* const kLoopStageNames[kStageCount] = {"guest",          "raster-capture", "surface-acquire",
                                                  "compose",        "upload-present", "state-trace",
                                                  "game-hook",      "event-pump",     "deadline-wait"};

void profile_begin_pass(LoopProfile* p, uint32_t frame_index, double now) {
  // Cleared on every pass, even before the window opens, so a row holds only the stages of the
  // pass that presented.
  for (double& s : p->pass) s = 0;
  // The window opens at most once; with start_frame 1 it opens on the first pass, since loop_pass
  // starts at index 1.
  if (p->on && !p->window_started && frame_index >= p->start_frame) {
    p->window_started = true;
    p->window_start = now;
    p->first_frame = frame_index;
  }
  if (p->window_started) p->last_frame = frame_index;
}

void profile_add(LoopProfile* p, LoopStage stage, double seconds, uint32_t frame_index) {
  // The pass value grows even outside the window, but the totals do not.
  p->pass[stage] += seconds;
  if (!p->window_started) return;
  StageTotals& t = p->totals[stage];
  t.count++;
  t.total += seconds;
  if (seconds > t.max) {
    t.max = seconds;
    t.max_frame = frame_index;
  }
}

void profile_presented(LoopProfile* p, uint32_t frame, double now, double guest_periods) {
  if (!p->window_started) return;
  p->presentations++;
  // Rows stop at kFrameTimingRows, while presentations keep counting past that cap.
  if (!p->timing || p->rows.size() >= size_t(kFrameTimingRows)) return;
  FrameTimingRow row{frame, now - p->window_start, guest_periods, {}};
  for (int i = 0; i < kStageCount; i++) row.stage_ms[i] = p->pass[i] * 1000.0;
  p->rows.push_back(row);
}

void profile_report(const LoopProfile* p, double now) {
  if (!p->on) return;
  host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", p->first_frame, p->last_frame,
           p->window_started ? now - p->window_start : 0.0, p->presentations);
  for (int i = 0; i < kStageCount; i++) {
    const StageTotals& t = p->totals[i];
    // A stage with no samples logs a mean of 0 instead of dividing by zero.
    host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
             kLoopStageNames[i], t.count, t.total * 1000.0, t.count ? t.total * 1000.0 / t.count : 0.0,
             t.max * 1000.0, t.max_frame);
  }
}

bool profile_write_timing(const LoopProfile* p, const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
        "events_ms,wait_ms\n",
        f);
  for (const FrameTimingRow& r : p->rows) {
    fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds, r.guest_periods);
    for (double ms : r.stage_ms) fprintf(f, ",%.6f", ms);
    fputc('\n', f);
  }
  // fclose's result also counts, so a failed flush of buffered rows returns false.
  return fclose(f) == 0;
}
