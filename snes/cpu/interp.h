#pragma once
// The 65816 interpreter: one instruction per step over caller-supplied memory
// callbacks. The bridge drives one instance for the main CPU; the SA-1 engine
// drives another with its own bus.
#include <cstdint>

#include "snes/cpu/cpu_regs.h"

using InterpReadFn = uint8_t (*)(void* ctx, uint32_t addr24);
using InterpWriteFn = void (*)(void* ctx, uint32_t addr24, uint8_t value);
// Word access in one go; the callee returns false to fall back to two byte
// accesses. `hi` is not always `lo` + 1: direct-page and stack words wrap in
// bank 0. For writes, `rmw` is 1 for read-modify-write instructions (whose
// byte order is high first) and 0 for stores (low first).
using InterpRead16Fn = bool (*)(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out);
using InterpWrite16Fn = bool (*)(void* ctx, uint32_t lo, uint32_t hi, uint16_t value, int rmw);

struct InterpCpu : CpuRegs {
  void* ctx;
  InterpReadFn read;
  InterpWriteFn write;
  InterpRead16Fn read16;    // optional
  InterpWrite16Fn write16;  // optional
  uint16_t PC;
  uint8_t irq_wanted;
  uint8_t nmi_wanted;
  uint8_t waiting;  // after WAI until an interrupt request arrives
  uint8_t stopped;  // after STP until reset
  uint8_t log_brk;  // report the process's first BRKs on stderr
  uint8_t cycles;   // CPU cycles of the instruction being executed
};

InterpCpu interp_create(void* ctx, InterpReadFn read, InterpWriteFn write);
void interp_reset(InterpCpu* cpu);
// Runs one instruction (or one interrupt entry, or one idle WAI/STP step) and
// returns the CPU cycles it cost, at least 1. Feeds the diagnostics that
// g_interp_diag switches on.
int interp_step(InterpCpu* cpu);
// The same step in two builds: without any diagnostics beyond the totals, and
// with the switched ones. A loop that runs many steps picks one once
// (interp_step_fn) instead of testing the switches per instruction.
using InterpStepFn = int (*)(InterpCpu* cpu);
int interp_step_plain(InterpCpu* cpu);
int interp_step_diag(InterpCpu* cpu);
InterpStepFn interp_step_fn();
// Loads every flag from a status byte with the width rules of e, m and x.
inline void interp_set_flags(InterpCpu* cpu, uint8_t p) { cpu_regs_load_p(*cpu, p); }
inline uint8_t interp_pack_p(const InterpCpu* cpu) { return cpu_regs_pack_p(*cpu); }

// 24-bit address of the instruction being executed, for write observers and
// diagnostics. Process-wide: whichever instance stepped last.
extern uint32_t interp_current_pc;

// ---- Diagnostics: plain process-wide counters -------------------------------

constexpr int kInterpBanks = 256;
constexpr int kInterpPagesPerBank = 256;
constexpr int kInterpPhaseBuckets = 4096;
constexpr int kInterpPhaseEvery = 8;      // steps between phase samples
constexpr int kInterpOpcodeTimeEvery = 64;  // instructions between timed ones
constexpr int kInterpBrkReports = 8;

struct InterpPhaseBucket {
  uint64_t hits;
  uint32_t last_pc24;
};

struct InterpStats {
  uint64_t steps;         // every interp_step call, idle ones included
  uint64_t instructions;  // instructions executed
  uint64_t cycles;        // cycles of instructions and interrupt entries
  // Indexed by PB * 256 + (address of the opcode >> 8); kept only while
  // g_interp_diag.page_tables is on.
  uint64_t page_cycles[kInterpBanks * kInterpPagesPerBank];
  uint64_t page_instructions[kInterpBanks * kInterpPagesPerBank];
  InterpPhaseBucket phase[kInterpPhaseBuckets];
  uint64_t opcode_timed[256];
  uint64_t opcode_ns[256];
  uint32_t brk_reported;  // "[brk]" lines printed so far
};
extern InterpStats g_interp_stats;

struct InterpDiagSwitches {
  bool phase_sampling;  // TALVOR_PHASE_MS
  bool opcode_hist;     // TALVOR_INTERP_OPCODE_HIST
  // Cycles and instructions per 256-byte page: two 64K-entry tables touched
  // by every instruction, so off unless a profiling run asks for them
  // (interp_diag_configure), or phase sampling is on.
  bool page_tables;
};
extern InterpDiagSwitches g_interp_diag;
inline bool interp_diag_any() {
  return g_interp_diag.phase_sampling || g_interp_diag.opcode_hist || g_interp_diag.page_tables;
}

// Reads the two switches from the environment. The first interp_create
// does this unless interp_diag_configure already chose the switches.
void interp_diag_read_env();
void interp_diag_configure(InterpDiagSwitches switches);
void interp_diag_init_once();
void interp_stats_reset();
uint64_t interp_bank_cycles(uint8_t bank);
uint64_t interp_bank_instructions(uint8_t bank);
int interp_phase_bucket(uint8_t pb, uint16_t pc);
