// Run-ahead's frame, its snapshot and its rollback.
//
// Snapshot layout:
//   0        S      the state exactly as serialize_state writes it
//   S        E      the title's snapshot extra (E = 0 without the hook)
//   S+E      4      E as a 32-bit number
//   S+E+4    T      the runtime tail ("RBRS", version 7: CPU registers, the
//                   frame driver, the bridge, the scheduler and APU clocks;
//                   its length follows the frame records' used entries)
//   S+E+4+T  4      T as a 32-bit number
// The tail is read back after the state so that a rollback resumes with the
// very clocks the real frame ended on.
#include "persist/runahead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "persist/save_state.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_state.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/sdsp.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

namespace {

constexpr int kRefusalLimit = 120;

struct RunAhead {
  int depth;
  RunAheadOutput output;
  void* output_data;
  uint8_t* buffer;
  size_t capacity;
  int refusals;
  bool told_no_output;
  bool told_no_buffer;
};
RunAhead g_ra = {};

struct AudioLockScope {
  AudioLockScope() { apu_audio_lock(); }
  ~AudioLockScope() { apu_audio_unlock(); }
};

void set_depth(int depth, bool announce) {
  if (depth < 0) depth = 0;
  if (depth > kRunAheadMax) depth = kRunAheadMax;
  bool changed = depth != g_ra.depth;
  g_ra.depth = depth;
  apu_sync_set_runahead_enabled(runahead_active());
  if (changed && announce) fprintf(stderr, "[runahead] %d frame(s)%s\n", depth, depth == 0 ? " (off)" : "");
}

void present(int flag) { g_ra.output(flag, g_ra.output_data); }

size_t needed_capacity() {
  size_t extra = g_title_hooks && g_title_hooks->snapshot_extra_size ? g_title_hooks->snapshot_extra_size() : 0;
  return kSnapshotStateRoom + 4 + snapshot_tail_size() + 4 + extra;
}

bool ensure_buffer(size_t need) {
  if (g_ra.buffer && g_ra.capacity >= need) return true;
  uint8_t* grown = static_cast<uint8_t*>(realloc(g_ra.buffer, need));
  if (!grown) return false;
  g_ra.buffer = grown;
  g_ra.capacity = need;
  fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", need);
  return true;
}

}  // namespace

size_t snapshot_tail_size() { return runtime_state_max_size(); }

void set_runahead_frames(int depth) { set_depth(depth, true); }
int runahead_frames() { return g_ra.depth; }

void apply_runahead_environment() {
  const char* v = getenv("TALVOR_RUNAHEAD");
  if (!v || !*v) return;
  set_depth(atoi(v), true);
}

void set_runahead_output(RunAheadOutput fn, void* data) {
  g_ra.output = fn;
  g_ra.output_data = data;
}

bool runahead_active() { return g_ra.depth >= 1 && snes_exists(); }

void free_runahead_buffer() {
  free(g_ra.buffer);
  g_ra.buffer = nullptr;
  g_ra.capacity = 0;
}

size_t take_snapshot(uint8_t* buffer, size_t capacity) {
  size_t tail = runtime_state_size();
  if (!buffer || capacity < tail + 8) return 0;
  size_t state = serialize_state(buffer, capacity - tail - 8);
  if (!state || capacity - state < tail + 8) return 0;
  size_t extra = 0;
  const TitleHooks* h = g_title_hooks;
  if (h && h->save_snapshot_extra) {
    extra = h->save_snapshot_extra(buffer + state, capacity - state - tail - 8);
    if (!extra) return 0;
  }
  size_t at = state + extra;
  state_put32(buffer + at, uint32_t(extra));
  at += 4;
  AudioLockScope lock;
  StateStream out = state_memory_writer(buffer + at, tail);
  runtime_state(&out);
  if (out.error || out.position != tail) return 0;
  state_put32(buffer + at + tail, uint32_t(tail));
  return at + tail + 4;
}

bool restore_snapshot(const uint8_t* buffer, size_t end) {
  if (!buffer || end < 8) return false;
  size_t tail = state_get32(buffer + end - 4);
  if (tail > end - 8) return false;
  end -= 4;
  const uint8_t* tail_at = buffer + end - tail;
  if (tail < 8 || memcmp(tail_at, "RBRS", 4) != 0 || state_get32(tail_at + 4) != 7) return false;
  size_t before = end - tail - 4;
  size_t extra = state_get32(buffer + before);
  if (extra > before) return false;
  size_t state = before - extra;

  uint32_t loads = state_load_count();
  bool ok = apply_state(buffer, state, true);
  // A rollback is not a load: the rewind history stays.
  state_set_load_count(loads);
  if (ok && extra) {
    const TitleHooks* h = g_title_hooks;
    if (!h || !h->load_snapshot_extra || !h->load_snapshot_extra(buffer + state, extra)) ok = false;
  }
  if (!ok) return false;
  AudioLockScope lock;
  StateStream in = state_memory_reader(tail_at, tail);
  runtime_state(&in);
  return !in.error;
}

bool runahead_frame(uint32_t input) {
  if (g_ra.depth == 0 || !snes_exists()) return false;
  if (!g_ra.output) {
    if (!g_ra.told_no_output) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    g_ra.told_no_output = true;
    set_depth(0, false);
    return false;
  }

  frame_step(input);
  const TitleHooks* h = g_title_hooks;
  if (h && h->snapshot_extra_size && h->snapshot_extra_size() == 0) {
    if (++g_ra.refusals >= kRefusalLimit) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      set_depth(0, false);
    }
    present(1);
    return true;
  }
  g_ra.refusals = 0;

  if (!ensure_buffer(needed_capacity())) {
    if (!g_ra.told_no_buffer) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    g_ra.told_no_buffer = true;
    present(1);
    return true;
  }

  // The real frame's picture processing (which also runs HDMA) belongs to
  // the state the rollback returns to.
  present(0);
  size_t end = take_snapshot(g_ra.buffer, g_ra.capacity);
  if (!end) {
    present(1);
    return true;
  }

  uint8_t skip = g_snes.skip_draw;
  uint32_t frames = g_frame.frame_counter;
  Sdsp& dsp = g_snes.apu->dsp;
  uint32_t ring_write = sdsp_write_counter(&dsp);
  apu_sync_set_speculative(true);
  int depth = g_ra.depth;
  Ppu* ppu = g_snes.ppu;
  uint8_t* picture = ppu->out;
  for (int i = 1; i <= depth; i++) {
    bool hidden = i < depth;
    g_snes.skip_draw = hidden;
    frame_step(input);
    // The per-frame rendering runs for every speculative frame: it carries
    // HDMA and the sprite evaluation, so leaving it out would make the last
    // frame differ from the one the game will really reach. Without an
    // output buffer the renderer does all that but draws no pixels.
    if (hidden) {
      ppu->out = nullptr;
      present(0);
      ppu->out = picture;
    }
  }
  g_snes.skip_draw = skip;
  present(1);
  {
    AudioLockScope lock;
    sdsp_set_write_counter(&dsp, ring_write);
  }

  if (!restore_snapshot(g_ra.buffer, end)) {
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            depth);
    set_depth(0, false);
  } else {
    g_frame.frame_counter = frames;
  }
  g_snes.skip_draw = skip;
  apu_sync_set_speculative(false);
  return true;
}
