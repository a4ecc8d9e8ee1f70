// The bridge's three ring logs, their dumps, the slice-name table and the
// bridge state block.
#include <cstdio>
#include <cstring>

#include "platform/le_bytes.h"
#include "runtime/bridge_internal.h"
#include "runtime/frame_driver.h"

// Each of the three rings keeps a running total that only grows; a record goes to slot total
// modulo capacity, so the newest sits at (total - 1) modulo capacity and, once the total passes
// the capacity, each new record overwrites the oldest.
BridgeLogs g_bridge_logs;

namespace {

// Indexed by yield kind, so the entries must stay in the order of the kind values; yield_kind_name
// answers "?" for any kind at or above kYieldKinds.
const char* const kYieldNames[kYieldKinds] = {
    "irq_pending", "deadline",       "d9_irq",      "d9_deadline",     "quiescent", "stable_poll",
    "joypad_wait", "nested_handoff", "yield_flag",  "wai",             "deadline_unwind",
    "yield_unwind", "yield_primitive", "step_cap", "external",        "rollback",
};
const char* const kActionNames[4] = {"set", "unwind_arm", "unwind_consume", "restore"};
// Slot 0 is only a placeholder: edge_kind_name accepts kinds 1 to 8 and answers "?" for 0 or
// anything larger.
const char* const kEdgeNames[9] = {"?",      "branch",   "jump",     "call", "return",
                                   "vector", "external", "aot_call", "entry"};

// bridge_log_edge compares a new transfer only with this many newest records, so a repeat of an
// older transfer starts a fresh record instead of merging.
constexpr int kEdgeMergeWindow = 8;

struct SliceNameSlot {
  uint32_t pc24;
  uint8_t used;
  char name[kSliceNameChars];
};
// Open-addressed table filled by slice_name; nothing in this file ever empties a slot, so a name
// pointer it hands out stays valid and keeps its text.
SliceNameSlot g_names[kSliceNameSlots];

FILE* or_stderr(FILE* f) { return f ? f : stderr; }

// n < 1 or above what the ring holds means everything it holds.
int clamp_count(int n, uint64_t total, int capacity) {
  // Example: total 5 and capacity 64 give held 5, so n 0 or n 9 print 5 records and n 3 prints 3.
  int held = total < uint64_t(capacity) ? int(total) : capacity;
  return (n < 1 || n > held) ? held : n;
}

}  // namespace

const char* yield_kind_name(uint8_t kind) { return kind < kYieldKinds ? kYieldNames[kind] : "?"; }
const char* resume_action_name(uint8_t action) { return action < 4 ? kActionNames[action] : "?"; }
const char* edge_kind_name(uint8_t kind) {
  return kind >= 1 && kind <= 8 ? kEdgeNames[kind] : "?";
}

namespace bridge_detail {

int32_t current_frame() { return int32_t(g_frame.frame_counter); }

const char* slice_name(uint32_t pc24) {
  for (uint32_t i = 0; i < uint32_t(kSliceNameSlots); i++) {
    // The probe starts at (-pc24 * 1615) & 0xFFF and moves one slot per pass. Example: pc24 1
    // starts at 4096 - 1615 = 2481, then tries 2482, and so on.
    SliceNameSlot& s = g_names[(i - pc24 * 1615u) & 0xFFF];
    if (s.used && s.pc24 == pc24) return s.name;
    // Slots are filled and never cleared, so an empty slot ends the search: the address is not in
    // the table, so it claims this slot and formats the name only once.
    if (!s.used) {
      s.used = 1;
      s.pc24 = pc24;
      snprintf(s.name, sizeof s.name, "interp@$%06X", pc24 & 0xFFFFFF);
      return s.name;
    }
  }
  // Reached only when every probed slot is taken by other addresses.
  return "interp@(table full)";
}

}  // namespace bridge_detail

