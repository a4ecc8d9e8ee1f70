// Coverage capture: the journal (one JSON line per new discovery, appended)
// and the checkpoint (the whole capture, replacing the previous file
// atomically). The field order and texts are read by the code generator.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/switches.h"
#include "runtime/coverage_internal.h"

using namespace coverage_detail;

namespace {

// Rows gather here until a flush. A row that would overflow the buffer forces a flush and is then
// written directly.
constexpr size_t kJournalBuffer = 64 * 1024;

void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into the stack buffer first. When vsnprintf reports a longer result, the arguments are
// formatted again into a string of exactly n + 1 bytes, which needs a fresh va_start because the
// first pass used up ap. A negative n, an encoding error, appends nothing.
void append(std::string& out, const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) < sizeof line) {
    out.append(line, size_t(n));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  out.append(big.data(), size_t(n));
}

// Any kind not listed is written as indirect_dispatch.
const char* kind_name(uint8_t kind) {
  switch (kind) {
    case kSiteIndirectGoto: return "indirect_goto";
    case kSiteBankMiss: return "bank_miss";
    case kSiteCallGap: return "call_gap";
    case kSiteGotoGap: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

// Bit 1 of width is M and bit 0 is X, so width 2 gives M1X0. Bit 2, the emulation flag, is printed
// separately by the callers.
const char* mx_name(uint8_t width) {
  static const char* const kNames[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[width & 3];
}

// Opens the row object and ends with a comma. The caller must add its own fields and close the
// object. Identity strings are printed unescaped.
void header(std::string& out, const char* word, uint64_t sequence) {
  const Identity& id = g_capture.id;
  append(out,
         "{\"schema\":\"talvor tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
         "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
         "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
         word, id.capture_id, id.rom_title, (unsigned long long)sequence, id.rom_sha256, id.module_id,
         id.program_digest, id.build_digest, id.generation_digest, id.mapper);
}

void site_json(std::string& out, const CoverageSite& s) {
  append(out,
         "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
         "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
         "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
         "\"first_frame\":%d,\"last_frame\":%d}",
         s.site_pc24, s.target_pc24, mx_name(s.width), unsigned(s.width >> 2 & 1), kind_name(s.site_kind),
         s.fallback_reason, (unsigned long long)s.observed_hits, (unsigned long long)s.completed_hits,
         (unsigned long long)s.yielded_hits, (unsigned long long)s.pending_hits, (unsigned long long)s.bail_hits,
         (unsigned long long)s.sequence, s.first_frame, s.last_frame);
}

// likely_len 0 means no end was found: it prints the full snapshot length and terminated false. A
// nonzero length prints as given, but the hex dump is capped at the snapshot size. With likely_len
// 5, it writes 10 hex digits.
void routine_json(std::string& out, const CoverageRoutine& r) {
  append(out,
         "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
         "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
         "\"nondeterministic\":%s,\"bytes\":\"",
         r.entry_pc24, r.likely_len ? r.likely_len : kCoverageRoutineBytes, r.likely_len ? "true" : "false",
         r.hash, (unsigned long long)r.hits, r.first_frame, r.first_caller, mx_name(r.width),
         unsigned(r.width >> 2 & 1), r.nondeterministic ? "true" : "false");
  uint32_t len = r.likely_len && r.likely_len < kCoverageRoutineBytes ? r.likely_len : kCoverageRoutineBytes;
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < len; i++) {
    out.push_back(kHex[r.bytes[i] >> 4]);
    out.push_back(kHex[r.bytes[i] & 15]);
  }
  out.append("\"}");
}

// site_pc24 is a fixed 0 for cost records. mx uses the same bit layout as mx_name, so mx 1 prints
// M0X1.
void cost_json(std::string& out, const CoverageCost& k) {
  append(out,
         "{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
         "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
         k.processor ? "sa1" : "snes_cpu", k.address, unsigned(k.mx >> 1 & 1), unsigned(k.mx & 1), unsigned(k.e),
         (unsigned long long)k.interpreted_instructions, (unsigned long long)k.guest_cycles);
}

// Opens lazily. Once failed is set, or with no path, it refuses without retrying. Append mode
// keeps rows from earlier opens. If the buffer cannot be allocated, journal_buffer stays null and
// every row goes straight to the file.
bool open_journal() {
  Capture& c = g_capture;
  if (c.journal) return true;
  ensure_initialised();
  if (c.failed || !c.journal_path[0]) return false;
  c.journal = fopen(c.journal_path, "ab");
  if (!c.journal) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", c.journal_path);
    c.failed = true;
    return false;
  }
  // Rows are gathered here and handed to the file whole, so a process
  // killed at any moment leaves whole lines behind.
  setvbuf(c.journal, nullptr, _IONBF, 0);
  if (!c.journal_buffer) c.journal_buffer = static_cast<char*>(malloc(kJournalBuffer));
  c.journal_used = 0;
  return true;
}

// Zero bytes count as success without calling fwrite, so flushing a null or empty buffer writes
// nothing.
bool write_out(const char* data, size_t n) {
  return n == 0 || fwrite(data, 1, n, g_capture.journal) == n;
}

}  // namespace

