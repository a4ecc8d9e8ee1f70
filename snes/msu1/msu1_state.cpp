// The MSU-1 block of a save state (80 bytes, in the console's timing block):
//   offset  width  content
//   0       4      data seek bytes written to $2000-$2003
//   4       8      data file position of the next $2001 byte
//   12      2      track number
//   14      1      flags: 1 playing, 2 repeat, 4 audio error, 8 track open
//   15      1      volume
//   16      8      track file offset of the next frame to read
//   24      4      loop point, sample frames
//   28      4      track data start (0 or 8)
//   32      8      resampler position (double)
//   40      4      carried frames, 0-8
//   44      32     the carried frames
//   76      4      S-DSP ring write count already mixed (not read back)
// Loading reopens the track by its number and seeks to the saved offset, so
// a track resumes where it was; a track file that has gone sets the audio
// error bit, as a missing track does.
#include <cmath>
#include <cstring>

#include "snes/apu/apu.h"
#include "snes/apu/sdsp.h"
#include "snes/msu1/msu1_internal.h"
#include "snes/snes.h"
#include "snes/state_stream.h"

using namespace msu1_detail;

namespace {

constexpr uint8_t kPlaying = 1, kRepeat = 2, kAudioError = 4, kTrackOpen = 8;

void pack(uint8_t* b) {
  const Msu1State& m = g_msu1;
  memcpy(b, m.seek, 4);
  state_put64(b + 4, m.data_position);
  state_put16(b + 12, m.track);
  b[14] = uint8_t((m.playing ? kPlaying : 0) | (m.repeat ? kRepeat : 0) | (m.audio_error ? kAudioError : 0) |
                  (m.track_file ? kTrackOpen : 0));
  b[15] = m.volume;
  state_put64(b + 16, m.track_position);
  state_put32(b + 24, m.loop_point);
  state_put32(b + 28, m.track_data_start);
  memcpy(b + 32, &m.position, 8);
  state_put32(b + 40, m.carried);
  memcpy(b + 44, m.carry, sizeof m.carry);
  state_put32(b + 76, m.ring_mark);
}

void unpack(const uint8_t* b) {
  Msu1State& m = g_msu1;
  memcpy(m.seek, b, 4);
  m.data_position = state_get64(b + 4);
  m.track = state_get16(b + 12);
  m.volume = b[15];
  // The S-DSP ring is already loaded (or kept, by rewind and run-ahead):
  // mixing goes on from its write position, so frames mixed before are never
  // mixed twice. States are taken between frames, where the two agree.
  if (g_snes.apu) m.ring_mark = sdsp_write_counter(&g_snes.apu->dsp);
  double position;
  memcpy(&position, b + 32, 8);
  uint32_t carried = state_get32(b + 40);
  // A damaged image may hold anything here; the mixer indexes with these.
  m.position = position >= 0.0 && position < 1.0 ? position : 0.0;
  m.carried = carried <= kMsu1CarryFrames ? carried : 0;
  memcpy(m.carry, b + 44, sizeof m.carry);
  m.repeat = (b[14] & kRepeat) != 0;
  m.audio_error = (b[14] & kAudioError) != 0;
  m.playing = false;
  if (m.data_file) fseek(m.data_file, long(m.data_position), SEEK_SET);
  if (!msu1_active()) {
    close_track();
    return;
  }
  if (!(b[14] & kTrackOpen)) {
    close_track();
    return;
  }
  if (!open_track(m.track)) {
    m.audio_error = true;
    return;
  }
  uint64_t offset = state_get64(b + 16);
  if (offset < m.track_data_start) offset = m.track_data_start;
  m.track_position = offset;
  fseek(m.track_file, long(offset), SEEK_SET);
  m.playing = (b[14] & kPlaying) != 0 && !m.audio_error;
}

}  // namespace

void msu1_state(StateStream* s) {
  uint8_t b[kMsu1StateSize] = {};
  if (state_writing(s)) pack(b);
  s->transfer(s, b, sizeof b);
  if (state_applies(s)) unpack(b);
}
