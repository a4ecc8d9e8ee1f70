// Interpreter slices: the per-step checks of each mode, the clock, the
// bounce into generated code and the yields that end a slice.
#include "runtime/bridge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge_internal.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_hooks.h"
#include "snes/cpu/opcode_facts.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

using namespace bridge_detail;

namespace {

// Size of the ring of kept states. It must be a power of two, because the slot is picked by
// total_steps & (kQuiescentSlots - 1). It must also be at most 64, because each bucket's qmask
// entry has one bit per slot. The bucket index (the top six bits of the hash) likewise spans 64
// values.
constexpr int kQuiescentSlots = 64;
constexpr int kQuiescentReach = 256;  // steps back a repeat may be found
// Number of loop heads poll_gate tracks at once. A new head replaces them round-robin through
// poll_next.
constexpr int kPollHeads = 4;
constexpr int kPollBack = 64;         // bytes a loop branch may go back
// The first eight instructions of a slice are kept only for the step-cap report.
constexpr int kHeadSteps = 8;
// Process-wide report limits, so a looping title cannot flood stderr.
constexpr int kCapReports = 32;
constexpr int kCapDiagAddresses = 256;
constexpr int kNlrReports = 8;
// Coverage's timing hook runs once per 16384 diagnostic instructions, counted across all slices.
constexpr uint64_t kCoverageTimingEvery = 16384;
// Multiplier that spreads the mixed state bits before quiescent takes the top six as the bucket.
constexpr uint64_t kHashMul = 0x9E3779B97F4A7C15ull;

// The edge a control transfer after each kind of instruction is logged as.
constexpr uint8_t edge_kind_of(OpFlow flow) {
  // A transfer that follows an instruction with no control flow of its own (OpFlow::None) falls
  // through to EDGE_EXTERNAL.
  switch (flow) {
    case OpFlow::Branch: return EDGE_BRANCH;
    case OpFlow::Jump:
    case OpFlow::IndirectJump: return EDGE_JUMP;
    case OpFlow::Call: return EDGE_CALL;
    case OpFlow::Return:
    case OpFlow::ReturnFromInterrupt: return EDGE_RETURN;
    case OpFlow::Vector: return EDGE_VECTOR;
    case OpFlow::None: break;
  }
  return EDGE_EXTERNAL;
}

// One kept machine state. w is the packed state, step is the total_steps at which it was kept, and
// repeats is how many earlier matches chained into it. bucket is the qmask entry holding its bit,
// and used tells whether an overwrite must clear that bit first.
struct QuiescentState {
  uint64_t w[4];
  uint64_t step;
  uint32_t repeats;
  uint8_t bucket;
  uint8_t used;
};

// A backward-branch target seen by poll_gate, with the registers and the write and I/O-read
// counters at its last visit.
struct PollHead {
  uint32_t pc;
  uint64_t w0, w1, writes, io_reads;
  uint64_t step;
  uint8_t used;
};

// The whole state of one bridge_run call. It is zeroed with memset before setup, so every flag
// starts false and every counter at zero.
struct Slice {
  InterpCpu ic;
  // kBridgeModePlain, kBridgeModeScheduler, or otherwise the address at which a flag slice reads
  // flag_addr.
  int32_t mode;
  bool sched;
  bool yield_flag;
  bool vector_mode;
  bool reset_steps;
  bool poll_gate;
  bool nested_check;
  bool feed_apu;
  bool has_coproc;
  bool exact_sched;  // coprocessor boards: the scheduler follows every instruction
  bool deadline_unwind;  // interpreting for generated code under the scheduler
  uint32_t entry_pc;
  // The stack pointer at entry. In a plain slice, a return that leaves S above it ends the slice.
  uint16_t s_exit;
  // Optional caller slots: the PC after the last step that made progress, and the return target
  // that ended a plain slice.
  uint32_t* out_progress;
  uint32_t* out_exit;
  uint32_t flag_addr;
  uint8_t want;
  // Sorted resume points (bridge_stop_listed binary-searches them); stop_count is 0 when there are
  // none.
  const uint32_t* stop_pcs;
  int stop_count;
  // Reset to zero whenever a step writes or changes a read, so the cap counts only steps without
  // progress.
  uint64_t steps;        // towards the step cap
  uint64_t total_steps;  // monotonic, for the histories
  uint64_t last_writes, last_changed;
  // The previous instruction, used to tell a fall-through from a control transfer.
  bool has_prev;
  uint32_t prev_pc;
  uint8_t prev_op;
  uint8_t prev_len;
  uint32_t head_pc[kHeadSteps];
  uint8_t head_op[kHeadSteps];
  int head_count;
  QuiescentState q[kQuiescentSlots];
  uint64_t q_epoch_writes, q_epoch_reads;
  // Per bucket, one bit for each slot currently holding a state of that bucket.
  uint64_t qmask[kQuiescentSlots];
  PollHead poll[kPollHeads];
  int poll_next;
};

uint32_t g_cap_reports = 0;
// Last PCs already given a [diag] line. Once the array is full, cap_diag_new still reports new PCs
// but can no longer remember them.
uint32_t g_cap_diag[kCapDiagAddresses];
int g_cap_diag_count = 0;
uint32_t g_nlr_reports = 0;
uint64_t g_coverage_count = 0;

inline uint32_t pc_of(const InterpCpu& c) { return uint32_t(c.PB) << 16 | c.PC; }

// The working set is the register record both sides share.
void load_ws(InterpCpu& c, const CpuState* cpu) { static_cast<CpuRegs&>(c) = *cpu; }

// Copies the shared register record, then rebuilds cpu->P from the interpreter's separate flag
// fields.
void store_ws(const InterpCpu& c, CpuState* cpu) {
  static_cast<CpuRegs&>(*cpu) = c;
  cpu->P = interp_pack_p(&c);
}

// The console's IRQ flag, or the cartridge coprocessor's line when that hook is installed.
inline bool irq_line() {
  return g_snes.irq_flag || (g_frame_hooks.coproc_irq_line && g_frame_hooks.coproc_irq_line());
}

// Every exit that hands state back goes through here: registers are written back and pending APU
// time is flushed before the result is returned.
int leave(Slice& sl, CpuState* cpu, int r) {
  store_ws(sl.ic, cpu);
  bridge_flush_apu(cpu);
  return r;
}

// Ends the slice with result 1 and records the 24-bit address where the next slice resumes. The
// previous resume_pc is logged alongside the new one.
int yield_set(Slice& sl, CpuState* cpu, uint8_t kind, uint32_t at) {
  bridge_log_resume(kind, RESUME_SET, g_bridge.resume_pc, at, sl.ic.S);
  g_bridge.resume_pc = at & 0xFFFFFF;
  return leave(sl, cpu, 1);
}

// Instead of a resume address, arms an unwind that each body between here and slice depth owner
// carries outward. Clearing unwind_by_deadline makes bounce treat it as an ordinary unwind, which
// its owner consumes.
void arm_unwind(uint8_t kind, uint32_t at, int32_t owner, uint16_t s) {
  bridge_log_resume(kind, RESUME_UNWIND_ARM, g_bridge.unwind_armed ? g_bridge.unwind_pc : 0, at, s);
  g_bridge.unwind_armed = 1;
  g_bridge.unwind_pc = at & 0xFFFFFF;
  g_bridge.unwind_owner = owner;
  g_bridge.unwind_by_deadline = 0;
}

void clear_unwind() {
  g_bridge.unwind_armed = 0;
  g_bridge.unwind_pc = 0;
  g_bridge.unwind_owner = 0;
  g_bridge.unwind_by_deadline = 0;
}

// Time that passes without the interpreter (the wait-loop fast path).
void advance_clock(uint32_t cpu_cycles, uint32_t master, bool coproc) {
  // coproc_clock is moved to the new clock; snes_catch_up and, for coprocessor boards,
  // cart_catch_up then run the rest of the machine up to it.
  g_cpu.cpu_cycles += cpu_cycles;
  g_cpu.master_clock += master;
  g_cpu.coproc_clock = g_cpu.master_clock;
  snes_catch_up(&g_snes, g_cpu.master_clock);
  if (coproc) cart_catch_up(&g_cart, g_cpu.master_clock);
}

BridgeWaitLoop g_wait_loops[kBridgeWaitLoops];
int g_wait_loop_count = 0;
int8_t g_wait_loop_bytes_ok[kBridgeWaitLoops];  // -1 untested, 0 no, 1 yes

// The installed wait loop whose LDA or BEQ sits at the current address, or
// null. The loop's bytes are checked once per installation.
const BridgeWaitLoop* wait_loop_at(CpuState* cpu, uint32_t pc) {
  // The first installed loop whose LDA or BEQ address matches decides the result, even when its
  // bytes failed the check.
  for (int i = 0; i < g_wait_loop_count; i++) {
    const BridgeWaitLoop& w = g_wait_loops[i];
    if (pc != w.pc24 && pc != w.pc24 + 2) continue;
    // Bytes are read once and cached until bridge_set_wait_loops reinstalls or bridge_reset marks
    // them untested.
    if (g_wait_loop_bytes_ok[i] < 0) {
      const uint8_t want[4] = {0xA5, w.dp, 0xF0, 0xFC};  // LDA dp / BEQ back to it
      g_wait_loop_bytes_ok[i] = 1;
      for (int k = 0; k < 4; k++)
        if (cpu_read8(cpu, uint8_t(w.pc24 >> 16), uint16_t(w.pc24 + k)) != want[k]) g_wait_loop_bytes_ok[i] = 0;
    }
    return g_wait_loop_bytes_ok[i] ? &w : nullptr;
  }
  return nullptr;
}

// A title's LDA dp / BEQ wait loop for its V-timer IRQ, run without the
// interpreter. Returns a slice result, or -1 to go on interpreting.
int wait_loop_fast_path(Slice& sl, CpuState* cpu) {
  InterpCpu& c = sl.ic;
  if (c.I || !c.m || c.e || c.D || g_bridge.bus_counting) return -1;
  const BridgeWaitLoop* w = wait_loop_at(cpu, pc_of(c));
  // The loop qualifies only while the V-timer IRQ is enabled on exactly the line the loop was
  // installed for.
  if (!w || !g_snes.v_irq_enabled || g_snes.v_timer != w->v_timer) return -1;
  // LDA dp and BEQ are two bytes each, so lda, beq and after sit at offsets 0, 2 and 4 within the
  // bank.
  const uint16_t lda = uint16_t(w->pc24), beq = uint16_t(w->pc24 + 2), after = uint16_t(w->pc24 + 4);
  auto checks = [&]() -> int {
    if (g_snes.irq_flag && !c.I) return yield_set(sl, cpu, YIELD_D9_IRQ, pc_of(c));
    if (g_bridge.deadline && g_cpu.master_clock >= g_bridge.deadline)
      return yield_set(sl, cpu, YIELD_D9_DEADLINE, pc_of(c));
    return -1;
  };
  // Each turn charges what the interpreter would: LDA 3 cycles (18 master), BEQ taken 3 (18), not
  // taken 2 (12). One idle spin is 36 master cycles, and advance_clock's snes_catch_up is what can
  // raise irq_flag during it.
  for (;;) {
    if (int r = checks(); r >= 0) return r;
    // Entered at the BEQ: its branch uses the Z left by the LDA the interpreter already ran.
    if (c.PC == beq) {
      if (!c.Z) {
        c.PC = after;
        advance_clock(2, 12, sl.has_coproc);
        return -1;
      }
      c.PC = lda;
      advance_clock(3, 18, sl.has_coproc);
      continue;
    }
    // The byte comes straight from g_ram, not through the bus; Z and N are set as an 8-bit LDA
    // sets them.
    uint8_t v = g_ram[w->dp];
    c.A = uint16_t((c.A & 0xFF00) | v);
    c.Z = v == 0;
    c.N = v >> 7;
    advance_clock(3, 18, sl.has_coproc);
    c.PC = beq;
    if (int r = checks(); r >= 0) return r;
    // A nonzero byte means the BEQ is not taken: the fast path ends after it and the interpreter
    // continues at after.
    if (v) {
      c.PC = after;
      advance_clock(2, 12, sl.has_coproc);
      return -1;
    }
    c.PC = lda;
    advance_clock(3, 18, sl.has_coproc);
  }
}

// The whole state, packed; the hash only picks a bucket.
inline void pack_state(const InterpCpu& c, uint64_t w[4]) {
  // Layout: 24-bit PC, DB at bit 24, D at 32, packed P at 48, e at 56; then A, X, Y and S 16 bits
  // each. w[2] and w[3] are the write and volatile-read counters, so any write makes every later
  // state new.
  w[0] = uint64_t(pc_of(c)) | uint64_t(c.DB) << 24 | uint64_t(c.D) << 32 | uint64_t(interp_pack_p(&c)) << 48 |
         uint64_t(c.e) << 56;
  w[1] = uint64_t(c.A) | uint64_t(c.X) << 16 | uint64_t(c.Y) << 32 | uint64_t(c.S) << 48;
  w[2] = g_bridge.write_count;
  w[3] = g_bridge.volatile_reads;
}

// True on the second repeat of an earlier state with no volatile read
// between. States are kept for the slice's first step and for every step
// that a control transfer reached: a repeating state without a transfer in
// between is impossible, and sampling only those keeps the check off the
// straight-line path.
bool quiescent(Slice& sl) {
  uint64_t w[4];
  pack_state(sl.ic, w);
  // The top six bits of the mixed hash give a bucket in 0..63.
  uint64_t h = (w[0] ^ (w[1] << 1) ^ (w[1] >> 63) ^ (w[2] << 17) ^ (w[3] << 29)) * kHashMul;
  uint8_t bucket = uint8_t(h >> 58);
  uint32_t repeats = 0;
  // Writes and volatile reads only ever count up and are part of the state:
  // once they moved past the newest kept state, no kept state can match.
  bool same_epoch = sl.q_epoch_writes == w[2] && sl.q_epoch_reads == w[3];
  sl.q_epoch_writes = w[2];
  sl.q_epoch_reads = w[3];
  // Walks the set bits of the bucket's mask; each lowest set bit (ctz) is a slot to compare.
  for (uint64_t m = same_epoch ? sl.qmask[bucket] : 0; m; m &= m - 1) {
    const QuiescentState& e = sl.q[__builtin_ctzll(m)];
    // A match needs the full packed state, not just the bucket, and must lie at most
    // kQuiescentReach steps back. The best chain wins. Example: the same state kept at steps 10,
    // 20 and 30 gets repeats 0, 1, 2, and the third returns true.
    if (e.w[0] == w[0] && e.w[1] == w[1] && e.w[2] == w[2] && e.w[3] == w[3] &&
        sl.total_steps - e.step <= kQuiescentReach && e.repeats + 1 > repeats)
      repeats = e.repeats + 1;
  }
  // The ring slot is overwritten in step order; the old occupant's bit is removed from its bucket
  // before the new bit is set.
  int slot = int(sl.total_steps & (kQuiescentSlots - 1));
  QuiescentState& s = sl.q[slot];
  if (s.used) sl.qmask[s.bucket] &= ~(1ull << slot);
  s = {{w[0], w[1], w[2], w[3]}, sl.total_steps, repeats, bucket, 1};
  sl.qmask[bucket] |= 1ull << slot;
  return repeats >= 2;
}

// Flag slices yield with a resume address. A nested plain slice instead arms an unwind for the
// enclosing slice's depth (owner_depth - 1), which ends the chain of slices and bodies in between.
int poll_yield(Slice& sl, CpuState* cpu, uint8_t kind, uint32_t at) {
  if (sl.yield_flag) return yield_set(sl, cpu, kind, at);
  arm_unwind(kind, at, g_bridge.owner_depth - 1, sl.ic.S);
  return leave(sl, cpu, 1);
}

// Short polling loops and the controller wait; -1 when neither applies.
int poll_gate(Slice& sl, CpuState* cpu, uint32_t pc) {
  InterpCpu& c = sl.ic;
  // A move backwards within the same bank by at most kPollBack bytes from the previous instruction
  // is treated as a loop branch back to a head at pc.
  if (sl.has_prev && (pc >> 16) == (sl.prev_pc >> 16) && pc <= sl.prev_pc && sl.prev_pc - pc <= kPollBack) {
    uint64_t w0 = uint64_t(pc) | uint64_t(c.DB) << 24 | uint64_t(c.D) << 32 | uint64_t(interp_pack_p(&c)) << 48 |
                  uint64_t(c.e) << 56;
    uint64_t w1 = uint64_t(c.A) | uint64_t(c.X) << 16 | uint64_t(c.Y) << 32 | uint64_t(c.S) << 48;
    PollHead* head = nullptr;
    for (PollHead& p : sl.poll)
      if (p.used && p.pc == pc) head = &p;
    // Same registers, no writes, no I/O reads and within kQuiescentReach steps of the last visit:
    // the loop cannot make progress, so it yields at its head.
    if (head && head->w0 == w0 && head->w1 == w1 && head->writes == g_bridge.write_count &&
        head->io_reads == g_bridge.io_reads && sl.total_steps - head->step <= kQuiescentReach)
      return poll_yield(sl, cpu, YIELD_STABLE_POLL, pc);
    // A new head takes the next slot round-robin; a known head that changed is simply refreshed
    // with the new snapshot.
    if (!head) {
      head = &sl.poll[sl.poll_next];
      sl.poll_next = (sl.poll_next + 1) % kPollHeads;
    }
    *head = {pc, w0, w1, g_bridge.write_count, g_bridge.io_reads, sl.total_steps, 1};
  }
  // With Z set, a backward BEQ (0xF0) whose eight preceding bytes equal kPattern yields with the
  // branch target as its address, computed as PC + 2 + disp within PB.
  if (c.Z && cpu_read8(cpu, c.PB, c.PC) == 0xF0) {
    int8_t disp = int8_t(cpu_read8(cpu, c.PB, uint16_t(c.PC + 1)));
    if (disp < 0) {
      static const uint8_t kPattern[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
      bool match = true;
      for (int i = 0; i < 8 && match; i++)
        match = cpu_read8(cpu, c.PB, uint16_t(c.PC - 8 + i)) == kPattern[i];
      if (match) {
        uint32_t target = uint32_t(c.PB) << 16 | uint16_t(c.PC + 2 + disp);
        return poll_yield(sl, cpu, YIELD_JOYPAD_WAIT, target);
      }
    }
  }
  return -1;
}

// Binary search over interp_targets, which must be sorted ascending. Bit 23 is dropped, so an
// address in bank $80 matches the entry for bank $00.
bool interp_target_excluded(uint32_t target) {
  const BridgeSwitches& s = g_bridge_switches;
  if (!s.interp_target_count) return false;
  uint32_t t = target & 0x7FFFFF;
  int lo = 0, hi = s.interp_target_count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (s.interp_targets[mid] == t) return true;
    if (s.interp_targets[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

// Packs e, m and x into three bits, e.g. native with 8-bit A and 16-bit index gives 2.
inline uint8_t width_byte(const InterpCpu& c) { return uint8_t(c.e * 4 + c.m * 2 + c.x); }

// Reports a site whose target has no body, through whichever coverage hooks are installed.
void record_gap(const InterpCpu& c, uint32_t site, uint32_t target, uint8_t kind) {
  if (!g_coverage_hooks.on) return;
  if (g_coverage_hooks.record_site) g_coverage_hooks.record_site(site, target, width_byte(c), kind);
  if (g_coverage_hooks.ram_routine) g_coverage_hooks.ram_routine(target, site, width_byte(c));
}

// After a call instruction. Returns -1 to go on interpreting, else the
// slice's result.
int bounce(Slice& sl, CpuState* cpu, uint32_t site, uint8_t op) {
  InterpCpu& c = sl.ic;
  // The call has already executed, so PC is the target and the return address is on the stack;
  // aot_available and aot_call read these registers.
  store_ws(c, cpu);
  uint32_t target = pc_of(c);
  // Only plain slices bounce into bodies unless the lle_bounce switch allows it.
  if (sl.mode != kBridgeModePlain && !g_bridge_switches.lle_bounce) return -1;
  if (interp_target_excluded(target)) return -1;
  if (!aot_available(cpu, target)) {
    record_gap(c, site, target, kCoverageSiteCallGap);
    return -1;
  }
  if (g_bridge.apu_pending >= uint64_t(g_bridge_switches.apu_flush_thresh)) bridge_flush_apu(cpu);
  // The body runs with bounce_owner_depth set to this slice's depth, so
  // bridge_yield_to_interpreter inside it names this slice as the unwind's owner. Every saved
  // value is restored after the call.
  int32_t saved_owner = g_bridge.bounce_owner_depth;
  int saved_stack = recomp_stack_depth();
  bool saved_active = interp_active;
  g_bridge.bounce_owner_depth = g_bridge.owner_depth;
  interp_active = false;
  // Cleared so that unwind_by_deadline reflects only a deadline met during this call.
  g_bridge.deadline_fired = 0;
  bridge_log_edge(EDGE_AOT_CALL, site, target, c.S, op);
  interp_current_pc = 0;
  sched_catch_up();
  // 0x22 (JSL) enters as a long call; any other call opcode enters as JSR.
  int32_t status = aot_call(cpu, target, op == 0x22 ? AOT_ENTRY_JSL : AOT_ENTRY_JSR);
  // A zero horizon makes the next interpreted step catch the scheduler up to whatever the body
  // ran.
  g_sched_horizon = 0;
  g_bridge.bounce_owner_depth = saved_owner;
  while (recomp_stack_depth() > saved_stack) recomp_stack_pop();
  interp_active = saved_active;
  load_ws(c, cpu);
  // Clearing has_prev makes the next step count as a transfer, not as a fall-through from the
  // call.
  sl.has_prev = false;

  // The body pulled its own return address, so PC is set past the call and any inline argument
  // bytes. Example: a JSL at $808000 to a target with 2 inline bytes continues at $808006.
  auto continue_after_call = [&]() {
    int len = op == 0x22 ? 4 : 3;
    c.PB = uint8_t(site >> 16);
    c.PC = uint16_t(site + len + aot_inline_arg_bytes(target));
    if (sl.reset_steps) sl.steps = 0;
    return -1;
  };
  if (status == 0) return continue_after_call();
  if (!g_bridge.unwind_armed) {
    // The body returned past this slice's own frame when S lies above the exit S. The signed
    // 16-bit difference keeps this correct when S wraps.
    bool above = !g_bridge.mode_nonzero && int16_t(uint16_t(cpu->S - g_bridge.s_exit)) > 0;
    if (status == 1 && !above) return continue_after_call();
    // Flag and scheduler slices contain such an exit: it is reported at most kNlrReports times and
    // the slice ends with 0.
    if (sl.mode != kBridgeModePlain) {
      if (g_nlr_reports < kNlrReports) {
        g_nlr_reports++;
        fprintf(stderr,
                "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                int(status), target, current_frame(), site, sl.s_exit, cpu->S, g_bridge.s_exit);
      }
      return leave(sl, cpu, 0);
    }
    store_ws(c, cpu);
    // At the outermost owner the result is 1. Deeper slices return status + 2, which
    // bridge_call_interp turns back into the status.
    return g_bridge.owner_depth < 2 ? 1 : status + 2;
  }
  // A deadline unwind becomes the resume address in a scheduler or flag slice. A plain slice
  // leaves it armed and ends with 1, so outer code carries it on.
  if (g_bridge.unwind_by_deadline) {
    if (sl.mode != kBridgeModePlain) {
      bridge_log_resume(YIELD_DEADLINE_UNWIND, RESUME_SET, g_bridge.resume_pc, g_bridge.unwind_pc, c.S);
      g_bridge.resume_pc = g_bridge.unwind_pc;
      clear_unwind();
    }
    return leave(sl, cpu, 1);
  }
  // The unwind belongs to an outer slice: end this one with 1 and leave the unwind armed.
  if (g_bridge.unwind_owner != g_bridge.owner_depth) {
    store_ws(c, cpu);
    return 1;
  }
  // The unwind is ours: consume it and continue interpreting at its address with the registers the
  // body left.
  uint32_t to = g_bridge.unwind_pc;
  bridge_log_resume(YIELD_UNWIND, RESUME_UNWIND_CONSUME, site, to, c.S);
  clear_unwind();
  load_ws(c, cpu);
  c.PB = uint8_t(to >> 16);
  c.PC = uint16_t(to);
  bridge_log_edge(EDGE_EXTERNAL, site, to, c.S, op);
  return -1;
}

bool cap_diag_new(uint32_t pc) {
  for (int i = 0; i < g_cap_diag_count; i++)
    if (g_cap_diag[i] == pc) return false;
  if (g_cap_diag_count < kCapDiagAddresses) g_cap_diag[g_cap_diag_count++] = pc;
  return true;
}

// The first kCapReports hits dump the head steps and newest edges. Outside vector mode the resume
// address is set to the current PC; the slice ends with 0.
int step_cap(Slice& sl, CpuState* cpu, uint32_t last_pc, uint8_t last_op) {
  InterpCpu& c = sl.ic;
  if (g_cap_reports < kCapReports) {
    g_cap_reports++;
    fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
            sl.entry_pc, last_pc, last_op, c.m, c.x, c.DB, c.S, c.A, interp_pack_p(&c));
    fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < sl.head_count; i++) fprintf(stderr, " $%06X/%02X", sl.head_pc[i], sl.head_op[i]);
    fprintf(stderr, "\n[interp_cap] edges:");
    for (int i = 0; i < 8; i++) {
      const EdgeRecord* e = bridge_edge_newest(i);
      if (!e) break;
      fprintf(stderr, " $%06X>$%06X(%s x%u)", e->from, e->to, edge_kind_name(e->kind), e->count);
    }
    fprintf(stderr, "\n");
    if (g_bridge_switches.interp_trace) interp_recent(256, stderr);
  }
  if (!sl.vector_mode) {
    bridge_log_resume(YIELD_STEP_CAP, RESUME_SET, g_bridge.resume_pc, pc_of(c), c.S);
    g_bridge.resume_pc = pc_of(c);
  }
  store_ws(c, cpu);
  bridge_flush_apu(cpu);
  if (cap_diag_new(last_pc)) {
    fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", last_pc,
            last_op, c.m, c.x, c.DB, c.A, c.X, c.Y, c.S);
    // For a CMP absolute (0xCD) at the last PC, also prints the operand and the byte it reads in
    // bank DB.
    if (last_op == 0xCD) {
      uint16_t operand = uint16_t(cpu_read8(cpu, uint8_t(last_pc >> 16), uint16_t(last_pc + 1)) |
                                  cpu_read8(cpu, uint8_t(last_pc >> 16), uint16_t(last_pc + 2)) << 8);
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(cpu, c.DB, operand));
    }
  }
  return 0;
}

// Reached when PB is $40-$7D or $C0 or above; the process exits with status 43 after dumping the
// call and step histories.
[[noreturn]] void trap_badpb(const Slice& sl, uint32_t pc, uint8_t op) {
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — corrupted control "
          "transfer\n",
          pc >> 16, pc, op, current_frame(), sl.ic.S);
  recomp_stack_print(stderr);
  interp_recent(64, stderr);
  fflush(stderr);
  exit(43);
}

// Each trace runs only when its switch is set; pctrace is a period in steps, tested nonzero before
// the modulo.
void diag_step(Slice& sl, uint32_t pc, uint8_t op, uint16_t d_before) {
  const BridgeSwitches& s = g_bridge_switches;
  if (s.xce_trace && op == 0xFB)
    fprintf(stderr, "[xce] pc=$%06X e=%u m=%u x=%u\n", pc, sl.ic.e, sl.ic.m, sl.ic.x);
  if (s.dtrace && sl.ic.D != d_before) fprintf(stderr, "[interp_d] pc=$%06X D=$%04X -> $%04X\n", pc, d_before, sl.ic.D);
  if (s.pctrace && g_interp_stats.steps % s.pctrace == 0)
    fprintf(stderr, "[pctrace] step=%llu pc=$%06X\n", (unsigned long long)g_interp_stats.steps, pc);
}

// The opcode as the bridge's read callback would return it. Plain ROM is
// read through the page cache: such a read has no effect that the
// interpreter's own fetch does not repeat at once.
inline uint8_t fetch_opcode(uint32_t pc) {
  if (const uint8_t* p = rom_cache_lookup(pc)) return *p;
  return bus_read(nullptr, pc);
}

// Diag adds the per-instruction diagnostics: the step and edge logs, the
// bad-bank trap, the state write-back before every instruction, the trace
// lines, coverage counts and the interpreter's own sampling. The slice picks its
// instantiation once, so none of that is tested per instruction when off.
template <bool Diag>
int run_slice(Slice& sl, CpuState* cpu) {
  // Per step: the mode's checks, the flag watch, the nested watch and the stop list come before
  // the fetch. Then the step is executed, the clock charged, progress tracked, WAI/STP handled,
  // and control flow dispatched.
  InterpCpu& c = sl.ic;
  const BridgeSwitches& sw = g_bridge_switches;
  const uint64_t cap = sw.step_cap;
  for (;;) {
    uint32_t pc = pc_of(c);
    if (sl.sched) {
      // Skipped while steps is zero, that is at the slice's first step and right after a step that
      // made progress.
      if (sl.steps != 0 && !c.I && irq_line()) return yield_set(sl, cpu, YIELD_IRQ_PENDING, pc);
      if (g_bridge.deadline && g_cpu.master_clock >= g_bridge.deadline) return yield_set(sl, cpu, YIELD_DEADLINE, pc);
      // The fast path may move PC to after the loop, so pc is read again.
      if (!sw.no_d9ff && g_wait_loop_count) {
        int r = wait_loop_fast_path(sl, cpu);
        if (r >= 0) return r;
        pc = pc_of(c);
      }
      // Quiescence is sampled only where a transfer arrived; straight-line code cannot repeat a
      // state.
      bool transfer = !sl.has_prev || pc != ((sl.prev_pc & 0xFF0000) | uint16_t(sl.prev_pc + sl.prev_len));
      if (transfer && quiescent(sl)) return yield_set(sl, cpu, YIELD_QUIESCENT, pc);
    } else if (sl.deadline_unwind && g_bridge.deadline && g_cpu.master_clock >= g_bridge.deadline &&
               bridge_deadline_passed(cpu)) {
      // The frame's time ran out inside a routine a body handed to us: stop
      // here as the main thread would and let the unwind carry the address
      // through the bodies to the scheduler slice.
      store_ws(c, cpu);
      // bridge_deadline_passed has just set deadline_fired, so the armed unwind is marked as a
      // deadline unwind for bounce.
      bridge_yield_to_interpreter(cpu, pc);
      bridge_flush_apu(cpu);
      return 1;
    } else if (sl.poll_gate) {
      int r = poll_gate(sl, cpu, pc);
      if (r >= 0) return r;
    }
    // In a flag slice, reaching the watched address ends the slice with resume_pc there once the
    // bank-0 flag byte equals want.
    if (sl.yield_flag && (pc & 0x7FFFFF) == (uint32_t(sl.mode) & 0x7FFFFF)) {
      uint8_t flag = cpu_read8(cpu, 0, uint16_t(sl.flag_addr));
      if (flag == sl.want) {
        bridge_log_resume(YIELD_FLAG, RESUME_SET, g_bridge.resume_pc, pc, c.S);
        store_ws(c, cpu);
        g_bridge.resume_pc = pc;
        return 1;
      }
      // The five bytes at PC are compared with a pattern built around flag_addr. On a match, DB
      // becomes PB and the 8-bit-accumulator flag is set. After 16 steps the slice ends with 1
      // without setting a resume address.
      const uint8_t spin[5] = {0xAD, uint8_t(sl.flag_addr), uint8_t(sl.flag_addr >> 8), 0xD0, 0xFB};
      bool spinning = true;
      for (int i = 0; i < 5 && spinning; i++) spinning = cpu_read8(cpu, c.PB, uint16_t(c.PC + i)) == spin[i];
      if (spinning) {
        c.DB = c.PB;
        interp_set_flags(&c, interp_pack_p(&c) | 0x20);
        if (sl.total_steps > 16) return leave(sl, cpu, 1);
      }
    }
    // A plain slice nested under a flag slice watches the outer slice's address and flag. When
    // they match, it arms an unwind for the enclosing depth.
    if (sl.nested_check && (pc & 0x7FFFFF) == (g_bridge.watch_pc & 0x7FFFFF)) {
      if (cpu_read8(cpu, 0, uint16_t(g_bridge.watch_flag_addr)) == g_bridge.watch_want) {
        arm_unwind(YIELD_NESTED_HANDOFF, pc, g_bridge.owner_depth - 1, c.S);
        store_ws(c, cpu);
        return 1;
      }
    }
    if (sl.stop_count && bridge_stop_listed(sl.stop_pcs, sl.stop_count, pc)) {
      store_ws(c, cpu);
      // A resume point in work RAM whose guard refuses (the game has
      // rewritten the code) is no stop: the interpreter runs on.
      if (aot_available(cpu, pc)) {
        bridge_flush_apu(cpu);
        sched_catch_up();
        aot_call(cpu, pc, AOT_ENTRY_STOP);
        return 1;
      }
    }

    uint8_t op = fetch_opcode(pc);
    if constexpr (Diag) {
      if (sw.trap_badpb && ((c.PB >= 0x40 && c.PB <= 0x7D) || c.PB >= 0xC0)) trap_badpb(sl, pc, op);
      if (sw.step_logs) {
        // Ring log: step_total keeps counting while the index wraps at kStepLogCapacity.
        StepRecord& rec = g_bridge_logs.steps[g_bridge_logs.step_total++ % kStepLogCapacity];
        rec = {pc, int32_t(g_frame.frame_counter), c.S, op};
        if (sl.has_prev) {
          uint32_t fall = (sl.prev_pc & 0xFF0000) | uint16_t(sl.prev_pc + sl.prev_len);
          if (pc != fall) bridge_log_edge(edge_kind_of(kOpcodeFacts[sl.prev_op].flow), sl.prev_pc, pc, c.S, sl.prev_op);
        }
      }
    }
    if (sl.head_count < kHeadSteps) {
      sl.head_pc[sl.head_count] = pc;
      sl.head_op[sl.head_count++] = op;
    }
    sl.has_prev = true;
    sl.prev_pc = pc;
    sl.prev_op = op;
    // The length is taken with the widths before execution, the widths the instruction was fetched
    // under.
    sl.prev_len = uint8_t(opcode_length(op, c.m, c.x));
    [[maybe_unused]] uint16_t d_before = c.D;
    if constexpr (Diag) {
      if (sw.wlog_state) store_ws(c, cpu);
    }

    // The bus callbacks add up the master cycles and the number of transfers only while
    // bus_counting is set.
    interp_current_pc = pc;
    g_bridge.bus_master = 0;
    g_bridge.bus_xfers = 0;
    g_bridge.bus_counting = 1;
    int cyc = Diag ? interp_step_diag(&c) : interp_step_plain(&c);
    g_bridge.bus_counting = 0;
    // A step reporting no cycles is charged one, so the clock always moves.
    if (cyc < 1) cyc = 1;

    if constexpr (Diag) {
      if (g_coverage_hooks.on) {
        if (g_coverage_hooks.instruction)
          g_coverage_hooks.instruction(pc, uint8_t(c.m * 2 + c.x), c.e, uint32_t(cyc));
        if (++g_coverage_count % kCoverageTimingEvery == 0 && g_coverage_hooks.timing_step)
          g_coverage_hooks.timing_step();
      }
    }
    // Bus transfers are charged what the bus measured and the other cycles 6 master cycles each.
    // Example: 4 cycles with 3 transfers costing 22 gives 22 + 6 = 28.
    g_cpu.cpu_cycles += uint64_t(cyc);
    uint64_t delta = g_bridge.bus_master;
    if (uint32_t(cyc) > g_bridge.bus_xfers) delta += uint64_t(uint32_t(cyc) - g_bridge.bus_xfers) * 6;
    g_cpu.master_clock += delta;
    refresh_account();
    g_cpu.coproc_clock = g_cpu.master_clock;
    // The scheduler is caught up only past its horizon, except on coprocessor boards, which follow
    // every instruction.
    if (g_cpu.master_clock >= g_sched_horizon || sl.exact_sched) sched_catch_up();
    if (sl.has_coproc) cart_catch_up(&g_cart, g_cpu.master_clock);
    if (sl.feed_apu) {
      g_bridge.apu_pending += delta;
      if (g_bridge.apu_pending >= uint64_t(sw.apu_flush_thresh)) bridge_flush_apu(cpu);
    }
    if constexpr (Diag) diag_step(sl, pc, op, d_before);

    // A write or a changed read counts as progress: the APU is flushed, the step cap restarts and
    // the progress address is published.
    if (sl.sched && (g_bridge.write_count != sl.last_writes || g_bridge.changed_reads != sl.last_changed)) {
      sl.last_writes = g_bridge.write_count;
      sl.last_changed = g_bridge.changed_reads;
      bridge_flush_apu(cpu);
      sl.steps = 0;
      if (sl.out_progress) *sl.out_progress = pc_of(c);
    }

    if (__builtin_expect(c.waiting | c.stopped, 0)) {
      // STP holds the CPU at the instruction; WAI continues after it.
      uint32_t at = c.stopped ? pc : pc_of(c);
      if (c.stopped) {
        c.PC = uint16_t(pc);
        c.PB = uint8_t(pc >> 16);
      }
      c.waiting = c.stopped = 0;
      // A plain, non-vector slice clears the flags and interprets on. Other slices end with
      // wai_pending set, which bridge_take_wai later reads and clears.
      if (sl.mode != kBridgeModePlain || sl.vector_mode) {
        g_bridge.wai_pending = 1;
        bridge_log_resume(YIELD_WAI, RESUME_SET, g_bridge.resume_pc, at, c.S);
        g_bridge.resume_pc = at;
        return leave(sl, cpu, 1);
      }
    }

    switch (kOpcodeFacts[op].flow) {
      case OpFlow::ReturnFromInterrupt:
        // RTI ends a vector slice; elsewhere it is just executed.
        if (sl.vector_mode) return leave(sl, cpu, 1);
        break;
      case OpFlow::IndirectJump: {
        store_ws(c, cpu);
        uint32_t target = pc_of(c);
        if (!aot_available(cpu, target)) record_gap(c, pc, target, kCoverageSiteGotoGap);
        break;
      }
      case OpFlow::Jump:
        // A program that copies itself to work RAM jumps there from ROM:
        // capture the code where it lands, as for an indirect jump.
        if constexpr (Diag) {
          if (g_coverage_hooks.on && wram_index(pc) < 0) {
            uint32_t target = pc_of(c);
            if (wram_index(target) >= 0 && !aot_available(cpu, target)) {
              store_ws(c, cpu);
              record_gap(c, pc, target, kCoverageSiteGotoGap);
            }
          }
        }
        break;
      case OpFlow::Call: {
        int r = bounce(sl, cpu, pc, op);
        if (r >= 0) return r;
        break;
      }
      case OpFlow::Return:
        // The routine's own return lifts S above s_exit. Example: entered with S=$1FF0, its RTS
        // pulls two bytes and leaves $1FF2, while nested JSR/RTS pairs never get past $1FF0.
        if (sl.mode == kBridgeModePlain && !sl.vector_mode && int16_t(uint16_t(c.S - sl.s_exit)) > 0) {
          if (sl.out_exit) *sl.out_exit = pc_of(c);
          return leave(sl, cpu, 1);
        }
        break;
      default:
        break;
    }

    sl.total_steps++;
    // Counting happens after the flow dispatch, so a step that ended the slice is not counted.
    if (++sl.steps >= cap) return step_cap(sl, cpu, pc, op);
  }
}

}  // namespace

