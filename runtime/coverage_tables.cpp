// Coverage capture: the discovery sites, the work-RAM routines and the
// instruction-cost table, and the sockets the bridge calls through.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/coverage_internal.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/runtime_hooks.h"
#include "snes/coproc/sa1.h"
#include "snes/snes.h"

using namespace coverage_detail;

namespace {

// Masking with these wraps a probe that runs past the last slot back to slot 0, so (slot + probe)
// & mask always names a slot inside its table.
constexpr uint32_t kSiteSlotMask = kCoverageSiteSlots - 1;
constexpr uint32_t kCostSlotMask = kCoverageCostSlots - 1;
// Calls 2 to 64 re-check a routine's bytes, then only every 256th call.
constexpr uint64_t kRoutineEarlyChecks = 63;
constexpr uint64_t kRoutineCheckEvery = 256;

// Mixes all four key fields into a start slot; the multiply wraps modulo 2^32 before the mask.
// Keys landing on the same slot are told apart by linear probing in coverage_record_site, which
// compares every field.
uint32_t site_slot(uint32_t site, uint32_t target, uint8_t width, uint8_t kind) {
  return (target * uint32_t(-34383) ^ uint32_t(width) * 256u ^ kind ^ site) & kSiteSlotMask;
}

// The start slot for add_cost and coverage_cost_find, which must both use it to find the same
// entry. The processor term sends a main-CPU sample and an SA-1 sample at the same address and
// mode to different start slots.
uint32_t cost_slot(uint32_t address, uint8_t mx, uint8_t e, uint8_t processor) {
  return (uint32_t(processor) * 97u + uint32_t(mx) * 17u + e - address * 34383u) & kCostSlotMask;
}

// True when the array already has room or was doubled (the first growth allocates
// kCoverageSitesInitial). On false, at kCoverageSitesMax or a failed realloc, the old array stays
// valid. realloc can move the array, so a pointer from coverage_site must not be kept across the
// creation of a new site.
bool grow_sites() {
  Capture& c = g_capture;
  if (c.site_count < c.site_capacity) return true;
  if (c.site_capacity >= kCoverageSitesMax) return false;
  uint32_t cap = c.site_capacity ? c.site_capacity * 2 : kCoverageSitesInitial;
  auto* grown = static_cast<CoverageSite*>(realloc(c.sites, sizeof(CoverageSite) * cap));
  if (!grown) return false;
  c.sites = grown;
  c.site_capacity = cap;
  return true;
}

// Allocated on first use. Filling every byte with 0xFF makes each int32 entry -1, the free marker
// coverage_record_site tests with entry >= 0.
bool ensure_site_slots() {
  Capture& c = g_capture;
  if (c.site_slots) return true;
  c.site_slots = static_cast<int32_t*>(malloc(sizeof(int32_t) * kCoverageSiteSlots));
  if (!c.site_slots) return false;
  memset(c.site_slots, 0xFF, sizeof(int32_t) * kCoverageSiteSlots);
  return true;
}

// Compared with a routine's stored hash to notice that the bytes at its entry have changed since
// the first snapshot.
uint32_t routine_hash(const uint8_t* bytes) { return fnv1a(bytes, kCoverageRoutineBytes); }

// Work RAM is read directly: a read of it has no side effect the bus would
// add. Code run through the low-RAM mirror is snapshotted from the work RAM
// behind it; bytes past the mirror's end ($2000) are not what the CPU would
// fetch there, and the translator reads no code beyond that end.
void snapshot(uint32_t entry, uint8_t* out) {
  // The mask keeps every read below 0x20000, so a snapshot starting near the end of work RAM wraps
  // to its start instead of reading past it.
  uint32_t at = uint32_t(wram_index(entry));
  for (uint32_t i = 0; i < kCoverageRoutineBytes; i++) out[i] = g_ram[(at + i) & 0x1FFFF];
}

// Slots are claimed only in probe order and are never freed one by one (tables_free_costs drops
// the whole table). That lets coverage_cost_find stop at the first unused slot.
void add_cost(uint32_t address, uint8_t mx, uint8_t e, uint8_t processor, uint32_t cycles) {
  Capture& c = g_capture;
  if (!c.costs) {
    // calloc zeroes every slot, so each starts with used false.
    c.costs = static_cast<CoverageCost*>(calloc(kCoverageCostSlots, sizeof(CoverageCost)));
    if (!c.costs) {
      c.dropped_cost_samples++;
      return;
    }
  }
  uint32_t slot = cost_slot(address, mx, e, processor);
  for (uint32_t probe = 0; probe < kCoverageCostProbe; probe++) {
    CoverageCost& k = c.costs[(slot + probe) & kCostSlotMask];
    if (!k.used) {
      // A fresh slot takes the key, then falls through to the same counting as an existing one, so
      // its first sample counts one instruction and this call's cycles.
      k = {address, mx, e, processor, 1, 0, 0};
    } else if (k.address != address || k.mx != mx || k.e != e || k.processor != processor) {
      continue;
    }
    k.interpreted_instructions++;
    k.guest_cycles += cycles;
    return;
  }
  // All kCoverageCostProbe slots from the start slot hold other keys: the sample is counted as
  // dropped, not stored.
  c.dropped_cost_samples++;
}

// The bridge's discovery socket: find or create, count the pass, and append
// the journal row the first time.
uint32_t discovery(uint32_t site, uint32_t target, uint8_t width, uint8_t kind) {
  // UINT32_MAX means no room for the key; it is passed back unobserved. The pass is counted before
  // the row is built, so the first journal row already shows one hit and its sequence number.
  uint32_t index = coverage_record_site(site, target, width, kind);
  if (index == UINT32_MAX) return index;
  coverage_observe(index);
  CoverageSite& s = g_capture.sites[index];
  if (!s.journaled) {
    s.journaled = true;
    journal_append_site(s);
  }
  return index;
}

}  // namespace

