#pragma once
// The interpreter bridge: runs the 65816 interpreter in slices, keeps the
// clock, scheduler, coprocessor and audio unit in step per instruction,
// bounces calls into generated code, and yields when its mode says so.
//
// Terms used here:
//   slice        one bridge_run: interpreted instructions from an entry
//                address until a stop condition of its mode.
//   mode         plain (0: runs until its return or RTI), scheduler (-2: the
//                game's main thread, until a yield or the deadline) or
//                yield-flag (a watched 24-bit address plus a flag byte).
//   yield        leaving a slice early so that the main thread resumes later
//                at resume_pc; the resume log records why (the yield kinds).
//   resume_pc    where the game's main thread continues next frame or slice.
//   deadline     master-clock value at which the frame's work must stop.
//   bounce       a call whose target has a generated body: the slice calls
//                the body and continues after the call when it returns.
//   unwind       a yield raised inside generated code: armed with a target
//                address and the owner depth of the slice that must take it.
//   owner depth  number of active slices of any mode; sched depth counts the
//                slices whose mode is not plain.
//   s_exit       S at slice entry; a return that lifts S above it ends a
//                plain slice (the exit watermark).
//   working set  the interpreter's copy of the CpuState registers, written
//                back at every check, yield and bounce.
//   quiescent    the same complete state seen again within a few hundred
//                steps with nothing read or written that could change it.
//   poll gate    the short-loop and controller-wait yields of yield-flag and
//                nested slices.
//   step cap     most instructions a slice may run without progress.
#include <cstdint>
#include <cstdio>

#include "snes/cpu/cpu_state.h"

// Slice modes besides a watched address (yield-flag mode).
constexpr int32_t kBridgeModePlain = 0;
constexpr int32_t kBridgeModeScheduler = -2;

constexpr int kBridgeReadCacheEntries = 64;
constexpr int kResumeLogCapacity = 1024;
constexpr int kEdgeLogCapacity = 16384;
constexpr int kStepLogCapacity = 8192;
constexpr int kSliceNameSlots = 4096;
constexpr int kSliceNameChars = 20;
constexpr size_t kBridgeStateBlockSize = 584;

enum YieldKind : uint8_t {
  YIELD_IRQ_PENDING = 0,
  YIELD_DEADLINE = 1,
  YIELD_D9_IRQ = 2,
  YIELD_D9_DEADLINE = 3,
  YIELD_QUIESCENT = 4,
  YIELD_STABLE_POLL = 5,
  YIELD_JOYPAD_WAIT = 6,
  YIELD_NESTED_HANDOFF = 7,
  YIELD_FLAG = 8,
  YIELD_WAI = 9,
  YIELD_DEADLINE_UNWIND = 10,
  YIELD_UNWIND = 11,
  YIELD_PRIMITIVE = 12,
  YIELD_STEP_CAP = 13,
  YIELD_EXTERNAL = 14,
  YIELD_ROLLBACK = 15,
  kYieldKinds = 16,
};
enum ResumeAction : uint8_t {
  RESUME_SET = 0,
  RESUME_UNWIND_ARM = 1,
  RESUME_UNWIND_CONSUME = 2,
  RESUME_RESTORE = 3,
};
enum EdgeKind : uint8_t {
  EDGE_BRANCH = 1,
  EDGE_JUMP = 2,
  EDGE_CALL = 3,
  EDGE_RETURN = 4,
  EDGE_VECTOR = 5,
  EDGE_EXTERNAL = 6,
  EDGE_AOT_CALL = 7,
  EDGE_ENTRY = 8,
};
const char* yield_kind_name(uint8_t kind);
const char* resume_action_name(uint8_t action);
const char* edge_kind_name(uint8_t kind);  // "?" for unknown

struct BridgeReadCacheEntry {
  uint32_t addr;
  uint8_t value;
  uint8_t valid;
};

struct BridgeState {
  uint32_t resume_pc;
  uint8_t wai_pending;
  uint64_t deadline;  // absolute master clock; 0 = none
  uint8_t deadline_fired;
  int32_t sched_depth;
  int32_t owner_depth;
  int32_t bounce_owner_depth;
  // Armed unwind.
  uint8_t unwind_armed;
  uint32_t unwind_pc;
  int32_t unwind_owner;
  uint8_t unwind_by_deadline;
  // Yield watch of the innermost yield-flag slice.
  uint8_t watch_active;
  uint32_t watch_pc;
  uint32_t watch_flag_addr;
  uint8_t watch_want;
  // Exit watermark of the innermost slice.
  uint8_t in_slice;
  uint16_t s_exit;
  uint8_t mode_nonzero;
  uint64_t apu_pending;
  // Progress counters.
  uint64_t write_count;
  uint64_t volatile_reads;
  uint64_t changed_reads;
  uint64_t io_reads;  // reads of $2000-$7FFF in the system banks (poll gate)
  // Per-instruction bus accounting.
  uint64_t bus_master;
  uint32_t bus_xfers;
  uint32_t bus_counting;
  BridgeReadCacheEntry read_cache[kBridgeReadCacheEntries];
};
extern BridgeState g_bridge;

// ---- logs ------------------------------------------------------------------

struct ResumeRecord {
  uint32_t from, to;
  int32_t frame;
  uint16_t s;
  uint8_t kind, action;
  int32_t owner_depth, sched_depth;
};
struct EdgeRecord {
  uint32_t from, to;
  int32_t first_frame, last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind, opcode;
};
struct StepRecord {
  uint32_t pc24;
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
};
struct BridgeLogs {
  ResumeRecord resume[kResumeLogCapacity];
  uint64_t resume_total;
  EdgeRecord edges[kEdgeLogCapacity];
  uint64_t edge_total;  // records added (merges not counted)
  StepRecord steps[kStepLogCapacity];
  uint64_t step_total;
};
extern BridgeLogs g_bridge_logs;

