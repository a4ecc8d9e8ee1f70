// Module registry and entry dispatch: exact M/X variant, bank mirrors, and
// the RAM guard that keeps stale generated code for work-RAM routines from
// running after the game rewrote them.
#include "runtime/program_module.h"

#include <cstdio>
#include <cstring>

#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/snes.h"

ModuleRegistry g_module_registry;
RamBodyStats g_ram_body_stats;

namespace {

// Kept apart from g_bound_resolved so an explicit bind to null stays null rather than being
// resolved to the primary module again.
const ProgramModule* g_bound = nullptr;
bool g_bound_resolved = false;

RamGuardCounter g_guard_counters[kRamGuardCounterSlots];
int g_guard_counters_used = 0;

constexpr int kTimedModules = 16;
const ProgramModule* g_timed_modules[kTimedModules];
int g_timed_count = 0;

// Recomputes the timed flag on every bind: it is true only when the new module is non-null and
// appears in the timed list.
void note_bound(const ProgramModule* m) {
  g_bound = m;
  g_bound_resolved = true;
  g_generated_code_timed = false;
  for (int i = 0; i < g_timed_count; i++)
    if (m && g_timed_modules[i] == m) g_generated_code_timed = true;
}

// Binds "main" lazily on first use; if it is not registered yet at that moment, dispatch stays
// unbound until aot_bind_module.
const ProgramModule* bound() {
  if (!g_bound_resolved) note_bound(recomp_module_primary());
  return g_bound;
}

// Binary search, so entries must be sorted ascending by pc24. For example, with pcs {$008000,
// $00812F, $80A000}, a lookup of $00812F starts with lo=0 and hi=3 and matches at mid=1.
const AotEntry* find_in(const ProgramModule* m, uint32_t pc24) {
  if (!m || !m->entries) return nullptr;
  uint32_t lo = 0, hi = m->entry_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint32_t at = m->entries[mid].pc24;
    if (at == pc24) return &m->entries[mid];
    if (at < pc24) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Same search and the same sorting rule over the guard table.
const RamGuard* find_guard(const ProgramModule* m, uint32_t pc24) {
  if (!m || !m->ram_guards) return nullptr;
  uint32_t lo = 0, hi = m->ram_guard_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint32_t at = m->ram_guards[mid].pc24;
    if (at == pc24) return &m->ram_guards[mid];
    if (at < pc24) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Code in work RAM, at its own banks or through the low-RAM mirror: its
// bodies run only behind a guard row for the address the CPU runs it at.
inline bool runs_from_wram(uint32_t pc24) { return wram_index(pc24) >= 0; }

// Looks up pc24 linearly and claims a new slot on the first refusal; the count it returns decides
// logging.
uint64_t count_refusal(uint32_t pc24) {
  for (int i = 0; i < g_guard_counters_used; i++)
    if (g_guard_counters[i].pc24 == pc24) return ++g_guard_counters[i].count;
  int slot = 0;
  if (g_guard_counters_used < kRamGuardCounterSlots) {
    slot = g_guard_counters_used++;
    g_guard_counters[slot] = {pc24, 0};
  }
  return ++g_guard_counters[slot].count;
}

// Logging on counts 1, 2, 4, 8… keeps repeated refusals from flooding stderr.
inline bool power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

// Flipping bit 7 pairs bank $00-$7F with $80-$FF; the pair counts only when both resolve to the
// same mapped byte.
bool same_rom_byte(uint8_t bank, uint16_t offset) {
  const uint8_t* a = cart_rom_pointer(&g_cart, bank, offset);
  const uint8_t* b = cart_rom_pointer(&g_cart, uint8_t(bank ^ 0x80), offset);
  return a && a == b;
}

}  // namespace

// The first module to register an id wins; null, empty, duplicate or overflowing registrations are
// refused with a message.
bool module_registry_add(ModuleRegistry* reg, const ProgramModule* module) {
  if (!module || !module->id || !module->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  if (module_registry_find(reg, module->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same "
            "identity; the second is ignored\n",
            module->id);
    return false;
  }
  if (reg->count >= kMaxProgramModules) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", kMaxProgramModules,
            module->id);
    return false;
  }
  reg->modules[reg->count++] = module;
  return true;
}

const ProgramModule* module_registry_find(const ModuleRegistry* reg, const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < reg->count; i++)
    if (strcmp(reg->modules[i]->id, id) == 0) return reg->modules[i];
  return nullptr;
}

bool recomp_module_register(const ProgramModule* module) {
  return module_registry_add(&g_module_registry, module);
}

const ProgramModule* recomp_module_find(const char* id) {
  return module_registry_find(&g_module_registry, id);
}

const ProgramModule* recomp_module_primary() { return recomp_module_find("main"); }

void aot_bind_module(const ProgramModule* module) { note_bound(module); }

// If this module is already bound, the flag is raised now, because note_bound only checks the list
// at bind time.
bool aot_register_timed_module(const ProgramModule* module) {
  if (!module || g_timed_count >= kTimedModules) return false;
  g_timed_modules[g_timed_count++] = module;
  if (g_bound_resolved && g_bound == module) g_generated_code_timed = true;
  return true;
}

const ProgramModule* aot_bound_module() { return bound(); }

const AotEntry* aot_find_entry(uint32_t pc24) { return find_in(bound(), pc24); }

AotBody aot_body_for(CpuState* cpu, uint32_t pc24) {
  const AotEntry* e = aot_find_entry(pc24);
  if (!e) return nullptr;
  // The slot is M*2+X, so M set with X clear picks slot 2; only the exact variant is used, never a
  // neighbour.
  AotBody body = e->bodies[(cpu->m ? 2 : 0) + (cpu->x ? 1 : 0)];
  if (!body) return nullptr;
  // The guard runs last, so bytes are hashed only when a body exists.
  if (!ram_guard_admits(cpu, pc24)) return nullptr;
  return body;
}

