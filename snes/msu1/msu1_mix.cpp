// MSU-1 audio: streams the playing track from disk and adds it, linearly
// resampled from 44.1 kHz, to an output block.
#include <cmath>
#include <cstring>

#include "snes/apu/apu_sync.h"
#include "snes/apu/sdsp.h"
#include "snes/msu1/msu1_internal.h"

using namespace msu1_detail;

namespace {

// Reads up to `frames` frames at the track position; returns how many came.
uint32_t read_frames(int16_t* out, uint32_t frames) {
  Msu1State& m = g_msu1;
  if (!m.track_file || !frames) return 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  size_t got = fread(bytes, 4, frames, m.track_file);
  m.track_position += uint64_t(got) * 4;
  // The files are little-endian, like every host this builds for.
  return uint32_t(got);
}

bool rewind_to_loop() {
  Msu1State& m = g_msu1;
  m.track_position = uint64_t(m.track_data_start) + uint64_t(m.loop_point) * 4;
  clearerr(m.track_file);
  return fseek(m.track_file, long(m.track_position), SEEK_SET) == 0;
}

// Fills `frames` source frames from the track, looping when asked; silence
// after the end stops playback. A loop shorter than one block is read as
// often as it takes (a single rewind per block would stop such a track);
// a loop that yields nothing ends it.
void fill(int16_t* out, uint32_t frames) {
  Msu1State& m = g_msu1;
  uint32_t got = read_frames(out, frames);
  while (got < frames && m.repeat && rewind_to_loop()) {
    uint32_t more = read_frames(out + 2 * got, frames - got);
    if (!more) break;
    got += more;
  }
  if (got < frames) {
    m.playing = false;
    memset(out + 2 * got, 0, size_t(frames - got) * 4);
  }
}

int16_t saturate(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

}  // namespace

void msu1_mix(int16_t* stereo, uint32_t frames, uint32_t rate) {
  Msu1State& m = g_msu1;
  if (!msu1_active() || !m.playing || !m.track_file || frames == 0) return;
  const double step = rate < 1 ? 1.0 : double(kMsu1TrackRate) / double(rate);
  const uint32_t needed = uint32_t(std::floor(double(frames - 1) * step + m.position)) + 2;
  const uint32_t consumed = uint32_t(std::floor(double(frames) * step + m.position));
  uint32_t span = needed > consumed ? needed : consumed;
  if (span < m.carried) span = m.carried;
  if (m.work.size() < size_t(span) * 2) m.work.resize(size_t(span) * 2);
  int16_t* src = m.work.data();

  memcpy(src, m.carry, size_t(m.carried) * 4);
  if (m.carried < span) fill(src + 2 * m.carried, span - m.carried);

  if (m.volume != 0) {
    const int32_t volume = m.volume;
    for (uint32_t i = 0; i < frames; i++) {
      double p = double(i) * step + m.position;
      uint32_t k = uint32_t(p);
      double f = p - double(k);
      uint32_t a = k < needed - 1 ? k : needed - 1;
      uint32_t b = k + 1 < needed - 1 ? k + 1 : needed - 1;
      for (int ch = 0; ch < 2; ch++) {
        double s = src[2 * a + ch] + (src[2 * b + ch] - src[2 * a + ch]) * f;
        int32_t add = int32_t(volume * s / 255.0);
        stereo[2 * i + ch] = saturate(stereo[2 * i + ch] + add);
      }
    }
  }

  // Frames read past the ones this block used start the next block.
  uint32_t left = span > consumed ? span - consumed : 0;
  if (left > kMsu1CarryFrames) left = kMsu1CarryFrames;
  memcpy(m.carry, src + 2 * consumed, size_t(left) * 4);
  m.carried = left;
  double end = double(frames) * step + m.position;
  m.position = end - std::floor(end);
}

void msu1_mix_dsp_output(Sdsp* dsp) {
  Msu1State& m = g_msu1;
  uint32_t write = sdsp_write_counter(dsp);
  uint32_t fresh = write - m.ring_mark;
  // A state load or rollback moved the ring: start again from here.
  if (int32_t(fresh) <= 0 || fresh > kSdspRingFrames) {
    m.ring_mark = write;
    return;
  }
  m.ring_mark = write;
  if (!msu1_active() || !m.playing) return;
  apu_audio_lock();
  uint32_t first = write - fresh;
  while (fresh) {
    uint32_t at = first & (kSdspRingFrames - 1);
    uint32_t run = kSdspRingFrames - at < fresh ? kSdspRingFrames - at : fresh;
    static_assert(sizeof(SdspFrame) == 4, "ring frames are two 16-bit samples");
    msu1_mix(reinterpret_cast<int16_t*>(&dsp->ring[at]), run, kApuSampleRate);
    first += run;
    fresh -= run;
  }
  apu_audio_unlock();
}
