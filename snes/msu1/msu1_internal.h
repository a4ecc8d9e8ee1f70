#pragma once
// The device's process-wide record, shared by its registers, mixer and state
// routine.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "snes/msu1/msu1.h"

namespace msu1_detail {

struct Msu1State {
  bool enabled;
  bool awaiting_rom;
  bool base_known;
  char base[kMsu1BaseMax + 1];
  FILE* data_file;
  bool data_open_failed;
  uint64_t data_position;  // next byte $2001 returns
  uint8_t seek[4];
  uint16_t track;
  FILE* track_file;
  uint32_t track_data_start;
  uint32_t loop_point;
  uint64_t track_position;  // byte offset of the next frame to read
  bool playing, repeat, audio_error;
  uint8_t volume;
  // Resampler.
  double position;  // fractional source position past the carried frames
  uint32_t carried;
  int16_t carry[kMsu1CarryFrames * 2];
  std::vector<int16_t> work;
  uint32_t ring_mark;  // S-DSP ring write count already mixed
};

extern Msu1State g_msu1;

bool open_track(uint16_t track);
void close_track();
void install_ports();

}  // namespace msu1_detail
