// Coverage capture: the on/off decision from its sources, the capture's
// identity, the lazy initialisation of its paths and the console-start and
// exit steps.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/hash.h"
#include "platform/paths.h"
#include "platform/switches.h"
#include "platform/system.h"
#include "runtime/coverage_internal.h"
#include "runtime/program_module.h"
#include "runtime/runtime_hooks.h"
#include "snes/cart/cart.h"
#include "snes/title_hooks.h"
#include "snes/coproc/sa1.h"

namespace coverage_detail {
// The single capture state that this file and the other coverage_detail code read and change.
Capture g_capture;
}

using namespace coverage_detail;

namespace {

// Identity texts go into JSON strings unescaped: anything that would need
// escaping is replaced.
void copy_clean(char* out, size_t cap, const char* in) {
  // Stops at cap - 1 characters and always terminates, so cap must be at least 1; a null input
  // gives an empty string. Example: a"b becomes a_b.
  size_t n = 0;
  if (in) {
    for (; in[n] && n + 1 < cap; n++) {
      unsigned char ch = static_cast<unsigned char>(in[n]);
      out[n] = (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\') ? '_' : char(ch);
    }
  }
  out[n] = 0;
}

const char* short_name() {
  const char* n = g_title_hooks ? g_title_hooks->short_name : nullptr;
  return n && *n ? n : "unknown";
}

void reduce_name(char* out, size_t cap, const char* in) {
  size_t n = 0;
  for (; in[n] && n + 1 < cap; n++) {
    unsigned char ch = static_cast<unsigned char>(in[n]);
    // Only ASCII letters, digits and '-' survive, since the result becomes a directory name and
    // the prefix of the capture id. Example: "Foo Bar!" becomes "Foo_Bar_".
    out[n] = (isalnum(ch) && ch < 0x80) || ch == '-' ? char(ch) : '_';
  }
  out[n] = 0;
}

bool same_word(const char* lower, const char* const* words, int count) {
  for (int i = 0; i < count; i++)
    if (strcmp(lower, words[i]) == 0) return true;
  return false;
}

// 1 on, 0 off, -1 no decision (printing the invalid-word line when due).
int environment_decision() {
  const Switches& sw = process_switches();
  const char* v = sw.tier2_capture;
  // The capture switch wins over the general switch whenever it is non-empty.
  if (!v || !*v) v = sw.tier2;
  if (!v || !*v) return -1;
  size_t len = strlen(v);
  // A value of 8 or more characters cannot match any accepted word, so it is dropped without the
  // invalid-word message.
  if (len >= 8) return -1;
  char lower[8];
  // The loop runs to len inclusive so that the terminator is copied too.
  for (size_t i = 0; i <= len; i++) lower[i] = char(tolower(static_cast<unsigned char>(v[i])));
  static const char* const kOn[] = {"1", "true", "yes", "on"};
  static const char* const kOff[] = {"0", "false", "no", "off"};
  if (same_word(lower, kOn, 4)) return 1;
  if (same_word(lower, kOff, 4)) return 0;
  fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
  return -1;
}

bool journal_switch_on() {
  const char* j = process_switches().tier2_journal;
  // Any non-empty value other than "0" counts as on.
  return j && *j && strcmp(j, "0") != 0;
}

// Each later source overrides the earlier one: title default or mod, then config, then environment
// (or else the journal switch), then launch. Example: config 1, environment "off" and no launch
// value give off with the label "environment".
void recompute() {
  Capture& c = g_capture;
  bool was = c.configured && c.enabled;
  bool on = c.title_default || c.mod_on;
  const char* label = c.mod_on ? "mod" : "default";
  if (c.config_value >= 0) {
    on = c.config_value != 0;
    label = "config";
  }
  int env = environment_decision();
  if (env >= 0) {
    on = env != 0;
    label = "environment";
  } else if (journal_switch_on()) {
    on = true;
    label = "journal environment";
  }
  if (c.launch_value >= 0) {
    on = c.launch_value != 0;
    label = "launch";
  }
  // Turning off from on writes a final checkpoint and flushes the journal while enabled is still
  // true.
  if (was && !on) {
    coverage_checkpoint();
    journal_flush();
  }
  c.configured = true;
  c.enabled = on;
  c.label = label;
  // Paths set up while disabled made no directories and no build digest, so enabling forces a
  // fresh initialisation.
  if (on && c.initialised && !c.initialised_enabled) c.initialised = false;
  if (on && !c.exit_registered) {
    c.exit_registered = true;
    // Registered at most once per process; coverage_reset_for_test keeps the flag, since atexit
    // cannot be undone.
    atexit(coverage_shutdown);
  }
  coverage_install_hooks();
}

void ensure_configured() {
  if (!g_capture.configured) recompute();
}

void compute_build_digest() {
  Capture& c = g_capture;
  // Marked known before the attempt, so a failure to read or hash the executable is never retried
  // and the digest text stays as it was.
  c.build_digest_known = true;
  char exe[kCoveragePathMax + 1];
  std::vector<uint8_t> bytes;
  uint8_t sha[32];
  if (!platform_executable_path(exe, sizeof exe)) return;
  if (platform_read_file(exe, kBuildDigestFileMax, &bytes) != ReadStatus::ok || bytes.empty()) return;
  if (!platform_sha256(bytes.data(), bytes.size(), sha)) return;
  for (int i = 0; i < 32; i++) snprintf(c.id.build_digest + 2 * i, 3, "%02x", sha[i]);
}

// snprintf returns a negative value on error, or the length it needed; a value at or above cap
// means the text was cut.
bool fits(int n, size_t cap) { return n >= 0 && size_t(n) < cap; }

void fail_paths() {
  Capture& c = g_capture;
  c.checkpoint_path[0] = c.journal_path[0] = 0;
  c.failed = true;
  fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

bool make_paths() {
  Capture& c = g_capture;
  const Switches& sw = process_switches();
  const size_t cap = kCoveragePathMax + 1;
  if (sw.tier2_manifest && *sw.tier2_manifest) {
    // After a failed archive, the manifest path would overwrite the old checkpoint, so this one
    // time the capture id is added to the name; clearing the flag limits that to one path
    // computation.
    int n = c.archive_failed ? snprintf(c.checkpoint_path, cap, "%s.%s.json", sw.tier2_manifest, c.id.capture_id)
                             : snprintf(c.checkpoint_path, cap, "%s", sw.tier2_manifest);
    c.archive_failed = false;
    if (!fits(n, cap)) return false;
  } else {
    char dir[kCoveragePathMax + 1];
    int n = sw.coverage_dir && *sw.coverage_dir
                ? snprintf(dir, sizeof dir, "%s", sw.coverage_dir)
                : snprintf(dir, sizeof dir, "%s/talvor-coverage", sw.localappdata ? sw.localappdata : ".");
    if (!fits(n, sizeof dir)) return false;
    char sub[kCoveragePathMax + 1];
    n = snprintf(sub, sizeof sub, "%s/%s", dir, c.id.reduced_name);
    if (!fits(n, sizeof sub)) return false;
    // Directories are created only when enabled; a disabled initialisation still computes the
    // paths for the printed line and for the read side.
    if (c.enabled && (!platform_make_dir(dir) || !platform_make_dir(sub))) return false;
    n = snprintf(c.checkpoint_path, cap, "%s/%s.json", sub, c.id.capture_id);
    if (!fits(n, cap)) return false;
  }
  if (journal_switch_on()) {
    if (!fits(snprintf(c.journal_path, cap, "%s", sw.tier2_journal), cap)) return false;
  } else {
    size_t len = strlen(c.checkpoint_path);
    // Example: "d/x.json" gives the journal "d/x.jsonl"; a manifest "m" without ".json" gives
    // "m.jsonl".
    if (len >= 5 && strcmp(c.checkpoint_path + len - 5, ".json") == 0) len -= 5;
    if (!fits(snprintf(c.journal_path, cap, "%.*s.jsonl", int(len), c.checkpoint_path), cap)) return false;
  }
  return true;
}

}  // namespace

namespace coverage_detail {

void ensure_initialised() {
  Capture& c = g_capture;
  ensure_configured();
  if (c.initialised) return;
  // Marked before the paths are made, so a path failure is not retried on later calls; fail_paths
  // leaves failed set and both paths empty.
  c.initialised = true;
  c.initialised_enabled = c.enabled;
  c.init_counter++;
  copy_clean(c.id.rom_title, sizeof c.id.rom_title, short_name());
  reduce_name(c.id.reduced_name, sizeof c.id.reduced_name, short_name());
  // Reduced name (at most 79 characters), seconds since the epoch, process id and the
  // initialisation counter. The counter keeps ids apart when two initialisations happen in the
  // same second, and reset_for_test keeps it.
  int id_len = snprintf(c.id.capture_id, sizeof c.id.capture_id, "%.79s_%lld_p%ld_s%u", c.id.reduced_name,
                        static_cast<long long>(time(nullptr)), platform_process_id(), c.init_counter);
  if (!fits(id_len, sizeof c.id.capture_id)) c.id.capture_id[sizeof c.id.capture_id - 1] = 0;
  if (c.enabled && !c.build_digest_known) compute_build_digest();
  if (!make_paths()) {
    fail_paths();
    return;
  }
  printf("[coverage] %s (%s); export: %s\n", c.enabled ? "enabled" : "disabled", c.label, c.checkpoint_path);
  fflush(stdout);
}

}  // namespace coverage_detail

void coverage_configure(bool expose, int config_value, int launch_value) {
  g_capture.expose = expose;
  g_capture.config_value = config_value;
  g_capture.launch_value = launch_value;
  recompute();
}

bool coverage_mod_exposed() { return g_capture.expose; }

// An input that did not change leaves the decision (and its messages) alone.
void coverage_set_title_default(bool on) {
  if (g_capture.configured && g_capture.title_default == on) return;
  g_capture.title_default = on;
  recompute();
}

void coverage_set_mod(bool on) {
  if (g_capture.configured && g_capture.mod_on == on) return;
  g_capture.mod_on = on;
  recompute();
}

bool coverage_enabled() {
  ensure_configured();
  return g_capture.enabled;
}

const char* coverage_source_label() {
  ensure_configured();
  return g_capture.label;
}

void coverage_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                           const char* mapper) {
  Capture& c = g_capture;
  // The journal is closed first so that nothing more is appended under the old identity.
  journal_close();
  const char* manifest = process_switches().tier2_manifest;
  // Only with a manifest path, which is fixed: an existing checkpoint there is renamed to
  // "<path>.<id>.previous.json". If that fails, archive_failed makes the next make_paths use a
  // name with the capture id.
  if (manifest && *manifest && c.checkpoint_path[0] && c.id.set) {
    char archived[kCoveragePathMax + 1];
    int n = snprintf(archived, sizeof archived, "%s.%s.previous.json", c.checkpoint_path, c.id.capture_id);
    if (platform_path_exists(c.checkpoint_path) &&
        (!fits(n, sizeof archived) || rename(c.checkpoint_path, archived) != 0)) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", c.checkpoint_path);
      c.archive_failed = true;
    }
  }
  // With the paths emptied and initialised cleared, the next ensure_initialised builds a new
  // capture id and new paths. Only the cost table is freed here; the site and routine tables are
  // left as they are.
  c.checkpoint_path[0] = c.journal_path[0] = 0;
  c.initialised = false;
  c.failed = false;
  tables_free_costs();
  c.id.set = true;
  copy_clean(c.id.rom_sha256, sizeof c.id.rom_sha256, rom_sha256);
  copy_clean(c.id.module_id, sizeof c.id.module_id, module_id);
  copy_clean(c.id.program_digest, sizeof c.id.program_digest, program_digest);
  copy_clean(c.id.mapper, sizeof c.id.mapper, mapper);
}

