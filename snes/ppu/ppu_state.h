#pragma once
// Save-state routines of the picture processor (byte tables in
// ppu_state.cpp).
#include <cstddef>
#include <cstdint>

struct Ppu;
struct StateStream;

constexpr uint32_t kPpuBlockLength = 66656;
constexpr size_t kPpuBlockSize = 8 + kPpuBlockLength;

// Tag, length, register image and video memory. Reading refuses (sets the
// stream's error) a block whose tag or length is wrong.
void ppu_state(Ppu* ppu, StateStream* s);
// Ports, latches, beam counters and the frame records (timing tail).
void ppu_timing_state(Ppu* ppu, StateStream* s);

// The frame records in a state: per record a head (register image, CGRAM,
// latches, entry count, overflow count) and only its used entries, then the
// replay bookkeeping. The entry count is bounded by the record's capacity,
// so the image never exceeds kPpuRecordStateMax.
constexpr size_t kPpuRecordHeadBytes = 588;
constexpr size_t kPpuRecordCountOffset = 580;
constexpr size_t kPpuRecordEntryBytes = 6;
constexpr uint32_t kPpuRecordEntryCap = 65536;
constexpr size_t kPpuRecordRestBytes = 24;
constexpr size_t kPpuRecordStateMax = 2 * (kPpuRecordHeadBytes + kPpuRecordEntryCap * kPpuRecordEntryBytes) +
                                      kPpuRecordRestBytes;

struct PpuRecordParts {
  void* head[2];      // kPpuRecordHeadBytes each, the count inside
  uint32_t* count[2];
  void* entries[2];   // count[i] entries of kPpuRecordEntryBytes
  void* rest;         // kPpuRecordRestBytes
};
PpuRecordParts ppu_record_parts();
// The records whole, as states before the counted form carried them.
void* ppu_record_image(size_t* size);
void ppu_record_after_load();
