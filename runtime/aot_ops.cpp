// The slow paths of generated bodies: hand-overs to the interpreter and
// calls through the dispatcher for targets the translator could not bind.
#include "runtime/aot_ops.h"

#include <algorithm>
#include <cstdio>

#include "snes/scheduler.h"
#include "snes/snes.h"

uint64_t g_aot_instructions = 0;
bool g_aot_main_resumed = false;

void aot_io_catch_up(CpuState* c) {
  if (g_snes.cycles < c->master_clock) snes_catch_up(&g_snes, c->master_clock);
}

namespace {

// A slice's result as a body's status: an armed unwind travels up unchanged,
// a non-local exit keeps its code.
int32_t slice_status(int r) {
  if (g_bridge.unwind_armed) return AOT_STATUS_YIELD_UNWIND;
  return r >= 2 ? r - 2 : 0;
}

}  // namespace

int32_t aot_continue_interp(CpuState* c, uint32_t pc24, uint16_t depth, bool vector) {
  // The exit watermark sits just below the caller's return address, so the
  // routine's own RTS/RTL ends the slice and its inner calls do not.
  int r = bridge_run(c, {.pc24 = pc24 & 0xFFFFFF, .s_exit = uint16_t(c->S + depth), .vector_mode = vector});
  return slice_status(r);
}

int32_t aot_call_dynamic(CpuState* c, uint32_t target, uint8_t entry_kind) {
  target &= 0xFFFFFF;
  if (aot_available(c, target)) return aot_call(c, target, entry_kind);
  return bridge_call_interp(c, target);
}

void aot_note_rewrite(uint32_t entry24, uint32_t pc24) {
  uint64_t n = ++g_ram_body_stats.rewritten;
  if (n & (n - 1)) return;
  fprintf(stderr,
          "[ram-guard] $%06X rewrote its own code while it ran; running interpreter floor from $%06X [x%llu]\n",
          entry24 & 0xFFFFFF, pc24 & 0xFFFFFF, (unsigned long long)n);
  fflush(stderr);
}

int32_t aot_jump_dynamic(CpuState* c, uint32_t target, uint16_t depth, bool vector) {
  target &= 0xFFFFFF;
  // Our bodies leave the return address where it is, so a jump taken with
  // nothing pushed is a tail call of the target's body.
  if (depth == 0 && !vector && aot_available(c, target)) return aot_call(c, target, AOT_ENTRY_STOP);
  return aot_continue_interp(c, target, depth, vector);
}

namespace {

struct MainEntries {
  const ProgramModule* module;
  const uint32_t* pcs;
  int count;
};
MainEntries g_main_entries;

}  // namespace

bool aot_register_main_entries(const ProgramModule* module, const uint32_t* pcs, int count) {
  // The bridge looks resume points up by binary search.
  if (!std::is_sorted(pcs, pcs + count)) {
    fprintf(stderr, "[program-module] %s: resume points not in ascending order; none registered\n", module->id);
    return false;
  }
  g_main_entries = {module, pcs, count};
  return true;
}

const uint32_t* aot_main_entries(int* count) {
  // Only the tree that is bound: with another (or none) the interpreter
  // must not stop where no body will take over.
  if (!g_main_entries.module || g_main_entries.module != aot_bound_module()) {
    *count = 0;
    return nullptr;
  }
  *count = g_main_entries.count;
  return g_main_entries.pcs;
}

int32_t aot_main_handover(CpuState* c, uint32_t pc24) {
  // A main-thread slice of its own from here: it yields, waits or runs out
  // of time exactly as the interpreted main thread would, and leaves the
  // resume address for the frame driver.
  bool saved = interp_active;
  pc24 &= 0xFFFFFF;
  // The slice stops at the next resume point that has a body, unless it
  // starts on one (that body is the one giving way).
  int stops = 0;
  const uint32_t* stop_pcs = aot_main_entries(&stops);
  if (stops && bridge_stop_listed(stop_pcs, stops, pc24)) stops = 0;
  int r = bridge_run(c, {.pc24 = pc24, .s_exit = c->S, .mode = kBridgeModeScheduler,
                         .stop_pcs = stops ? stop_pcs : nullptr, .stop_count = stops});
  interp_active = saved;
  return r >= 2 ? r - 2 : 0;
}

int32_t aot_main_resume(CpuState* c, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  bridge_log_resume(YIELD_EXTERNAL, RESUME_SET, g_bridge.resume_pc, pc24, c->S);
  g_bridge.resume_pc = pc24;
  g_aot_main_resumed = true;
  return 0;
}

int32_t aot_main_after_call(CpuState* c, int32_t status) {
  if (!g_bridge.unwind_armed) return status;
  bridge_log_resume(YIELD_DEADLINE_UNWIND, RESUME_SET, g_bridge.resume_pc, g_bridge.unwind_pc, c->S);
  g_bridge.resume_pc = g_bridge.unwind_pc;
  g_bridge.unwind_armed = 0;
  g_bridge.unwind_owner = 0;
  g_bridge.unwind_by_deadline = 0;
  g_bridge.deadline_fired = 0;
  return 0;
}
