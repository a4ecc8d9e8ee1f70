#pragma once
// Shared between the synchronisation, resampler and diagnostics files of the
// APU clock path; nothing outside snes/apu includes this.
#include <cstdint>

constexpr int kApuSyncPathMax = 1024;

struct ApuSyncSwitches {
  bool interp_noapu;     // TALVOR_INTERP_NOAPU: bridge cycles never reach the unit
  double touch_scale;    // TALVOR_APU_TOUCH_CYCLES / 256, at least a plain 1
  bool port_diag;        // TALVOR_APU_PORT_DIAG
  bool regwrite_diag;    // TALVOR_REGWRITE_DIAG
  char dspout[kApuSyncPathMax];  // TALVOR_DSPOUT, empty when off
  int stats_mode;        // TALVOR_AUDIO_STATS: 0 off, 1 standard error, 2 the file below
  char stats_path[kApuSyncPathMax];
};
const ApuSyncSwitches& apu_sync_switches();

// Milliseconds on a monotonic clock that starts at the first call.
uint64_t apu_sync_now_ms();

// Resampler bookkeeping the coarse path reads: when the output side last
// consumed a frame, and where the ring ended when speculation began.
extern uint64_t g_apu_last_consume_ms;
extern uint32_t g_apu_speculative_mark;

// Diagnostics (apu_sync_diag.cpp).
void apu_diag_port_write(uint16_t addr, uint8_t value, uint64_t master);
void apu_diag_port_write16(uint16_t addr, uint16_t value, uint64_t master);
void apu_diag_port_read16(uint16_t addr, uint16_t value, uint64_t master, uint64_t pending);
// Frame-end work under the audio lock: the S-DSP dump and the statistics line.
void apu_diag_frame_end();
void apu_diag_reset_dump_position();