uint32_t bridge_step_cap_reports() { return g_cap_reports; }

// A count outside 0..kBridgeWaitLoops is refused and the installed set stays as it was; accepted
// loops are masked to 24 bits and marked untested.
bool bridge_set_wait_loops(const BridgeWaitLoop* loops, int count) {
  if (count < 0 || count > kBridgeWaitLoops) {
    fprintf(stderr, "[interp_bridge] %d wait loops refused (at most %d)\n", count, kBridgeWaitLoops);
    return false;
  }
  for (int i = 0; i < count; i++) {
    g_wait_loops[i] = loops[i];
    g_wait_loops[i].pc24 &= 0xFFFFFF;
    g_wait_loop_bytes_ok[i] = -1;
  }
  g_wait_loop_count = count;
  return true;
}

int bridge_run(CpuState* cpu, const SliceRequest& request) {
  // Switches are read lazily on the first slice.
  if (!g_bridge_switches.read) bridge_switches_read();
  const uint32_t pc24 = request.pc24 & 0xFFFFFF;
  const uint16_t s_exit = request.s_exit;
  const int32_t mode = request.mode;
  const uint32_t flag_addr = request.flag_addr;
  const uint8_t want = request.want;

  // Every shared field this slice changes is saved here and restored on exit, so slices nest
  // inside bodies that were called from slices.
  bool saved_active = interp_active;
  interp_active = true;
  const uint8_t saved_in_slice = g_bridge.in_slice, saved_mode_nonzero = g_bridge.mode_nonzero;
  const uint16_t saved_s_exit = g_bridge.s_exit;
  const uint8_t saved_watch_active = g_bridge.watch_active, saved_want = g_bridge.watch_want;
  const uint32_t saved_watch_pc = g_bridge.watch_pc, saved_flag_addr = g_bridge.watch_flag_addr;
  // Scheduler and flag slices deepen sched_depth; flag slices also install the watch that nested
  // plain slices test.
  if (mode != kBridgeModePlain) {
    g_bridge.sched_depth++;
    if (mode != kBridgeModeScheduler) {
      g_bridge.watch_active = 1;
      g_bridge.watch_pc = uint32_t(mode) & 0xFFFFFF;
      g_bridge.watch_flag_addr = flag_addr;
      g_bridge.watch_want = want;
    }
  }
  g_bridge.in_slice = 1;
  g_bridge.s_exit = s_exit;
  g_bridge.mode_nonzero = mode != kBridgeModePlain;
  // owner_depth is this slice's identity when unwinds are armed and consumed.
  g_bridge.owner_depth++;
  const char* name = slice_name(pc24);
  recomp_stack_push(name);

  Slice sl;
  memset(&sl, 0, sizeof sl);
  // The ROM page cache is cleared for each slice before the first fetch.
  rom_cache_clear();
  sl.ic = interp_create(nullptr, bus_read, bus_write);
  sl.ic.read16 = bus_read16;
  sl.ic.write16 = bus_write16;
  load_ws(sl.ic, cpu);
  sl.ic.PB = uint8_t(pc24 >> 16);
  sl.ic.PC = uint16_t(pc24);
  sl.mode = mode;
  sl.sched = mode == kBridgeModeScheduler;
  sl.yield_flag = mode != kBridgeModePlain && mode != kBridgeModeScheduler;
  sl.vector_mode = request.vector_mode;
  sl.reset_steps = request.reset_steps_on_return;
  sl.nested_check = mode == kBridgeModePlain && g_bridge.sched_depth > 0 && saved_watch_active &&
                    g_bridge.owner_depth > 1;
  sl.poll_gate = !g_bridge_switches.no_pollgate && (sl.yield_flag || sl.nested_check);
  // A routine interpreted on behalf of generated code that runs under the
  // scheduler (a call without a body, the rest of a body handed over): the
  // deadline stops it exactly where it stops the interpreted main thread, so
  // a frame does not run on into the next because a callee is interpreted.
  sl.deadline_unwind = mode == kBridgeModePlain && !request.vector_mode && !saved_active &&
                       g_bridge.sched_depth > 0 && g_bridge.bounce_owner_depth > 0;
  sl.has_coproc = g_cart.type == CART_SUPERFX || g_cart.type == CART_SA1 || g_cart.type == CART_CX4 ||
                  g_cart.type == CART_DSP1 || g_cart.type == CART_DSP1_HIROM || g_cart.type == CART_SDD1;
  // Coprocessor boards get the scheduler after every instruction and the cartridge caught up each
  // step.
  sl.exact_sched = sl.has_coproc;
  sl.feed_apu = apu_sync_wants_pending();
  sl.entry_pc = pc24;
  sl.s_exit = s_exit;
  sl.out_progress = request.out_progress_pc;
  sl.out_exit = request.out_exit_pc;
  sl.flag_addr = flag_addr;
  sl.want = want;
  sl.stop_pcs = request.stop_pcs;
  sl.stop_count = request.stop_pcs ? request.stop_count : 0;
  sl.last_writes = g_bridge.write_count;
  sl.last_changed = g_bridge.changed_reads;
  bridge_log_edge(EDGE_ENTRY, 0, pc24, sl.ic.S, 0);

  // A zero horizon makes the first step catch the scheduler up.
  g_sched_horizon = 0;
  const BridgeSwitches& sw = g_bridge_switches;
  // Coverage capture counts every instruction, so it runs in the diagnostic
  // instantiation and the plain one never tests for it.
  bool diag = sw.step_logs || sw.trap_badpb || sw.wlog_state || sw.xce_trace || sw.dtrace || sw.pctrace ||
              interp_diag_any() || g_coverage_hooks.on;
  int r = diag ? run_slice<true>(sl, cpu) : run_slice<false>(sl, cpu);
  // Whoever runs next (the frame driver, generated code, an outer slice)
  // sees the scheduler at the clock.
  sched_catch_up();
  g_sched_horizon = 0;

  interp_current_pc = 0;
  recomp_stack_pop();
  g_bridge.owner_depth--;
  g_bridge.in_slice = saved_in_slice;
  g_bridge.s_exit = saved_s_exit;
  g_bridge.mode_nonzero = saved_mode_nonzero;
  // The watch is restored only by flag slices, the only ones that changed it.
  if (mode != kBridgeModePlain && mode != kBridgeModeScheduler) {
    g_bridge.watch_active = saved_watch_active;
    g_bridge.watch_pc = saved_watch_pc;
    g_bridge.watch_flag_addr = saved_flag_addr;
    g_bridge.watch_want = saved_want;
  }
  interp_active = saved_active;
  if (mode != kBridgeModePlain) {
    g_bridge.sched_depth--;
    // An unwind still armed when a scheduler or flag slice exits has no owner left; it is cleared
    // with a report.
    if (g_bridge.unwind_armed) {
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              g_bridge.unwind_pc);
      clear_unwind();
      g_bridge.deadline_fired = 0;
    }
  }
  return r;
}

