#pragma once
// Rewind: a ring of in-memory states taken every few frames, each with a
// small picture of its moment, and the filmstrip that scrubs through them.
#include <cstddef>
#include <cstdint>

constexpr int kRewindDefaultDepth = 60;
constexpr int kRewindDefaultInterval = 6;
constexpr int kRewindDepthMin = 4, kRewindDepthMax = 240;
constexpr int kRewindIntervalMin = 1, kRewindIntervalMax = 60;
constexpr int kRewindThumbWidth = 128, kRewindThumbHeight = 112;
constexpr int kRewindOverlayWidth = 512, kRewindOverlayHeight = 176;
constexpr size_t kRewindProbeBytes = 2u << 20;

void configure_rewind(bool enabled, int depth, int interval);
void setup_rewind();
void reset_rewind();
void rewind_offer_frame(const uint32_t* pixels, int width, int height);
void rewind_capture();
bool open_rewind_browser();
void rewind_step(int direction);
void rewind_commit();
void rewind_cancel();
bool rewind_browsing();
bool rewind_overlay(uint32_t* out, int* width, int* height);

// What the ring holds, for the host and for checks.
struct RewindInfo {
  bool active;
  int depth, interval, count, selection;
  size_t snapshot_size;
  size_t bytes_held;  // buffers allocated for entries
};
RewindInfo rewind_info();
// The age label of a selection, "-2.5S".
void rewind_age_label(int interval, int selection, char* out, size_t cap);