namespace {

// The direct address first, then its bank mirror.
AotBody lookup(CpuState* cpu, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  if (AotBody b = aot_body_for(cpu, pc24)) return b;
  // Flipping bit 23 retries the mirror, for example $008123 to $808123.
  if (bank_mirror_equivalent(pc24)) return aot_body_for(cpu, pc24 ^ 0x800000);
  return nullptr;
}

}  // namespace

bool aot_available(CpuState* cpu, uint32_t pc24) {
  if (!bound()) return false;
  return lookup(cpu, pc24) != nullptr;
}

int32_t aot_call(CpuState* cpu, uint32_t pc24, uint8_t entry_kind) {
  AotBody body = lookup(cpu, pc24);
  if (!body) return 0;
  if (runs_from_wram(pc24)) g_ram_body_stats.entered++;
  // Stored before the body runs so it knows how many return bytes to consume.
  cpu->entry_kind = entry_kind;
  return body(cpu);
}

uint8_t aot_inline_arg_bytes(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  if (const AotEntry* e = aot_find_entry(pc24)) return e->inline_arg_bytes;
  if (bank_mirror_equivalent(pc24))
    if (const AotEntry* e = aot_find_entry(pc24 ^ 0x800000)) return e->inline_arg_bytes;
  return 0;
}

bool bank_mirror_equivalent(uint32_t pc24) {
  uint8_t bank = uint8_t(pc24 >> 16);
  uint16_t offset = uint16_t(pc24);
  // Banks with bit 6 clear ($00-$3F and $80-$BF) at offsets $8000 and up; with no ROM loaded these
  // are taken as equivalent.
  if (!(bank & 0x40) && offset >= 0x8000) {
    if (!g_cart.rom_size) return true;
    return same_rom_byte(bank, offset);
  }
  // In HiROM, whole banks $40-$7D and $C0-$FD also count, which leaves work RAM at $7E-$7F out.
  if (g_cart.type != CART_HIROM) return false;
  bool in_range = (pc24 >= 0x400000 && pc24 <= 0x7DFFFF) || (pc24 >= 0xC00000 && pc24 <= 0xFDFFFF);
  return in_range && same_rom_byte(bank, offset);
}

bool ram_guard_admits(CpuState* cpu, uint32_t pc24) {
  // Addresses outside work RAM pass without a check.
  if (!runs_from_wram(pc24)) return true;
  const RamGuard* g = find_guard(bound(), pc24);
  if (!g) {
    uint64_t n = count_refusal(pc24);
    if (power_of_two(n)) {
      fprintf(stderr,
              "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
              "interpreter floor [x%llu]\n",
              pc24, (unsigned long long)n);
      fflush(stderr);
    }
    return false;
  }
  // The bytes as the CPU fetches them: the translator never lets a body
  // run past the end of the bank or of the low-RAM mirror.
  uint32_t h = kFnv1aBasis;
  for (uint32_t i = 0; i < g->length; i++) {
    // Masking keeps the read inside the 24-bit address space.
    uint32_t a = (pc24 + i) & 0xFFFFFF;
    uint8_t byte = cpu_read8(cpu, uint8_t(a >> 16), uint16_t(a));
    h = (h ^ byte) * kFnv1aPrime;
  }
  if (h == g->fnv1a) return true;
  uint64_t n = count_refusal(pc24);
  if (power_of_two(n)) {
    fprintf(stderr,
            "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV "
            "%08X, got %08X); running interpreter floor [x%llu]\n",
            pc24, g->fnv1a, h, (unsigned long long)n);
    fflush(stderr);
  }
  return false;
}

// mx packs M in bit 1 and X in bit 0; the guard is hashed straight from g_ram, without bus reads
// and without counting a refusal.
const char* aot_dispatch_reason(uint32_t pc24, uint32_t mx) {
  pc24 &= 0xFFFFFF;
  const AotEntry* e = aot_find_entry(pc24);
  if (!e && bank_mirror_equivalent(pc24)) e = aot_find_entry(pc24 ^ 0x800000);
  if (!e) return "missing_entry";
  if (!e->bodies[mx & 3]) return "missing_exact_variant";
  if (!runs_from_wram(pc24)) return "compiled_entry_available_check_policy";
  const RamGuard* g = find_guard(bound(), pc24);
  if (!g) return "ram_guard_missing";
  uint32_t at = uint32_t(wram_index(pc24));
  uint32_t h = kFnv1aBasis;
  // The mask wraps the index within work RAM.
  for (uint32_t i = 0; i < g->length; i++) h = (h ^ g_ram[(at + i) & (kWramSize - 1)]) * kFnv1aPrime;
  return h == g->fnv1a ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}

uint64_t ram_guard_refusals(uint32_t pc24) {
  for (int i = 0; i < g_guard_counters_used; i++)
    if (g_guard_counters[i].pc24 == pc24) return g_guard_counters[i].count;
  return 0;
}

uint64_t ram_guard_refusals_total() {
  uint64_t n = 0;
  for (int i = 0; i < g_guard_counters_used; i++) n += g_guard_counters[i].count;
  return n;
}

// Also zeroes the work-RAM body statistics.
void ram_guard_counters_reset() {
  memset(g_guard_counters, 0, sizeof g_guard_counters);
  g_guard_counters_used = 0;
  g_ram_body_stats = {};
}