void bridge_log_resume(uint8_t kind, uint8_t action, uint32_t from, uint32_t to, uint16_t s) {
  // Addresses are cut to 24 bits, and the current frame and both depth counters are stored with
  // each record.
  ResumeRecord& r = g_bridge_logs.resume[g_bridge_logs.resume_total % kResumeLogCapacity];
  r = {from & 0xFFFFFF, to & 0xFFFFFF, bridge_detail::current_frame(), s, kind, action,
       g_bridge.owner_depth, g_bridge.sched_depth};
  g_bridge_logs.resume_total++;
}

void bridge_log_edge(uint8_t kind, uint32_t from, uint32_t to, uint16_t s, uint8_t opcode) {
  int32_t frame = bridge_detail::current_frame();
  uint64_t total = g_bridge_logs.edge_total;
  int window = total < kEdgeMergeWindow ? int(total) : kEdgeMergeWindow;
  for (int back = 0; back < window; back++) {
    EdgeRecord& e = g_bridge_logs.edges[(total - 1 - back) % kEdgeLogCapacity];
    if (e.from == from && e.to == to && e.kind == kind) {
      // A merge raises the count and moves last_frame; first_frame, opcode and s keep the values
      // of the first occurrence, and edge_total does not advance.
      e.count++;
      e.last_frame = frame;
      return;
    }
  }
  // A new transfer starts with first_frame and last_frame both set to this frame and a count of 1.
  g_bridge_logs.edges[total % kEdgeLogCapacity] = {from, to, frame, frame, 1, s, kind, opcode};
  g_bridge_logs.edge_total++;
}

const ResumeRecord* bridge_resume_newest(int back) {
  uint64_t t = g_bridge_logs.resume_total;
  // back 0 is the newest record. The result is null when fewer than back + 1 records were ever
  // written, or when that record has already been overwritten.
  if (back < 0 || uint64_t(back) >= t || back >= kResumeLogCapacity) return nullptr;
  return &g_bridge_logs.resume[(t - 1 - back) % kResumeLogCapacity];
}

const EdgeRecord* bridge_edge_newest(int back) {
  uint64_t t = g_bridge_logs.edge_total;
  if (back < 0 || uint64_t(back) >= t || back >= kEdgeLogCapacity) return nullptr;
  return &g_bridge_logs.edges[(t - 1 - back) % kEdgeLogCapacity];
}

void bridge_logs_clear() { memset(&g_bridge_logs, 0, sizeof g_bridge_logs); }

void interp_recent(int n, FILE* file) {
  FILE* f = or_stderr(file);
  uint64_t total = g_bridge_logs.step_total;
  int held = total < uint64_t(kStepLogCapacity) ? int(total) : kStepLogCapacity;
  int count = (n < 1 || n > held) ? held : n;
  fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", count, (unsigned long long)total);
  // Records print oldest first, so the newest one is the last line.
  for (int i = count - 1; i >= 0; i--) {
    const StepRecord& r = g_bridge_logs.steps[(total - 1 - i) % kStepLogCapacity];
    fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", r.frame, r.pc24, r.opcode, r.s);
  }
  // Then a quarter as many edges and the last 64 resume writes. Example: n 10 prints 2 edges; n 3
  // prints 3, since 3 / 4 is 0; n 0 prints every edge held.
  interp_edges(n / 4 < 1 ? n : n / 4, f);
  interp_resume(64, f);
}

void interp_edges(int n, FILE* file) {
  FILE* f = or_stderr(file);
  uint64_t total = g_bridge_logs.edge_total;
  int count = clamp_count(n, total, kEdgeLogCapacity);
  fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", count,
          (unsigned long long)total);
  for (int i = count - 1; i >= 0; i--) {
    const EdgeRecord& e = g_bridge_logs.edges[(total - 1 - i) % kEdgeLogCapacity];
    fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e.first_frame, e.last_frame,
            edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s, e.count);
  }
}

