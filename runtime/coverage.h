#pragma once
// Coverage capture: records where the interpreter stood in for generated
// code (call and jump targets without a body, routines run from work RAM)
// and the interpreter's per-address instruction counts and cycles, so that
// the next code generation can cover them. Discoveries are appended to a
// journal (one JSON line each) as they happen; the whole capture goes to a
// checkpoint that replaces the previous one atomically. Both carry the ROM,
// program and build identity so captures of different builds never mix.
//
// Who calls what:
//  - command line and configuration: coverage_configure;
//  - title hook record installed: coverage_set_title_default;
//  - built-in coverage mod: coverage_set_mod;
//  - every console start: coverage_console_start (or coverage_set_identity
//    and coverage_set_generation_digest by hand), then coverage_install_hooks;
//  - bridge, through g_coverage_hooks: record_site, ram_routine, instruction,
//    the timing step; frame step: coverage_tick;
//  - orderly exit (and process exit): coverage_shutdown.
#include <cstddef>
#include <cstdint>

// Capacities.
constexpr uint32_t kCoverageSitesInitial = 256;
constexpr uint32_t kCoverageSitesMax = 65536;
constexpr uint32_t kCoverageSiteSlots = 131072;
constexpr uint32_t kCoverageRoutinesMax = 64;
constexpr uint32_t kCoverageRoutineBytes = 512;
constexpr uint32_t kCoverageCostSlots = 131072;
constexpr uint32_t kCoverageCostProbe = 32;
constexpr size_t kCoveragePathMax = 1023;
constexpr uint64_t kBuildDigestFileMax = 256ull << 20;

// Site kinds as written in the files.
constexpr uint8_t kSiteIndirectGoto = 1;
constexpr uint8_t kSiteBankMiss = 2;
constexpr uint8_t kSiteCallGap = 3;
constexpr uint8_t kSiteGotoGap = 4;

struct CoverageSite {
  uint32_t site_pc24;
  uint32_t target_pc24;
  uint8_t width;  // E*4 + M*2 + X
  uint8_t site_kind;
  bool journaled;
  char fallback_reason[64];
  uint64_t observed_hits;
  uint64_t completed_hits, yielded_hits, pending_hits, bail_hits;
  uint64_t sequence;
  int32_t first_frame, last_frame;
};

struct CoverageRoutine {
  uint32_t entry_pc24;
  uint32_t first_caller;
  uint8_t width;
  bool nondeterministic;
  uint32_t likely_len;  // 0 means the whole snapshot
  uint32_t hash;
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[kCoverageRoutineBytes];
};

struct CoverageCost {
  uint32_t address;
  uint8_t mx;
  uint8_t e;
  uint8_t processor;  // 0 S-CPU, 1 SA-1
  uint8_t used;
  uint64_t interpreted_instructions;
  uint64_t guest_cycles;
};

// expose: show the optional coverage mod among the packages. config_value and
// launch_value: -1 not given, 0 off, 1 on.
void coverage_configure(bool expose, int config_value, int launch_value);
bool coverage_mod_exposed();
void coverage_set_title_default(bool on);
void coverage_set_mod(bool on);
bool coverage_enabled();
// The label of the source that decided ("default", "mod", "config",
// "environment", "journal environment", "launch").
const char* coverage_source_label();

void coverage_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                           const char* mapper);
void coverage_set_generation_digest(const char* text);
using CoverageReasonFn = const char* (*)(uint32_t pc24, uint32_t mx);
void coverage_install_reason(CoverageReasonFn fn);

// A console start: writes the final checkpoint of the previous identity,
// clears the site and routine tables and sets the identity from the primary
// program module, the cartridge and the ROM digest (hex text).
void coverage_console_start(const char* rom_sha256);
// Fills g_coverage_hooks from the current decision (the bridge's sockets).
void coverage_install_hooks();

uint32_t coverage_record_site(uint32_t site, uint32_t target, uint8_t width, uint8_t kind);
void coverage_observe(uint32_t index);
void coverage_ram_routine(uint32_t target, uint32_t site, uint8_t width);
void coverage_instruction(uint32_t address, uint8_t mx, uint8_t e, uint32_t cycles);
void coverage_instruction_sa1(uint32_t address, uint8_t mx, uint8_t e, uint32_t cycles);

void coverage_tick();
void coverage_checkpoint();
void coverage_shutdown();

// Read side, for reports and tests.
const char* coverage_checkpoint_path();
const char* coverage_journal_path();
const char* coverage_capture_id();
uint32_t coverage_site_count();
const CoverageSite* coverage_site(uint32_t index);
uint32_t coverage_routine_count();
const CoverageRoutine* coverage_routine(uint32_t index);
uint64_t coverage_dropped_cost_samples();
const CoverageCost* coverage_cost_find(uint32_t address, uint8_t mx, uint8_t e, uint8_t processor);
bool coverage_failed();

// Test seam: forgets every decision, table, identity and open file, as in a
// fresh process (the build digest is kept).
void coverage_reset_for_test();