int bridge_run_main(CpuState* cpu, uint32_t pc24) {
  // The main thread runs as a scheduler slice whose exit S is the current stack.
  return bridge_run(cpu, {.pc24 = pc24, .s_exit = cpu->S, .mode = kBridgeModeScheduler});
}

int bridge_enter_vector(CpuState* cpu, uint32_t pc24) {
  return bridge_run(cpu, {.pc24 = pc24, .s_exit = cpu->S, .vector_mode = true});
}

// A registered body takes the vector; otherwise a plain vector slice runs until its RTI.
int bridge_dispatch_vector(CpuState* cpu, uint32_t pc24) {
  if (aot_available(cpu, pc24)) return aot_call(cpu, pc24, AOT_ENTRY_VECTOR);
  return bridge_enter_vector(cpu, pc24);
}

int32_t bridge_call_interp(CpuState* cpu, uint32_t pc24) {
  int r = bridge_run(cpu, {.pc24 = pc24, .s_exit = cpu->S});
  // An armed unwind takes precedence. Otherwise a result of 2 or more unpacks the status + 2 that
  // bounce returned, and anything lower is 0.
  if (g_bridge.unwind_armed) return AOT_STATUS_YIELD_UNWIND;
  return r >= 2 ? r - 2 : 0;
}

