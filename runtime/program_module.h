#pragma once
// Generated code: program modules, their entry and RAM-guard tables, and the
// dispatcher that finds the body for a 24-bit address under the current M/X.
#include <cstddef>
#include <cstdint>

#include "snes/cpu/cpu_state.h"

// A generated function. Returns 0 after its 65816 return (the caller's
// return address popped), 1 for the same unless the exit watermark says
// otherwise, AOT_STATUS_YIELD_UNWIND after arming a resume in the
// interpreter, anything else for a non-local return.
using AotBody = int32_t (*)(CpuState* cpu);

constexpr int32_t AOT_STATUS_YIELD_UNWIND = 0x40000000;

// How a body was entered (CpuState::entry_kind): a stop-list call, an
// interrupt vector, JSR (two return bytes to consume) or JSL (three).
enum AotEntryKind : uint8_t {
  AOT_ENTRY_STOP = 0,
  AOT_ENTRY_VECTOR = 1,
  AOT_ENTRY_JSR = 2,
  AOT_ENTRY_JSL = 3,
};

constexpr int kAotSlots = 4;  // slot = M * 2 + X

struct AotEntry {
  uint32_t pc24;
  AotBody bodies[kAotSlots];
  uint8_t inline_arg_bytes;
};

struct RamGuard {
  uint32_t pc24;
  uint32_t length;
  uint32_t fnv1a;
};

struct ProgramModule {
  const char* id;
  const char* label;  // not consulted
  const AotEntry* entries;
  uint32_t entry_count;
  const RamGuard* ram_guards;
  uint32_t ram_guard_count;
  uint32_t size_value;  // not consulted
  uint64_t digest_words[4];  // not consulted
  const char* program_digest;
  const char* generation_digest;
};

constexpr uint32_t kFnv1aBasis = 0x811C9DC5u;
constexpr uint32_t kFnv1aPrime = 16777619u;

constexpr uint32_t fnv1a(const uint8_t* bytes, size_t n, uint32_t h = kFnv1aBasis) {
  for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * kFnv1aPrime;
  return h;
}

// ---- module registry ---------------------------------------------------------

constexpr uint32_t kMaxProgramModules = 16;

struct ModuleRegistry {
  const ProgramModule* modules[kMaxProgramModules];
  uint32_t count;
};

extern ModuleRegistry g_module_registry;

bool module_registry_add(ModuleRegistry* reg, const ProgramModule* module);
const ProgramModule* module_registry_find(const ModuleRegistry* reg, const char* id);

// The process-wide registry, filled from static initialisation.
bool recomp_module_register(const ProgramModule* module);
const ProgramModule* recomp_module_find(const char* id);
const ProgramModule* recomp_module_primary();

// ---- dispatch --------------------------------------------------------------

// The tables the dispatcher searches: the primary module's, bound on first
// use. Binding another module (or none) is for tools and tests.
void aot_bind_module(const ProgramModule* module);
// Marks a tree whose bodies charge their own time block by block, as the
// translator's trees do. While such a tree is bound, generated code reading
// $4212 sees the clock like the interpreter instead of the scan position
// stepping forward on each read (the help for bodies that keep no time).
bool aot_register_timed_module(const ProgramModule* module);
const ProgramModule* aot_bound_module();

const AotEntry* aot_find_entry(uint32_t pc24);
AotBody aot_body_for(CpuState* cpu, uint32_t pc24);
bool aot_available(CpuState* cpu, uint32_t pc24);
int32_t aot_call(CpuState* cpu, uint32_t pc24, uint8_t entry_kind);
uint8_t aot_inline_arg_bytes(uint32_t pc24);
const char* aot_dispatch_reason(uint32_t pc24, uint32_t mx);
bool ram_guard_admits(CpuState* cpu, uint32_t pc24);
bool bank_mirror_equivalent(uint32_t pc24);

// Refusal counters of the RAM guard, one per work-RAM address.
constexpr int kRamGuardCounterSlots = 32;
struct RamGuardCounter {
  uint32_t pc24;
  uint64_t count;
};
uint64_t ram_guard_refusals(uint32_t pc24);
uint64_t ram_guard_refusals_total();
void ram_guard_counters_reset();

// Where work RAM is reached as code: banks $7E-$7F, and the low-RAM mirror
// ($0000-$1FFF of banks $00-$3F and $80-$BF). The index into g_ram behind a
// 24-bit address, or -1 when the address is not work RAM.
inline int32_t wram_index(uint32_t pc24) {
  uint32_t bank = (pc24 >> 16) & 0xFF;
  if ((bank & 0xFE) == 0x7E) return int32_t((pc24 & 0xFFFFFF) - 0x7E0000);
  if (!(bank & 0x40) && (pc24 & 0xFFFF) < 0x2000) return int32_t(pc24 & 0x1FFF);
  return -1;
}

// Work-RAM bodies the dispatcher entered, and those that found their own
// bytes rewritten while they ran (the interpreter finished those).
struct RamBodyStats {
  uint64_t entered;
  uint64_t rewritten;
};
extern RamBodyStats g_ram_body_stats;
