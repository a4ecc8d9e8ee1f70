#pragma once
// Picture snapshots chosen by environment switches: a single BMP at a frame
// (or refreshed every 60 presentations), and a series of BMPs into a folder.
#include <cstddef>
#include <cstdint>

constexpr size_t kSnapshotPathMax = 1023;

struct SnapshotSettings {
  bool read;
  char single_path[kSnapshotPathMax + 1];  // TALVOR_FRAME_BMP; empty: off
  int64_t single_frame;                     // TALVOR_FRAME_BMP_FRAME; -1: every 60th call
  bool single_done;
  uint64_t calls;
  char series_dir[kSnapshotPathMax + 1];   // TALVOR_FRAME_BMP_DIR; empty: off
  int64_t series_start;
  int64_t series_end;
  int64_t series_step;
};

// Reads the switches (exact TALVOR_ names, decimal numbers).
void snapshot_read_settings(SnapshotSettings* s);
// Writes whatever the settings ask for at this frame counter.
void snapshot_process(SnapshotSettings* s, uint32_t frame_counter, const uint32_t* pixels, int width, int height);
// 32-bit top-down BMP of the picture, bytes as they are.
bool snapshot_write_bmp(const char* path, const uint32_t* pixels, int width, int height);

// Where the console's frame counter comes from (the loop installs it).
void snapshot_set_frame_source(uint32_t (*frame_counter)());
// The presenter's copy of the picture into its upload buffer; it also writes
// the snapshots the switches ask for.
void frame_snapshot(void* target, int target_pitch, const uint32_t* pixels, int width, int height);
// The snapshot part alone, for pictures composed straight into the surface.
void frame_snapshot_observe(const uint32_t* pixels, int width, int height);
