// The CPU-APU clock sync record in the timing tail of a state. It is moved
// as the record stands (its layout is internal to one build, like the rest
// of the tail); the size check makes a new field a compile error here, so
// whoever adds one decides whether a state must carry it.
#include "snes/apu/apu_state.h"
#include "snes/apu/apu_sync.h"
#include "snes/state_stream.h"

static_assert(sizeof(ApuSyncState) == 72, "clock sync record changed: check what a state must carry");

namespace {

// The record as laid out in memory, with the gap after the flags zero
// rather than whatever the live record's gap holds.
void sync_image(ApuSyncState* r) {
  const ApuSyncState& g = g_apu_sync;
  memset(static_cast<void*>(r), 0, sizeof *r);
  r->guest_sync = g.guest_sync;
  r->frame_periods_on = g.frame_periods_on;
  r->speculative = g.speculative;
  r->frame_counter = g.frame_counter;
  r->frame_start_clock = g.frame_start_clock;
  r->base_master = g.base_master;
  r->base_apu = g.base_apu;
  r->apu_frame_target = g.apu_frame_target;
  r->apu_frame_credit = g.apu_frame_credit;
  r->last_apu_touches = g.last_apu_touches;
  r->last_touch_ms = g.last_touch_ms;
  r->last_flush_master = g.last_flush_master;
}

}  // namespace

void apu_sync_state(StateStream* s) {
  ApuSyncState copy;
  sync_image(&copy);
  s->transfer(s, &copy, sizeof copy);
  if (state_applies(s)) {
    copy.speculative = 0;  // a state is never applied into a run-ahead frame's bookkeeping
    g_apu_sync = copy;
  }
}