bool bridge_stop_listed(const uint32_t* pcs, int count, uint32_t pc24) {
  // A tree that runs its main thread from work RAM has hundreds of resume
  // points, and the interpreter asks at every instruction.
  auto listed = [&](uint32_t want) { return std::binary_search(pcs, pcs + count, want); };
  // pcs must be sorted; both the bank $00-$7F form and its $80-$FF mirror are looked up.
  pc24 &= 0x7FFFFF;
  return listed(pc24) || listed(pc24 | 0x800000);
}

bool bridge_deadline_passed(CpuState* cpu) {
  // Fires only under a scheduler slice and inside a bounce; deadline_fired records that it did for
  // the next yield.
  if (!g_bridge.deadline || cpu->master_clock < g_bridge.deadline) return false;
  if (g_bridge.sched_depth <= 0 || g_bridge.bounce_owner_depth <= 0) return false;
  g_bridge.deadline_fired = 1;
  return true;
}

int32_t bridge_yield_to_interpreter(CpuState* cpu, uint32_t resume_pc24) {
  resume_pc24 &= 0xFFFFFF;
  bridge_log_resume(YIELD_PRIMITIVE, RESUME_UNWIND_ARM, g_bridge.unwind_armed ? g_bridge.unwind_pc : 0,
                    resume_pc24, cpu->S);
  const BridgeSwitches& s = g_bridge_switches;
  if (s.trap_yield && resume_pc24 >= s.trap_yield_lo && resume_pc24 <= s.trap_yield_hi)
    fprintf(stderr, "[trap-yield] generated code yields to $%06X (frame %d, func %s)\n", resume_pc24,
            current_frame(), recomp_current_name());
  // The unwind is owned by the slice that bounced into the body, and is flagged as a deadline
  // unwind when the deadline fired first.
  g_bridge.unwind_owner = g_bridge.bounce_owner_depth;
  g_bridge.unwind_by_deadline = g_bridge.deadline_fired;
  g_bridge.unwind_armed = 1;
  g_bridge.unwind_pc = resume_pc24;
  g_bridge.deadline_fired = 0;
  return AOT_STATUS_YIELD_UNWIND;
}