namespace coverage_detail {

// Each row is a whole header-plus-site object ending in a newline. The buffer is flushed before a
// direct write so rows reach the file in the order they were made. Failures are counted per row.
void journal_append_site(const CoverageSite& site) {
  Capture& c = g_capture;
  if (!open_journal()) {
    c.journal_row_failures++;
    return;
  }
  std::string row;
  header(row, "discovery", site.sequence);
  row.append("\"row\":");
  site_json(row, site);
  row.append("}\n");
  if (c.journal_buffer && c.journal_used + row.size() <= kJournalBuffer) {
    memcpy(c.journal_buffer + c.journal_used, row.data(), row.size());
    c.journal_used += row.size();
    return;
  }
  journal_flush();
  if (!write_out(row.data(), row.size())) c.journal_row_failures++;
}

// The buffer is discarded even when the write fails. Setting failed then stops open_journal and
// coverage_checkpoint for the rest of the run.
void journal_flush() {
  Capture& c = g_capture;
  if (!c.journal) return;
  bool ok = write_out(c.journal_buffer, c.journal_used) && fflush(c.journal) == 0;
  c.journal_used = 0;
  if (!ok) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    c.failed = true;
  }
}

// Writes the rest of the buffer and closes the file. The buffer is kept, and the next append
// reopens the file through open_journal.
void journal_close() {
  Capture& c = g_capture;
  if (!c.journal) return;
  bool ok = write_out(c.journal_buffer, c.journal_used);
  c.journal_used = 0;
  if (fclose(c.journal) != 0 || !ok) fprintf(stderr, "[coverage] journal close failed\n");
  c.journal = nullptr;
}

}  // namespace coverage_detail

// Does nothing until identity is set. The checkpoint takes the next shared sequence number. The
// reserve is only a size estimate; the string still grows if needed.
void coverage_checkpoint() {
  Capture& c = g_capture;
  if (!c.configured || !c.enabled || !c.id.set) return;
  ensure_initialised();
  if (c.failed || !c.checkpoint_path[0]) return;

  std::string out;
  out.reserve(size_t(64) * 1024 + size_t(c.site_count) * 420 + size_t(c.routine_count) * 1400);
  header(out, "coverage", ++c.sequence);
  // total_tier_hits is written as a constant 0. The failure count adds one when the journal has
  // failed as a whole.
  append(out,
         "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
         "\"discoveries\":[",
         0L, int(c.site_count), (unsigned long long)c.overflowed_tuples,
         (unsigned long long)(c.journal_row_failures + (c.failed ? 1 : 0)));
  for (uint32_t i = 0; i < c.site_count; i++) {
    // The first entry gets no leading comma; each entry starts on its own indented line.
    out.append(i ? ",\n  " : "\n  ");
    site_json(out, c.sites[i]);
  }
  append(out, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)c.ram_routines_overflow);
  for (uint32_t i = 0; i < c.routine_count; i++) {
    out.append(i ? ",\n  " : "\n  ");
    routine_json(out, c.routines[i]);
  }
  out.append("],");
  append(out, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)c.dropped_cost_samples);
  bool first = true;
  if (c.costs) {
    // Costs come out in slot order, which follows the hash, not first appearance.
    for (uint32_t i = 0; i < kCoverageCostSlots; i++) {
      if (!c.costs[i].used) continue;
      if (!first) out.push_back(',');
      first = false;
      cost_json(out, c.costs[i]);
    }
  }
  out.append("],\"checkpoint_complete\":true}\n");

  AtomicWriteStep step = AtomicWriteStep::none;
  // On failure, step tells a temporary-file write error apart from a later step that left the
  // previous checkpoint in place.
  if (!platform_write_file_atomic(c.checkpoint_path, out.data(), out.size(), {}, &step)) {
    if (step == AtomicWriteStep::write)
      fprintf(stderr, "[coverage] cannot write checkpoint: %s.tmp\n", c.checkpoint_path);
    else
      fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", c.checkpoint_path);
  }
  // Flushed after each checkpoint, so journal rows buffered up to this point reach the file too.
  journal_flush();
  const char* verbose = process_switches().tier2_verbose;
  // Any value of the switch that does not start with '0' turns the message on.
  if (verbose && verbose[0] != '0') printf("[tier2] per-run coverage manifest: %s\n", c.checkpoint_path);
}
