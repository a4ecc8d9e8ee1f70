// The host's side of the audio lock: each thread's record, and the producer
// throttle that the emulation thread runs whenever it lets go of the lock in
// the middle of a frame.
#include <SDL3/SDL.h>

#include "host/audio/audio_output.h"
#include "platform/audio_lock.h"
#include "snes/apu/apu.h"
#include "snes/apu/sdsp.h"
#include "snes/snes.h"

namespace {

struct AudioThreadRecord {
  bool frame_in_progress;  // set by the main loop while paced frames run with a device open
  bool in_throttle;        // the throttle's own lock traffic must not re-enter it
  bool gave_up;            // the consumer stalled; do not wait for it again...
  uint32_t gave_up_read;   // ...until its read position moves past this
};

thread_local AudioThreadRecord t_record = {};

}  // namespace

void audio_lock() { audio_lock_take(); }

void audio_unlock() {
  if (audio_lock_release() == 0 && t_record.frame_in_progress) audio_producer_throttle();
}

void audio_set_frame_in_progress(bool on) { t_record.frame_in_progress = on; }

void audio_producer_throttle() {
  AudioThreadRecord& r = t_record;
  if (!r.frame_in_progress || r.in_throttle || audio_lock_depth() > 0) return;
  if (!g_snes.apu) return;
  r.in_throttle = true;
  uint64_t start = SDL_GetTicks();
  for (;;) {
    audio_lock();
    uint32_t available = sdsp_available(&g_snes.apu->dsp);
    uint32_t read = g_snes.apu->dsp.ring_read;
    audio_unlock();
    if (available < uint32_t(kAudioAheadFrames)) {
      r.gave_up = false;
      break;
    }
    // A device that stopped pulling costs a quarter of a second once, not
    // on every frame.
    if (r.gave_up && read == r.gave_up_read) break;
    r.gave_up = false;
    if (SDL_GetTicks() - start > kAudioThrottleGiveUpMs) {
      r.gave_up = true;
      r.gave_up_read = read;
      break;
    }
    SDL_Delay(1);
  }
  r.in_throttle = false;
}
