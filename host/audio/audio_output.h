#pragma once
// Audio output: the SDL audio stream on the default playback device, the
// callback that pulls one video frame of samples at a time through the APU's
// output resampler, the user volume, and the throttle that keeps the
// emulation from running far ahead of playback.
//
// The entry calls, in start-up order: audio_apply_volume_setting after reading
// the configuration; audio_lock_init (false: fatal "No mutex"); audio_startup
// (false: start-up returns 1); and at exit audio_shutdown. The main loop calls
// audio_set_paused, audio_set_frame_in_progress around each frame,
// audio_resync after state loads, resets and overlay freezes, and
// audio_volume_step for the volume hotkeys.
#include <cstdint>

struct SDL_AudioStream;

constexpr int kAudioStartFrames = 2136;   // the ring must hold more than 2135 frames to start
constexpr int kAudioAheadFrames = 4097;   // the throttle waits while the ring holds this many
constexpr uint64_t kAudioThrottleGiveUpMs = 249;
constexpr uint64_t kVolumeBarMs = 1500;
constexpr int kAudioListedDevices = 8;

// Start-up and exit.
bool audio_lock_init();
// Opens the device when EnableAudio is set; logs "audio disabled in config"
// otherwise. False only when the device could not be opened.
bool audio_startup();
void audio_shutdown();

// The audio lock as the host takes it: the platform lock plus this thread's
// record. Releasing the outermost hold on a thread whose frame-in-progress
// mark is set runs the producer throttle.
void audio_lock();
void audio_unlock();
void audio_set_frame_in_progress(bool on);
void audio_producer_throttle();

bool audio_is_open();
// With no device nothing reads the console's output; the main loop drops it
// each frame so the S-DSP keeps running and its output dump keeps growing.
void audio_discard_output();
int audio_device_rate();  // 0 when audio is off
// These two call into SDL's audio device, which may be waiting inside our
// callback for the audio lock: never call them while holding it.
void audio_set_paused(bool paused);
void audio_resync();

// Volume: gain = (Volume x 128 + 50) / 100, 128 meaning unity.
int audio_gain_for_volume(int volume);
void audio_apply_volume_setting();
int audio_gain();
void audio_volume_step(int step);
// True while the volume bar should show (1500 ms after a change).
bool audio_volume_bar(uint64_t now_ms, int* volume);

// One video frame at the device rate, rounded half up (533 at 32000 Hz).
int audio_frames_per_block(int rate);

// Mixed into every block after the APU's samples (MSU-1 audio).
using AudioBlockMixer = void (*)(int16_t* block, int frames, int channels);
void audio_set_block_mixer(AudioBlockMixer mixer);

// The callback's work without the stream: fills n bytes of device data.
// audio_output_configure sets up the block for a rate without a device.
bool audio_output_configure(int rate);
void audio_output_fill(uint8_t* out, int n);
void audio_output_release();
void audio_output_callback(void* userdata, SDL_AudioStream* stream, int additional, int total);