void interp_resume(int n, FILE* file) {
  FILE* f = or_stderr(file);
  uint64_t total = g_bridge_logs.resume_total;
  int count = clamp_count(n, total, kResumeLogCapacity);
  fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", count, (unsigned long long)total);
  for (int i = count - 1; i >= 0; i--) {
    const ResumeRecord& r = g_bridge_logs.resume[(total - 1 - i) % kResumeLogCapacity];
    fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", r.frame,
            yield_kind_name(r.kind), resume_action_name(r.action), r.from, r.to, r.s, r.owner_depth,
            r.sched_depth);
  }
}

// Bridge state block, little-endian:
//   offset  width  content
//   0       4      magic "SRBI"
//   4       4      zero
//   8       8      apu_pending
//   16      8      write_count
//   24      8      volatile_reads
//   32      8      changed_reads
//   40      8      bus_master
//   48      4      bus_xfers
//   52      4      bus_counting
//   56      4      resume_pc
//   60      4      wai_pending
//   64      8      deadline
//   72      512    read cache: 64 x {addr 4, value 1, valid 1, 2 zero}
constexpr size_t kBlockCacheOffset = 72;
constexpr size_t kBlockCacheEntryBytes = 8;
// The cache entries start right after the fixed header, and this check ties that layout to
// kBridgeStateBlockSize.
static_assert(kBlockCacheOffset + kBridgeReadCacheEntries * kBlockCacheEntryBytes == kBridgeStateBlockSize,
              "bridge state block is 584 bytes");

void bridge_save_state(uint8_t block[kBridgeStateBlockSize]) {
  // Zeroing first is what leaves the word at offset 4 and bytes 6 and 7 of each cache entry at
  // zero.
  memset(block, 0, kBridgeStateBlockSize);
  memcpy(block, "SRBI", 4);
  put64(block + 8, g_bridge.apu_pending);
  put64(block + 16, g_bridge.write_count);
  put64(block + 24, g_bridge.volatile_reads);
  put64(block + 32, g_bridge.changed_reads);
  put64(block + 40, g_bridge.bus_master);
  put32(block + 48, g_bridge.bus_xfers);
  put32(block + 52, g_bridge.bus_counting);
  put32(block + 56, g_bridge.resume_pc);
  put32(block + 60, g_bridge.wai_pending);
  put64(block + 64, g_bridge.deadline);
  for (int i = 0; i < kBridgeReadCacheEntries; i++) {
    uint8_t* e = block + kBlockCacheOffset + i * kBlockCacheEntryBytes;
    put32(e, g_bridge.read_cache[i].addr);
    e[4] = g_bridge.read_cache[i].value;
    e[5] = g_bridge.read_cache[i].valid;
  }
}

void bridge_load_state(const uint8_t block[kBridgeStateBlockSize]) {
  // A block without the magic is ignored, and the current state stays as it is.
  if (memcmp(block, "SRBI", 4) != 0) return;
  uint32_t resume = get32(block + 56);
  // The change is logged before the field is overwritten, and only when the restored resume PC
  // differs from the current one.
  if (resume != g_bridge.resume_pc)
    bridge_log_resume(YIELD_ROLLBACK, RESUME_RESTORE, g_bridge.resume_pc, resume, 0);
  g_bridge.apu_pending = get64(block + 8);
  g_bridge.write_count = get64(block + 16);
  g_bridge.volatile_reads = get64(block + 24);
  g_bridge.changed_reads = get64(block + 32);
  g_bridge.bus_master = get64(block + 40);
  g_bridge.bus_xfers = get32(block + 48);
  g_bridge.bus_counting = get32(block + 52);
  g_bridge.resume_pc = resume;
  // Stored as 32 bits but narrowed to 8 when loaded.
  g_bridge.wai_pending = uint8_t(get32(block + 60));
  g_bridge.deadline = get64(block + 64);
  for (int i = 0; i < kBridgeReadCacheEntries; i++) {
    const uint8_t* e = block + kBlockCacheOffset + i * kBlockCacheEntryBytes;
    g_bridge.read_cache[i] = {get32(e), e[4], e[5]};
  }
}