namespace coverage_detail {

int32_t current_frame() { return int32_t(g_frame.frame_counter); }

// Counts drop to zero and every slot is marked free, but the sites and slots arrays stay allocated
// for reuse. The cost table is freed separately.
void tables_clear_sites_and_routines() {
  Capture& c = g_capture;
  c.site_count = 0;
  c.overflowed_tuples = 0;
  if (c.site_slots) memset(c.site_slots, 0xFF, sizeof(int32_t) * kCoverageSiteSlots);
  c.routine_count = 0;
  c.ram_routines_overflow = 0;
}

void tables_free_costs() {
  free(g_capture.costs);
  g_capture.costs = nullptr;
  g_capture.dropped_cost_samples = 0;
}

}  // namespace coverage_detail

// Both addresses are cut to 24 bits so the keys compare the same bits the JSON prints as 0x%06X.
// The probe can visit every slot. The first free slot ends the search because entries are removed
// only all together.
uint32_t coverage_record_site(uint32_t site, uint32_t target, uint8_t width, uint8_t kind) {
  Capture& c = g_capture;
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  if (!ensure_site_slots()) {
    c.overflowed_tuples++;
    return UINT32_MAX;
  }
  uint32_t slot = site_slot(site, target, width, kind);
  for (uint32_t probe = 0; probe < kCoverageSiteSlots; probe++) {
    int32_t& entry = c.site_slots[(slot + probe) & kSiteSlotMask];
    if (entry >= 0) {
      const CoverageSite& s = c.sites[entry];
      if (s.site_pc24 == site && s.target_pc24 == target && s.width == width && s.site_kind == kind)
        return uint32_t(entry);
      continue;
    }
    // No room for the new site: the loop exits, the slot stays free, and the tuple is counted as
    // overflowed.
    if (!grow_sites()) break;
    CoverageSite& s = c.sites[c.site_count];
    s = {};
    s.site_pc24 = site;
    s.target_pc24 = target;
    s.width = width;
    s.site_kind = kind;
    // Only the M and X bits go to the reason callback, without the emulation bit. A null answer
    // becomes an empty reason.
    const char* reason = c.reason ? c.reason(target, uint32_t(width & 3)) : "exact_entry_unavailable";
    snprintf(s.fallback_reason, sizeof s.fallback_reason, "%s", reason ? reason : "");
    // site_json prints fallback_reason inside a JSON string without escaping, so quotes,
    // backslashes and control bytes become '_' to keep each row parseable.
    for (char* p = s.fallback_reason; *p; p++)
      if (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) *p = '_';
    s.first_frame = s.last_frame = current_frame();
    // The slot stores the new index; the post-increment returns it and extends the array in one
    // step.
    entry = int32_t(c.site_count);
    return c.site_count++;
  }
  c.overflowed_tuples++;
  return UINT32_MAX;
}

// Ignores any index outside the array, including UINT32_MAX. The sequence counter is the one
// coverage_checkpoint also advances, so site sequences and checkpoint sequences never repeat
// within a capture.
void coverage_observe(uint32_t index) {
  Capture& c = g_capture;
  if (index >= c.site_count) return;
  CoverageSite& s = c.sites[index];
  s.observed_hits++;
  s.sequence = ++c.sequence;
  s.last_frame = current_frame();
}

