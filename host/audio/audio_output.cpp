// The audio device: opening and closing the stream, the callback that refills
// one video frame's block at a time from the APU's resampler, the volume, and
// resynchronisation after the emulation jumped.
#include "host/audio/audio_output.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/host_log.h"
#include "platform/audio_lock.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/sdsp.h"
#include "snes/snes.h"

namespace {

constexpr int kOutputChannels = 2;

// block and its size and position are shared with the audio callback and change only under the
// audio lock. scratch belongs to the callback alone.
struct AudioOutput {
  SDL_AudioStream* stream;
  SDL_AudioDeviceID device;
  int rate;
  int channels;
  int frames_per_block;
  // Guarded by the audio lock.
  int16_t* block;
  int block_bytes;
  int read_pos;  // byte offset in the block; block_bytes means "refill first"
  bool started;
  // The callback's own; only the audio thread touches it.
  uint8_t* scratch;
  int scratch_size;
};

AudioOutput g_out = {};
// 128 is unity gain. The value is atomic because the callback reads it while the main thread may
// change it.
std::atomic<int> g_gain{128};
std::atomic<bool> g_first_callback{false};
AudioBlockMixer g_block_mixer = nullptr;
// A deadline in SDL milliseconds; until it passes, audio_volume_bar reports true.
uint64_t g_volume_bar_until = 0;

// Called from audio_output_fill with the lock held. Output stays silent until the DSP holds
// kAudioStartFrames frames. After that, started stays true until configure or resync clears it.
// Each silent block counts as an underflow with its missing frames.
void refill_block() {
  AudioOutput& o = g_out;
  Apu* apu = g_snes.apu;
  uint32_t available = apu ? sdsp_available(&apu->dsp) : 0;
  if (o.started || available >= uint32_t(kAudioStartFrames)) {
    o.started = true;
    apu_resample_output(o.block, uint32_t(o.frames_per_block));
    if (g_block_mixer) g_block_mixer(o.block, o.frames_per_block, o.channels);
  } else {
    std::memset(o.block, 0, size_t(o.block_bytes));
    ApuAudioStats& st = g_apu_audio_stats;
    st.underflows++;
    st.missing_frames += uint64_t(o.frames_per_block);
    st.occupancy = available;
  }
  o.read_pos = 0;
}

}  // namespace

// Adding half the divisor rounds to the nearest integer. For example, 48000 gives
// (25632000+16020)/32040 = 800 frames.
int audio_frames_per_block(int rate) { return (rate * 534 + 16020) / 32040; }

// Rounds to the nearest integer: volume 50 gives 6450/100 = 64, volume 100 gives 128 and volume 0
// gives 0.
int audio_gain_for_volume(int volume) { return (volume * 128 + 50) / 100; }

bool audio_output_configure(int rate) {
  AudioOutput& o = g_out;
  int frames = audio_frames_per_block(rate);
  int bytes = frames * kOutputChannels * 2;
  // The block is allocated before taking the lock and swapped in under it. If calloc fails, the
  // old block stays in use. At 48000, the 800 stereo 16-bit frames make 3200 bytes.
  auto* block = static_cast<int16_t*>(std::calloc(size_t(bytes), 1));
  if (!block) return false;
  audio_lock();
  std::free(o.block);
  o.block = block;
  o.block_bytes = bytes;
  // Setting read_pos to block_bytes makes the next fill refill before copying anything.
  o.read_pos = bytes;
  o.rate = rate;
  o.channels = kOutputChannels;
  o.frames_per_block = frames;
  o.started = false;
  audio_unlock();
  apu_set_output_rate(rate);
  return true;
}

void audio_output_release() {
  AudioOutput& o = g_out;
  audio_lock();
  std::free(o.block);
  o.block = nullptr;
  o.block_bytes = o.read_pos = 0;
  o.started = false;
  audio_unlock();
  std::free(o.scratch);
  o.scratch = nullptr;
  o.scratch_size = 0;
}

void audio_output_fill(uint8_t* out, int n) {
  AudioOutput& o = g_out;
  audio_lock();
  // With no block configured, the device gets silence.
  if (!o.block) {
    std::memset(out, 0, size_t(n));
    audio_unlock();
    return;
  }
  int gain = g_gain.load(std::memory_order_relaxed);
  int done = 0;
  while (done < n) {
    // A single request may span several blocks, each refilled when the previous one is used up.
    if (o.read_pos >= o.block_bytes) refill_block();
    int chunk = o.block_bytes - o.read_pos;
    if (chunk > n - done) chunk = n - done;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(o.block) + o.read_pos;
    // Unity gain is a plain copy. Any other gain mixes the samples into zeroed output scaled by
    // gain/128, so 64 halves the amplitude.
    if (gain == 128) {
      std::memcpy(out + done, src, size_t(chunk));
    } else {
      std::memset(out + done, 0, size_t(chunk));
      SDL_MixAudio(out + done, src, SDL_AUDIO_S16LE, Uint32(chunk), float(gain) / 128.0f);
    }
    o.read_pos += chunk;
    done += chunk;
  }
  audio_unlock();
}

void audio_output_callback(void*, SDL_AudioStream* stream, int additional, int) {
  // additional is the number of bytes the stream wants now. If the scratch buffer cannot grow,
  // nothing is queued for this request.
  int n = additional;
  if (n < 1) return;
  AudioOutput& o = g_out;
  if (o.scratch_size < n) {
    // Grows to the largest request once; steady state allocates nothing.
    auto* grown = static_cast<uint8_t*>(std::realloc(o.scratch, size_t(n)));
    if (!grown) return;
    o.scratch = grown;
    o.scratch_size = n;
  }
  bool expected = false;
  // The compare-exchange lets only the first callback log this line.
  if (g_first_callback.compare_exchange_strong(expected, true)) host_log("first audio callback (len=%d)", n);
  audio_output_fill(o.scratch, n);
  SDL_PutAudioStreamData(stream, o.scratch, n);
}