void coverage_set_generation_digest(const char* text) {
  copy_clean(g_capture.id.generation_digest, sizeof g_capture.id.generation_digest, text);
}

void coverage_install_reason(CoverageReasonFn fn) { g_capture.reason = fn; }

void coverage_console_start(const char* rom_sha256) {
  ensure_configured();
  // The checkpoint is written under the old identity before its tables are cleared and the
  // identity is replaced.
  if (g_capture.id.set) coverage_checkpoint();
  tables_clear_sites_and_routines();
  // The bound module is preferred over the primary one; with neither, the module id and both
  // digests are empty.
  const ProgramModule* m = aot_bound_module();
  if (!m) m = recomp_module_primary();
  coverage_set_identity(rom_sha256, m && m->id ? m->id : "", m && m->program_digest ? m->program_digest : "",
                        cart_type_name(g_cart.type));
  coverage_set_generation_digest(m && m->generation_digest ? m->generation_digest : "");
  coverage_install_reason(aot_dispatch_reason);
  coverage_install_hooks();
}

void coverage_shutdown() {
  coverage_checkpoint();
  journal_close();
}

const char* coverage_checkpoint_path() { return g_capture.checkpoint_path; }
const char* coverage_journal_path() { return g_capture.journal_path; }
const char* coverage_capture_id() { return g_capture.id.capture_id; }
bool coverage_failed() { return g_capture.failed; }

void coverage_reset_for_test() {
  Capture& c = g_capture;
  journal_close();
  tables_clear_sites_and_routines();
  tables_free_costs();
  free(c.sites);
  free(c.site_slots);
  free(c.journal_buffer);
  bool exit_registered = c.exit_registered;
  bool digest_known = c.build_digest_known;
  char digest[65];
  memcpy(digest, c.id.build_digest, sizeof digest);
  uint32_t counter = c.init_counter;
  // Everything else goes back to its default; the exit registration, build digest and init counter
  // are restored afterwards, so a fresh capture neither registers twice nor reuses an id.
  c = Capture{};
  c.exit_registered = exit_registered;
  c.build_digest_known = digest_known;
  memcpy(c.id.build_digest, digest, sizeof digest);
  c.init_counter = counter;
  g_coverage_hooks = {};
  g_sa1_instruction_hook = nullptr;
}