void coverage_ram_routine(uint32_t target, uint32_t site, uint8_t width) {
  Capture& c = g_capture;
  target &= 0xFFFFFF;
  // Keyed by the address the CPU runs it at: $00:0300 and $7E:0300 are two
  // routines, each with a body and guard row of its own.
  if (wram_index(target) < 0) return;
  for (uint32_t i = 0; i < c.routine_count; i++) {
    CoverageRoutine& r = c.routines[i];
    if (r.entry_pc24 != target || r.width != width) continue;
    // hits is read before its increment and starts at 1. The second call (hits 1) checks, the 65th
    // (hits 64) does not, and the 257th (hits 256) does. Once marked nondeterministic, a routine
    // stops being checked.
    if (!r.nondeterministic && (r.hits <= kRoutineEarlyChecks || r.hits % kRoutineCheckEvery == 0)) {
      uint8_t now[kCoverageRoutineBytes];
      snapshot(target, now);
      if (routine_hash(now) != r.hash) r.nondeterministic = true;
    }
    r.hits++;
    return;
  }
  // When the fixed table is full, a new routine is only counted, never recorded.
  if (c.routine_count >= kCoverageRoutinesMax) {
    c.ram_routines_overflow++;
    return;
  }
  CoverageRoutine& r = c.routines[c.routine_count++];
  r = {};
  r.entry_pc24 = target;
  r.first_caller = site & 0xFFFFFF;
  r.width = width;
  snapshot(target, r.bytes);
  r.hash = routine_hash(r.bytes);
  r.first_frame = current_frame();
  r.hits = 1;
}

// Processor 0 marks the main CPU and 1 the SA-1; cost_json prints them as snes_cpu and sa1.
void coverage_instruction(uint32_t address, uint8_t mx, uint8_t e, uint32_t cycles) {
  add_cost(address & 0xFFFFFF, mx, e, 0, cycles);
}

void coverage_instruction_sa1(uint32_t address, uint8_t mx, uint8_t e, uint32_t cycles) {
  add_cost(address & 0xFFFFFF, mx, e, 1, cycles);
}

// Runs from both the timing-step and frame-end hooks, on whole wall-clock seconds. The journal is
// flushed at most once per second change. A checkpoint is written once more than 4 seconds have
// passed, so about every 5 seconds. The first call only starts that clock.
void coverage_tick() {
  Capture& c = g_capture;
  if (!coverage_enabled()) return;
  int64_t now = int64_t(time(nullptr));
  if (c.last_checkpoint_second == 0) c.last_checkpoint_second = now;
  if (now != c.last_flush_second) {
    c.last_flush_second = now;
    journal_flush();
  }
  if (now - c.last_checkpoint_second > 4) {
    c.last_checkpoint_second = now;
    coverage_checkpoint();
  }
}

// Every hook is set or cleared together from the current decision, so it must be called again
// after configured or enabled changes. When off, the null hooks make the callers skip coverage
// entirely.
void coverage_install_hooks() {
  bool on = g_capture.configured && g_capture.enabled;
  g_coverage_hooks.on = on;
  g_coverage_hooks.instruction = on ? coverage_instruction : nullptr;
  g_sa1_instruction_hook = on ? coverage_instruction_sa1 : nullptr;
  g_coverage_hooks.timing_step = on ? coverage_tick : nullptr;
  g_coverage_hooks.record_site = on ? discovery : nullptr;
  g_coverage_hooks.ram_routine = on ? coverage_ram_routine : nullptr;
  g_coverage_hooks.frame_end = on ? coverage_tick : nullptr;
}

uint32_t coverage_site_count() { return g_capture.site_count; }
const CoverageSite* coverage_site(uint32_t index) {
  return index < g_capture.site_count ? &g_capture.sites[index] : nullptr;
}
uint32_t coverage_routine_count() { return g_capture.routine_count; }
const CoverageRoutine* coverage_routine(uint32_t index) {
  return index < g_capture.routine_count ? &g_capture.routines[index] : nullptr;
}
uint64_t coverage_dropped_cost_samples() { return g_capture.dropped_cost_samples; }

// Uses the same start slot and probe limit as add_cost. It returns null at the first unused slot,
// because add_cost fills slots in probe order and never frees one alone.
const CoverageCost* coverage_cost_find(uint32_t address, uint8_t mx, uint8_t e, uint8_t processor) {
  const Capture& c = g_capture;
  if (!c.costs) return nullptr;
  uint32_t slot = cost_slot(address, mx, e, processor);
  for (uint32_t probe = 0; probe < kCoverageCostProbe; probe++) {
    const CoverageCost& k = c.costs[(slot + probe) & kCostSlotMask];
    if (!k.used) return nullptr;
    if (k.address == address && k.mx == mx && k.e == e && k.processor == processor) return &k;
  }
  return nullptr;
}