bool audio_lock_init() {
  if (!audio_lock_create()) return false;
  apu_sync_set_lock(audio_lock, audio_unlock);
  return true;
}

static bool audio_open() {
  AudioOutput& o = g_out;
  const ConfigSettings& s = g_config.s;
  int count = 0;
  SDL_AudioDeviceID* ids = SDL_GetAudioPlaybackDevices(&count);
  host_log("audio outputs: %d device(s)", count);
  // Only the first kAudioListedDevices device names are logged.
  for (int i = 0; ids && i < count && i < kAudioListedDevices; i++) {
    const char* name = SDL_GetAudioDeviceName(ids[i]);
    host_log("audio output[%d]: %s", i, name ? name : "(unnamed)");
  }
  SDL_free(ids);

  char frames[16];
  std::snprintf(frames, sizeof frames, "%d", s.audio_samples);
  // The hint must be set before the device is opened to affect its buffer size.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, frames);
  SDL_AudioSpec want = {SDL_AUDIO_S16LE, kOutputChannels, s.audio_freq};
  o.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want, audio_output_callback, nullptr);
  o.device = o.stream ? SDL_GetAudioStreamDevice(o.stream) : 0;
  if (!o.device) {
    const char* error = SDL_GetError();
    host_log("audio device open FAILED: %s", error);
    std::printf("Failed to open audio device: %s\n", error);
    if (o.stream) SDL_DestroyAudioStream(o.stream);
    o.stream = nullptr;
    return false;
  }
  SDL_AudioSpec in = want;
  SDL_GetAudioStreamFormat(o.stream, &in, nullptr);
  apu_sync_set_lock(audio_lock, audio_unlock);
  int rate = in.freq;
  // If the device reports a rate outside the accepted range, the configured frequency is used
  // instead.
  if (rate < kOutputRateMin || rate > kOutputRateMax) rate = s.audio_freq;
  if (!audio_output_configure(rate)) {
    host_log("audio device open FAILED: %s", "no memory for the block buffer");
    std::printf("Failed to open audio device: %s\n", "no memory for the block buffer");
    // The stream is destroyed on this failure, so audio_is_open reports false.
    SDL_DestroyAudioStream(o.stream);
    o.stream = nullptr;
    o.device = 0;
    return false;
  }
  host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", in.freq,
           s.audio_freq, in.channels, s.audio_samples, o.frames_per_block);
  return true;
}

bool audio_startup() {
  if (!g_config.s.enable_audio) {
    host_log("audio disabled in config");
    // Disabled audio counts as a successful startup.
    return true;
  }
  return audio_open();
}

void audio_shutdown() {
  AudioOutput& o = g_out;
  if (o.stream) {
    // Never with the audio lock held: SDL waits for a running callback, which
    // may be waiting for the lock.
    SDL_PauseAudioStreamDevice(o.stream);
    SDL_DestroyAudioStream(o.stream);
  }
  o.stream = nullptr;
  o.device = 0;
  // The lock is detached from the APU sync before it is destroyed.
  apu_sync_set_lock(nullptr, nullptr);
  audio_lock_destroy();
  audio_output_release();
  apu_sync_shutdown();
}

bool audio_is_open() { return g_out.stream != nullptr; }

void audio_discard_output() {
  if (!g_snes.apu) return;
  audio_lock();
  // Drops every sample currently buffered in the DSP.
  sdsp_consume(&g_snes.apu->dsp, sdsp_available(&g_snes.apu->dsp));
  audio_unlock();
}

int audio_device_rate() { return g_out.stream ? g_out.rate : 0; }

void audio_set_paused(bool paused) {
  if (!g_out.stream) return;
  if (paused)
    SDL_PauseAudioStreamDevice(g_out.stream);
  else
    SDL_ResumeAudioStreamDevice(g_out.stream);
}

void audio_resync() {
  AudioOutput& o = g_out;
  audio_lock();
  // Clearing started means refills stay silent until the DSP builds up kAudioStartFrames again.
  // Setting read_pos to block_bytes discards the rest of the current block.
  o.started = false;
  o.read_pos = o.block_bytes;
  audio_unlock();
  // This runs outside the audio lock and drops whatever the stream still has queued.
  if (o.stream) SDL_ClearAudioStream(o.stream);
}

void audio_apply_volume_setting() {
  int& v = g_config.s.volume;
  // The setting is clamped in place to 0..100 before it is turned into a gain.
  if (v < 0) v = 0;
  if (v > 100) v = 100;
  g_gain.store(audio_gain_for_volume(v));
}

int audio_gain() { return g_gain.load(); }

void audio_volume_step(int step) {
  // Each step is 5 points. For example, 97 with step 1 gives 102, which clamps to 100 and gain
  // 128.
  int v = g_config.s.volume + 5 * step;
  g_config.s.volume = v < 0 ? 0 : (v > 100 ? 100 : v);
  config_mark_changed();
  g_gain.store(audio_gain_for_volume(g_config.s.volume));
  g_volume_bar_until = SDL_GetTicks() + kVolumeBarMs;
}

bool audio_volume_bar(uint64_t now_ms, int* volume) {
  // The volume is filled in even when the bar is not showing.
  if (volume) *volume = g_config.s.volume;
  return now_ms < g_volume_bar_until;
}

void audio_set_block_mixer(AudioBlockMixer mixer) { g_block_mixer = mixer; }
