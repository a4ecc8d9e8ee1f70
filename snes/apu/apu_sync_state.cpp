// The CPU-APU clock sync record in the timing tail of a state. It is moved
// as the record stands (its layout is internal to one build, like the rest
// of the tail); the size check makes a new field a compile error here, so
// whoever adds one decides whether a state must carry it.
#include "snes/apu/apu_state.h"
#include "snes/apu/apu_sync.h"
#include "snes/state_stream.h"

static_assert(sizeof(ApuSyncState) == 72, "clock sync record changed: check what a state must carry");

void apu_sync_state(StateStream* s) {
  ApuSyncState copy = g_apu_sync;
  s->transfer(s, &copy, sizeof copy);
  if (state_applies(s)) {
    copy.speculative = 0;  // a state is never applied into a run-ahead frame's bookkeeping
    g_apu_sync = copy;
  }
}