void bridge_log_resume(uint8_t kind, uint8_t action, uint32_t from, uint32_t to, uint16_t s);
void bridge_log_edge(uint8_t kind, uint32_t from, uint32_t to, uint16_t s, uint8_t opcode);
const ResumeRecord* bridge_resume_newest(int back);  // 0 = newest; null when absent
const EdgeRecord* bridge_edge_newest(int back);
void bridge_logs_clear();

void interp_recent(int n, FILE* file = nullptr);
void interp_edges(int n, FILE* file = nullptr);
void interp_resume(int n, FILE* file = nullptr);

// ---- switches -------------------------------------------------------------------

// Environment switches, read once at the first slice. Tests may assign
// g_bridge_switches after bridge_switches_read() to try other settings.
struct BridgeSwitches {
  bool read;
  uint64_t step_cap;
  bool no_d9ff;
  bool no_pollgate;
  bool lle_bounce;
  uint32_t interp_targets[256];  // sorted; 23-bit compares
  int interp_target_count;
  int64_t apu_flush_thresh;
  bool wlog_state;
  bool trap_badpb;
  bool trap_yield;
  uint32_t trap_yield_lo, trap_yield_hi;
  bool deadline_diag;
  bool interp_trace;
  // The step and edge logs, written per instruction: kept while tracing
  // (TALVOR_INTERP_TRACE); the resume log is always kept.
  bool step_logs;
  bool xce_trace;
  bool dtrace;
  uint64_t pctrace;
};
extern BridgeSwitches g_bridge_switches;
void bridge_switches_read();
void bridge_switches_defaults();

// ---- slices -------------------------------------------------------------------

// What one slice runs, filled with designated initialisers; only pc24 and
// s_exit have no useful default.
struct SliceRequest {
  uint32_t pc24;
  uint16_t s_exit;
  int32_t mode = kBridgeModePlain;  // or kBridgeModeScheduler, or a watched address
  uint32_t flag_addr = 0;           // yield-flag mode: bank-0 flag byte ...
  uint8_t want = 0;                 // ... and the value that ends the slice
  bool reset_steps_on_return = false;  // a bounce that returns restarts the step cap
  const uint32_t* stop_pcs = nullptr;  // ascending; addresses that end the slice (23-bit compare)
  int stop_count = 0;
  bool vector_mode = false;            // an interrupt handler: ends at its RTI
  uint32_t* out_progress_pc = nullptr;  // scheduler mode: last address that made progress
  uint32_t* out_exit_pc = nullptr;      // plain mode: where the exiting return went
};
int bridge_run(CpuState* cpu, const SliceRequest& request);
// The main thread until a yield or the deadline.
int bridge_run_main(CpuState* cpu, uint32_t pc24);
// An interrupt handler until its RTI.
int bridge_enter_vector(CpuState* cpu, uint32_t pc24);
// The frame driver's interrupt dispatcher: the generated body at the vector
// target when there is one (entry kind: vector), else an interpreted
// handler slice.
int bridge_dispatch_vector(CpuState* cpu, uint32_t pc24);
// Generated code calling a target it has no body for: the interpreter runs
// the target until it returns past the current S. Returns 0 when it did,
// AOT_STATUS_YIELD_UNWIND when an unwind for an enclosing slice is armed
// (the caller returns that status unchanged), or another non-local status.
int32_t bridge_call_interp(CpuState* cpu, uint32_t pc24);

bool bridge_deadline_passed(CpuState* cpu);
// Whether pc24 or its mirror across bit 23 is in the ascending list `pcs`.
bool bridge_stop_listed(const uint32_t* pcs, int count, uint32_t pc24);
int32_t bridge_yield_to_interpreter(CpuState* cpu, uint32_t resume_pc24);

uint32_t bridge_resume_pc();
bool bridge_take_wai();
void bridge_set_deadline(uint64_t master);

// Drops every transient slice depth and armed unwind (a frame abandoned by
// the watchdog longjmps over the slices that were running).
void bridge_abandon_slices();
// Everything back to power-on (console creation, tests).
void bridge_reset();

// A title's wait for its V-timer IRQ: LDA dp (8-bit) at pc24 followed by
// BEQ back to it, spinning until the handler writes the byte. Scheduler
// slices run such a loop without the interpreter, advancing the clock in
// whole loop passes. The title installs its table once; there is none by
// default.
struct BridgeWaitLoop {
  uint32_t pc24;     // the LDA dp; the BEQ follows at pc24 + 2
  uint8_t dp;        // the byte it polls, in work RAM page 0 with D = 0
  uint16_t v_timer;  // the V-timer line the loop waits for
};
constexpr int kBridgeWaitLoops = 8;
// Refused (false) past kBridgeWaitLoops entries.
bool bridge_set_wait_loops(const BridgeWaitLoop* loops, int count);

// Hands the pending master cycles to the audio side.
void bridge_flush_apu(CpuState* cpu);

// Step-cap reports printed in this process.
uint32_t bridge_step_cap_reports();

// ---- state block ----------------------------------------------------------------

void bridge_save_state(uint8_t block[kBridgeStateBlockSize]);
void bridge_load_state(const uint8_t block[kBridgeStateBlockSize]);