uint32_t bridge_resume_pc() { return g_bridge.resume_pc; }

bool bridge_take_wai() {
  bool w = g_bridge.wai_pending;
  g_bridge.wai_pending = 0;
  return w;
}

// Zero disables every deadline test, since each one checks the value for nonzero first.
void bridge_set_deadline(uint64_t master) { g_bridge.deadline = master; }

// Drops all slice nesting at once; the deadline, resume_pc and the recomp stack are left as they
// are.
void bridge_abandon_slices() {
  g_bridge.sched_depth = 0;
  g_bridge.owner_depth = 0;
  g_bridge.bounce_owner_depth = 0;
  g_bridge.watch_active = 0;
  g_bridge.in_slice = 0;
  g_bridge.mode_nonzero = 0;
  g_bridge.bus_counting = 0;
  g_bridge.deadline_fired = 0;
  clear_unwind();
  interp_active = false;
  interp_current_pc = 0;
}

void bridge_reset() {
  // Everything in g_bridge goes to zero, including the deadline and any resume address.
  memset(&g_bridge, 0, sizeof g_bridge);
  // The title's wait loops stay installed; a new cartridge is checked anew.
  for (int8_t& ok : g_wait_loop_bytes_ok) ok = -1;
  interp_active = false;
  interp_current_pc = 0;
}
