#pragma once
// Where the time of a loop pass goes, per stage, once the profile window has
// started; and the per-presentation rows of the frame-timing file.
#include <cstdint>
#include <vector>

enum LoopStage : int {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount,
};
extern const char* const kLoopStageNames[kStageCount];

constexpr int kFrameTimingRows = 36000;

struct StageTotals {
  uint32_t count;
  double total;  // seconds
  double max;
  uint32_t max_frame;
};

struct FrameTimingRow {
  uint32_t frame;
  double present_seconds;  // since the profile window started
  double guest_periods;
  double stage_ms[kStageCount];
};

struct LoopProfile {
  bool on;
  bool window_started;
  uint32_t start_frame;  // frame index at which the window starts
  double window_start;   // seconds
  uint32_t first_frame, last_frame;
  uint32_t presentations;
  double pass[kStageCount];  // this pass, seconds
  StageTotals totals[kStageCount];
  bool timing;  // rows are kept for FRAME_TIMING
  std::vector<FrameTimingRow> rows;
};

void profile_begin_pass(LoopProfile* p, uint32_t frame_index, double now);
void profile_add(LoopProfile* p, LoopStage stage, double seconds, uint32_t frame_index);
// A presentation happened in this pass.
void profile_presented(LoopProfile* p, uint32_t frame, double now, double guest_periods);
// "video profile ..." lines.
void profile_report(const LoopProfile* p, double now);
// The FRAME_TIMING file; false when it cannot be written.
bool profile_write_timing(const LoopProfile* p, const char* path);
