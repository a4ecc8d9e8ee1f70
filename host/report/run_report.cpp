// The JSON body of the run report and the files around it.
#include "host/report/run_report.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "host/host_log.h"
#include "host/host_state.h"
#include "platform/clock.h"
#include "platform/crash_hooks.h"
#include "platform/files.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "snes/snes.h"

namespace {

// Build name, version and output folder, copied in by report_set_build and report_set_folder; the
// defaults stand until those are called, and each value is cut to its buffer size minus one.
char g_game[64] = "unknown";
char g_version[64] = "dev";
char g_folder[1024] = ".";
// Holds the platform thread id of the thread now writing a report, or 0 when none; report_write
// claims and releases it.
std::atomic<long> g_writer{0};

// Big buffers live here, not on the (alternate, 64 KiB) signal stack.
ThreadStack g_threads[kThreadsMax];
// write_threads and write_backtrace_file each take a fresh snapshot into g_threads;
// platform_modules is given 256 as its limit for g_modules.
ModuleInfo g_modules[256];
char g_lines[kHostLogRing][kHostLogLineMax + 1];
unsigned g_line_ms[kHostLogRing];
// Every esc call returns this one buffer and overwrites the previous result, so a single fprintf
// may use only one esc result. At the largest limit used here, 1023, escaping needs at most 1023 *
// 6 + 1 = 6139 bytes, which fits.
char g_esc[8192];

// A null text escapes as the empty string.
const char* esc(const char* text, size_t limit) {
  report_escape(text ? text : "", limit, g_esc, sizeof g_esc);
  return g_esc;
}

void utc_stamp(const char* format, char* out, size_t cap, const char* fallback) {
  LocalTime t{};
  struct tm tm {};
  // Year is counted from 1900 and month from 0, as strftime expects. strftime returns 0 when the
  // text does not fit cap, and then, as when the clock cannot be read, fallback is copied instead.
  if (platform_utc_time(&t)) {
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    if (strftime(out, cap, format, &tm)) return;
  }
  snprintf(out, cap, "%s", fallback);
}

// Prints one wram member as a JSON array of decimal byte values from g_ram[offset] to g_ram[offset
// + count - 1]; last drops the trailing comma because the wram object closes after it.
void write_bytes(FILE* f, const char* name, uint32_t offset, int count, bool last) {
  fprintf(f, "    \"%s\": [", name);
  for (int i = 0; i < count; i++) fprintf(f, "%s%u", i ? "," : "", unsigned(g_ram[offset + uint32_t(i)]));
  fprintf(f, "]%s\n", last ? "" : ",");
}

void write_threads(FILE* f, const PlatformFault* fault) {
  // A negative count means the snapshot failed; an empty threads array is still written so the
  // report stays valid JSON. The fault's context, when there is one, is passed to the snapshot.
  int n = platform_snapshot_threads(g_threads, kThreadsMax, fault ? fault->context : nullptr);
  if (n < 0) {
    fprintf(f, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  fprintf(f, "  \"threads\": [\n");
  for (int t = 0; t < n; t++) {
    const ThreadStack& ts = g_threads[t];
    // Entries after the first are preceded by ",\n". This is the report's last member, so neither
    // branch ends in a comma before the closing brace.
    fprintf(f, "%s    {\"tid\":%ld,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[", t ? ",\n" : "",
            ts.tid, esc(ts.name, 127), (unsigned long long)ts.rip, (unsigned long long)ts.rsp,
            (unsigned long long)ts.rbp);
    for (int i = 0; i < ts.frame_count; i++) {
      SymbolInfo sym;
      platform_symbolize(ts.frames[i], &sym);
      fprintf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",", i ? "," : "", i, (unsigned long long)ts.frames[i],
              esc(sym.name, 255));
      // File goes in a separate fprintf because esc reuses one buffer; the line field is always
      // written as 0.
      fprintf(f, "\"file\":\"%s\",\"line\":%lu}", esc(sym.file, 511), 0ul);
    }
    fprintf(f, "]}");
  }
  fprintf(f, "\n  ]\n");
}

// The platform's stand-in for a crash dump: every thread's stack, symbolised
// as far as the running program can, in a text file a person can read and
// paste into a bug report; module offsets let addr2line finish the job on
// the developer's copy of the same build.
void write_backtrace_file(const PlatformFault* fault, const char* stamp) {
  char path[1200];
  snprintf(path, sizeof path, "%s/crash_backtrace_%s.txt", g_folder, stamp);
  FILE* f = fopen(path, "w");
  // If the file cannot be created, nothing is written or logged.
  if (!f) return;
  // A negative count from the snapshot makes the loop below run zero times, leaving only the
  // heading line.
  int n = platform_snapshot_threads(g_threads, kThreadsMax, fault ? fault->context : nullptr);
  // Without a fault the signal and pc print as 0.
  fprintf(f, "%s %s, signal %d at pc 0x%llx\n", g_game, g_version, fault ? fault->signal : 0,
          (unsigned long long)(fault ? fault->pc : 0));
  for (int t = 0; t < n; t++) {
    const ThreadStack& ts = g_threads[t];
    fprintf(f, "\nThread %ld (%s) rip=0x%llx rsp=0x%llx rbp=0x%llx\n", ts.tid, ts.name, (unsigned long long)ts.rip,
            (unsigned long long)ts.rsp, (unsigned long long)ts.rbp);
    for (int i = 0; i < ts.frame_count; i++) {
      SymbolInfo sym;
      platform_symbolize(ts.frames[i], &sym);
      fprintf(f, "  #%-2d 0x%016llx %s (%s+0x%llx)\n", i, (unsigned long long)ts.frames[i], sym.name,
              sym.file[0] ? sym.file : "?", (unsigned long long)sym.offset);
    }
  }
  // fclose reports buffered write errors; on failure the partial file is deleted rather than left
  // behind.
  bool ok = fclose(f) == 0;
  if (ok) host_log("backtrace written: %s", path);
  else platform_remove_file(path);
}

void write_body(FILE* f, const char* reason, const PlatformFault* fault) {
  char stamp[32];
  // The empty fallback means "timestamp" is written as "" when the clock cannot be read.
  utc_stamp("%Y-%m-%dT%H:%M:%SZ", stamp, sizeof stamp, "");
  fprintf(f, "{\n  \"reason\": \"%s\",\n", esc(reason, 127));
  fprintf(f, "  \"timestamp\": \"%s\",\n", stamp);
  fprintf(f, "  \"build\": {\"game\": \"%s\", ", esc(g_game, 63));
  fprintf(f, "\"version\": \"%s\", \"pe_timestamp\": %u},\n", esc(g_version, 63), platform_executable_timestamp());
  MachineInfo m;
  platform_machine_info(&m);
  fprintf(f, "  \"os\": {\"platform\": \"%s\", ", m.platform);
  fprintf(f, "\"version\": \"%s\", \"arch\": %u, \"cpus\": %u, ", esc(m.version, 127), m.arch, m.cpus);
  fprintf(f, "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n", esc(m.cpu_brand, 127),
          (unsigned long long)m.ram_total_mb, (unsigned long long)m.ram_avail_mb);
  // The compiled version comes from the header macros, the linked one is decoded from
  // SDL_GetVersion; they differ when the program runs against another SDL library than it was
  // built with.
  int linked = SDL_GetVersion();
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  fprintf(f, "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", ", SDL_MAJOR_VERSION,
          SDL_MINOR_VERSION, SDL_MICRO_VERSION, unsigned(SDL_VERSIONNUM_MAJOR(linked)),
          unsigned(SDL_VERSIONNUM_MINOR(linked)), unsigned(SDL_VERSIONNUM_MICRO(linked)));
  // A null or empty driver name prints as "(none)".
  fprintf(f, "\"video_driver\": \"%s\", ", esc(video && *video ? video : "(none)", 63));
  fprintf(f, "\"audio_driver\": \"%s\"},\n", esc(audio && *audio ? audio : "(none)", 63));

  int modules = platform_modules(g_modules, 256);
  fprintf(f, "  \"modules\": [");
  for (int i = 0; i < modules; i++)
    fprintf(f, "%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", i ? "," : "",
            (unsigned long long)g_modules[i].base, (unsigned long long)g_modules[i].size, esc(g_modules[i].path, 1023));
  // The newline and indent before the bracket appear only when at least one entry was written, so
  // an empty list prints as "[]".
  fprintf(f, "%s],\n", modules ? "\n  " : "");

  unsigned total = 0;
  // total becomes write_idx; lines is how many entries were copied into g_lines, each with its
  // millisecond stamp in g_line_ms.
  int lines = host_log_snapshot(g_lines, g_line_ms, kHostLogRing, &total);
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", total);
  for (int i = 0; i < lines; i++) {
    fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", g_line_ms[i], esc(g_lines[i], 383));
  }
  fprintf(f, "%s]},\n", lines ? "\n  " : "");

  // Present only when a fatal message has been set.
  if (g_host.fatal_message[0]) fprintf(f, "  \"fatal\": \"%s\",\n", esc(g_host.fatal_message, 1023));
  const char* func = report_current_func();
  if (fault) {
    // The code is fault->code when nonzero, otherwise the signal number.
    fprintf(f, "  \"seh\": {\n    \"code\": %lu,\n    \"address\": %llu,\n",
            fault->code ? (unsigned long)fault->code : (unsigned long)fault->signal,
            (unsigned long long)fault->pc);
    fprintf(f, "    \"last_recomp_func\": \"%s\"", esc(func, 255));
    // access and fault_addr appear only when access is set, exception only when it is set.
    if (fault->access)
      fprintf(f, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", fault->access,
              (unsigned long long)fault->fault_addr);
    if (fault->exception) fprintf(f, ",\n    \"exception\": \"%s\"", esc(fault->exception, 255));
    fprintf(f, "\n  },\n");
  } else {
    fprintf(f, "  \"seh\": null,\n");
  }
  fprintf(f, "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n", int(g_frame.frame_counter),
          (unsigned long long)g_cpu.master_clock);
  fprintf(f, "    \"trace_write_idx\": %llu,\n    \"dbpb_write_idx\": %llu\n  },\n", 0ull, 0ull);
  fprintf(f,
          "  \"cpu\": {\"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u, \"DB\": %u, \"PB\": %u, \"P\": %u, "
          "\"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u},\n",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, cpu_pack_p(&g_cpu), g_cpu.m, g_cpu.x,
          g_cpu.e);
  fprintf(f, "  \"wram\": {\n");
  write_bytes(f, "GameMode_0100", 0x100, 16, false);
  write_bytes(f, "DP_0080", 0x80, 32, false);
  write_bytes(f, "DP_low_0000", 0, 32, false);
  write_bytes(f, "sprite_type_009E", 0x9E, 12, false);
  write_bytes(f, "sprite_status_14C8", 0x14C8, 12, false);
  write_bytes(f, "player_state_1925", 0x1925, 32, false);
  write_bytes(f, "init_sig_7F8000", 0x18000, 4, true);
  fprintf(f, "  },\n");

  int depth = recomp_stack_depth();
  fprintf(f, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", depth,
          esc(func, 255));
  int shown = 0;
  // Walks from the innermost entry outward, at most kRecompStackDepth names: with depth 3 it
  // prints entries 2, 1 and 0. A null name prints as "?".
  for (int i = depth - 1; i >= 0 && shown < kRecompStackDepth; i--, shown++) {
    const char* name = recomp_stack_name(i);
    fprintf(f, "%s\"%s\"", shown ? ", " : "", esc(name ? name : "?", 255));
  }
  fprintf(f, "]\n  },\n");
  // These three helpers write their own members between recomp_stack and ppu_frames, so each must
  // end its output with a comma.
  report_write_stack_balance(f);
  report_write_unresolved_abandons(f);
  report_write_dispatch_log(f);
  fprintf(f, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
  fprintf(f, "  \"wram_probes\": {\"disabled\":true},\n");
  fprintf(f, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  uint64_t cpu_cycles = g_cpu.cpu_cycles, interp_cycles = g_interp_stats.cycles;
  // Example: 250 interpreter cycles of 1000 CPU cycles gives 25.0000 and an aot share of 75.0000.
  // With no CPU cycles both shares are 0 instead of dividing by zero, and the clamp to 100 keeps
  // the aot share from going negative.
  double pct = cpu_cycles ? double(interp_cycles) * 100.0 / double(cpu_cycles) : 0.0;
  if (pct > 100) pct = 100;
  fprintf(f,
          "  \"execution_share\": {\"frame\": %u, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": "
          "%llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
          g_frame.frame_counter, (unsigned long long)g_interp_stats.instructions, (unsigned long long)interp_cycles,
          (unsigned long long)cpu_cycles, (unsigned long long)g_cpu.master_clock, pct,
          cpu_cycles ? 100.0 - pct : 0.0);
  fprintf(f, "  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n");
  fprintf(f, "  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n");
  // Threads come last; their output ends without a comma so the final brace closes the object.
  write_threads(f, fault);
  fprintf(f, "}\n");
}

// Reads at most 64 MiB (64u << 20), then writes the target atomically; false when the read status
// is not ok or the write fails.
bool copy_file(const char* from, const char* to) {
  std::vector<uint8_t> bytes;
  return platform_read_file(from, 64u << 20, &bytes) == ReadStatus::ok &&
         platform_write_file_atomic(to, bytes.data(), bytes.size());
}

}  // namespace

const char* report_current_func() {
  const char* name = recomp_current_name();
  // Null, empty and "(none)" are all reported as "(unknown)".
  return name && *name && strcmp(name, "(none)") != 0 ? name : "(unknown)";
}

void report_escape(const char* text, size_t limit, char* out, size_t cap) {
  size_t n = strlen(text);
  // text[n] is the first byte dropped; if it is a UTF-8 continuation byte its character began
  // earlier, so n moves back to that character's lead byte. Example: "abé!" (61 62 C3 A9 21) with
  // limit 3: text[3] is A9, so n becomes 2 and only "ab" is kept.
  if (n > limit) {
    n = limit;
    // Back up over UTF-8 continuation bytes so no character is split.
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
  }
  size_t o = 0;
  for (size_t i = 0; i < n && o + 7 < cap; i++) {
    uint8_t c = uint8_t(text[i]);
    switch (c) {
      case '\\': out[o++] = '\\'; out[o++] = '\\'; break;
      case '"': out[o++] = '\\'; out[o++] = '"'; break;
      case '\n': out[o++] = '\\'; out[o++] = 'n'; break;
      case '\r': out[o++] = '\\'; out[o++] = 'r'; break;
      case '\t': out[o++] = '\\'; out[o++] = 't'; break;
      default:
        if (c < 0x20) o += size_t(snprintf(out + o, cap - o, "\\u%04x", c));
        else out[o++] = char(c);
    }
  }
  // The terminator goes at o, or at the last byte if o reached cap; cap 0 writes nothing.
  if (cap) out[o < cap ? o : cap - 1] = 0;
}

void report_set_build(const char* game, const char* version) {
  // Null or empty values fall back to the defaults; longer values are cut to 63 bytes.
  snprintf(g_game, sizeof g_game, "%s", game && *game ? game : "unknown");
  snprintf(g_version, sizeof g_version, "%s", version && *version ? version : "dev");
}

// A null folder means the current directory; longer paths are cut to 1023 bytes.
void report_set_folder(const char* folder) { snprintf(g_folder, sizeof g_folder, "%s", folder ? folder : "."); }

bool report_write(const char* reason, const PlatformFault* fault) {
  // One report at a time; a thread that faults while writing gives up.
  long self = platform_thread_id(), idle = 0;
  // On failure compare_exchange_weak loads the current owner into idle. If that is this thread, it
  // faulted while already writing, so it returns false instead of waiting on itself. Otherwise
  // idle is reset to 0, the thread sleeps 1 ms and retries; a spurious failure with owner 0 simply
  // retries.
  while (!g_writer.compare_exchange_weak(idle, self)) {
    if (idle == self) return false;
    idle = 0;
    usleep(1000);
  }
  // Only "seh" and "signal" count as crashes; they get the minidump or backtrace and a preserved
  // copy of the report.
  bool crash = strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0;
  char stamp[32];
  // One stamp names the minidump, backtrace and preserved copy of a run so they pair up; it is
  // "unknown" when the clock cannot be read.
  utc_stamp("%Y%m%d_%H%M%S", stamp, sizeof stamp, "unknown");
  if (crash) {
    // A minidump where the system has them; elsewhere (or when the dump
    // fails) the text backtrace.
    char dump[1200];
    snprintf(dump, sizeof dump, "%s/crash_minidump_%s.dmp", g_folder, stamp);
    // The text backtrace is written only when the minidump fails.
    if (platform_write_minidump(dump, fault)) host_log("minidump written: %s", dump);
    else write_backtrace_file(fault, stamp);
  }

  // Written beside the old report and moved over it only when complete, so a
  // full disk never leaves a torn report behind.
  char path[1100], tmp[1110];
  snprintf(path, sizeof path, "%s/last_run_report.json", g_folder);
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  bool ok = false;
  int error = 0;
  // Binary: the same bytes, line ends included, on every system.
  if (FILE* f = fopen(tmp, "wb")) {
    write_body(f, reason, fault);
    // fflush and ferror catch failed buffered writes before the close; errno is kept from the
    // first failing step for the message below.
    ok = fflush(f) == 0 && !ferror(f);
    if (!ok) error = errno;
    // A close failure replaces the error only when no earlier step failed.
    if (fclose(f) != 0 && ok) {
      ok = false;
      error = errno;
    }
    // The old report is replaced only after the new one closed cleanly; on any failure the
    // temporary file is removed and the old report stays.
    if (ok && !platform_replace_file(tmp, path)) {
      ok = false;
      error = errno;
    }
    if (!ok) platform_remove_file(tmp);
  } else {
    error = errno;
  }
  if (!ok) {
    // When no errno was recorded, the text for EIO is printed.
    fprintf(stderr, "[post_mortem] cannot write %s: %s\n", path, strerror(error ? error : EIO));
    fflush(stderr);
  } else if (crash || g_host.fatal_message[0]) {
    char copy[1200];
    snprintf(copy, sizeof copy, "%s/crash_report_%s.json", g_folder, stamp);
    if (copy_file(path, copy)) fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
    fflush(stderr);
  }
  // Released on every path that claimed the slot, failure included.
  g_writer.store(0);
  return ok;
}
