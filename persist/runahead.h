#pragma once
// Run-ahead: each displayed frame runs the real frame, snapshots the console,
// runs up to four more frames with the same input without sound, shows the
// last one's picture and rolls back, so the player sees the game's reaction
// that many frames early while the game itself advances one frame.
#include <cstddef>
#include <cstdint>

constexpr int kRunAheadMax = 4;
// Room for the state part: the whole console with both frame records of the
// picture processor (each holds a full frame of DMA writes) is about 1.2 MB.
constexpr size_t kSnapshotStateRoom = 1u << 22;

// present 0: finish this frame's picture processing without presenting it;
// 1: render and present the current frame.
using RunAheadOutput = void (*)(int present, void* data);

void set_runahead_frames(int depth);
int runahead_frames();
void apply_runahead_environment();
void set_runahead_output(RunAheadOutput fn, void* data);
bool runahead_frame(uint32_t input);
bool runahead_active();
void free_runahead_buffer();

// The snapshot: state, title extra, extra count, runtime tail, tail length.
// Returns the end offset, 0 on failure.
size_t take_snapshot(uint8_t* buffer, size_t capacity);
bool restore_snapshot(const uint8_t* buffer, size_t end);
// The most bytes the runtime tail can take after the extra count.
size_t snapshot_tail_size();
