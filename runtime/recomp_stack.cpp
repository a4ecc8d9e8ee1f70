/*
 * Keeps a shadow stack of up to 64 name strings that callers push and pop around generated and
 * interpreted code, and a current name that tracks the latest push even past the cap. Pushing a
 * name that matches the write-log prefix starts the diagnostics write log, which stops when that
 * frame pops or the stack is cleared. WatchdogCheck reads process CPU time once every 10000 calls
 * after watchdog_arm; when a frame exceeds its limit it prints the stack, disarms, and jumps to
 * the recovery point if one is set. ROM reads that resolve nowhere fall back to one byte and
 * report once, and the report writers emit fixed JSON fragments.
 */
#include "runtime/recomp_stack.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/frame_driver.h"
#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "snes/snes.h"
#include "platform/switches.h"

RecompWriteLogHooks g_recomp_wlog = {};
// Starts disarmed, with a 5.0-second limit and no reports.
WatchdogState g_watchdog = {false, 0, 0, 0, 5.0, 0};
jmp_buf* g_watchdog_recovery = nullptr;

namespace {

const char* g_stack[kRecompStackDepth];
int g_depth = 0;
const char* g_current = "(none)";
// Holds the depth after that frame's push, so 1 for the outermost frame; the pop compares it
// before decrementing.
int g_wlog_depth = -1;  // depth of the frame the write log follows

struct StackSwitches {
  bool read;
  bool cap_abort;
  const char* wlog_prefix;
};
StackSwitches g_sw = {};

// Read once, on first use; cap_abort is on for any non-empty value whose first character is not
// '0'.
const StackSwitches& switches() {
  if (!g_sw.read) {
    g_sw.read = true;
    const char* v = process_switches().stack_cap_abort;
    g_sw.cap_abort = v && v[0] && v[0] != '0';
    g_sw.wlog_prefix = process_switches().wlog_func_prefix;
  }
  return g_sw;
}

bool g_offrails_done = false;
int g_offrails_stderr = -1;  // -1: not read yet

}  // namespace

void recomp_stack_push(const char* name) {
  if (g_depth < kRecompStackDepth) {
    g_stack[g_depth++] = name;
    // Only the outermost matching frame is followed; matching names pushed inside it do not
    // restart the log.
    if (g_recomp_wlog.armed && g_wlog_depth < 0 && name) {
      const char* prefix = switches().wlog_prefix;
      if (strncmp(name, prefix, strlen(prefix)) == 0) {
        g_wlog_depth = g_depth;
        if (g_recomp_wlog.start) g_recomp_wlog.start(name, g_depth);
      }
    }
  } else if (switches().cap_abort) {
    fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_depth);
    recomp_stack_print(stderr);
    fflush(stderr);
    abort();
  }
  g_current = name;
}

void recomp_stack_pop() {
  if (g_depth > 0) {
    if (g_depth == g_wlog_depth) {
      g_wlog_depth = -1;
      if (g_recomp_wlog.stop) g_recomp_wlog.stop();
    }
    g_depth--;
  }
  g_current = g_depth > 0 ? g_stack[g_depth - 1] : "(none)";
}

int recomp_stack_depth() { return g_depth; }

// Index 0 is the oldest frame; an index outside the live depth gives null.
const char* recomp_stack_name(int i) { return i >= 0 && i < g_depth ? g_stack[i] : nullptr; }

const char* recomp_current_name() { return g_current ? g_current : "(none)"; }

void recomp_stack_print(FILE* out) {
  fprintf(out, "Recomp call stack (%d deep):\n", g_depth);
  // Prints the newest frame first, numbered from 0.
  for (int i = g_depth - 1, n = 0; i >= 0; i--, n++) fprintf(out, "  [%d] %s\n", n, g_stack[i]);
}

void recomp_stack_clear() {
  if (g_wlog_depth >= 0) {
    g_wlog_depth = -1;
    if (g_recomp_wlog.stop) g_recomp_wlog.stop();
  }
  g_depth = 0;
  g_current = "(none)";
}

// Uses std::clock, so this is CPU time used by the process, not wall time.
uint64_t process_cpu_ms() {
  return uint64_t(std::clock()) * 1000u / CLOCKS_PER_SEC;
}

void watchdog_arm() {
  g_watchdog.start_ms = process_cpu_ms();
  g_watchdog.checks = 0;
  g_watchdog.frame_checks = 0;
  // Clearing here also stops any followed write log, so a new frame starts from an empty stack.
  recomp_stack_clear();
  g_watchdog.armed = true;
}

void WatchdogCheck() {
  refresh_account();
  // refresh_account runs on every call; only the counting is skipped in frame 0 or when disarmed.
  if (g_frame.frame_counter == 0 || !g_watchdog.armed) return;
  g_watchdog.frame_checks++;
  // Reads the clock on one call in 10000. For example, arming at 1000 ms and reading 7200 ms gives
  // 6.2 s, which exceeds the 5.0 s limit.
  if (++g_watchdog.checks < 10000) return;
  g_watchdog.checks = 0;
  double seconds = double(process_cpu_ms() - g_watchdog.start_ms) / 1000.0;
  if (seconds <= g_watchdog.limit_seconds) return;
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
          "Call stack (most recent first):\n",
          int(g_frame.frame_counter), g_watchdog.limit_seconds, int(g_ram[0x0100]), int(g_watchdog.frame_checks));
  if (g_depth == 0) {
    fprintf(stderr, "  (empty — last was %s)\n", recomp_current_name());
  } else {
    for (int i = g_depth - 1, n = 0; i >= 0; i--, n++) fprintf(stderr, "  [%d] %s\n", n, g_stack[i]);
  }
  fprintf(stderr, "\n");
  fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  fflush(stderr);
  // Disarming before the jump means each arming reports at most once.
  g_watchdog.armed = false;
  g_watchdog.reports++;
  // Without a recovery point the check simply returns and the frame continues.
  if (g_watchdog_recovery) longjmp(*g_watchdog_recovery, 1);
}

const uint8_t* rom_pointer_or_fallback(uint32_t addr24) {
  uint8_t bank = uint8_t(addr24 >> 16);
  uint16_t offset = uint16_t(addr24);
  const uint8_t* p = nullptr;
  // Work-RAM banks $7E and $7F are never looked up in the cartridge mapping.
  if (bank != 0x7E && bank != 0x7F) p = cart_rom_pointer(&g_cart, bank, offset);
  if (p) return p;
  static const uint8_t kNoRom = 0;
  // Falls back to the ROM image, then g_offrails_rom, then a static zero byte, so the result is
  // never null.
  const uint8_t* fallback = g_cart.rom ? g_cart.rom : (g_offrails_rom ? g_offrails_rom : &kNoRom);
  if (!g_offrails_done) {
    g_offrails_done = true;
    if (g_offrails_stderr < 0) {
      const char* v = process_switches().offrails_stderr;
      g_offrails_stderr = v && v[0] && v[0] != '0';
    }
    if (g_offrails_stderr) {
      const char* func = recomp_stack_depth() > 0 || strcmp(recomp_current_name(), "(none)") != 0
                             ? recomp_current_name()
                             : "<none>";
      fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
              addr24 & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S, func, interp_active ? interp_current_pc : 0);
    }
  }
  return fallback;
}

uint8_t offrails_read(uint32_t addr24) { return *rom_pointer_or_fallback(addr24); }

bool offrails_reported() { return g_offrails_done; }

// Sets the switch directly, bypassing the process switch read.
void offrails_reset_for_tests(bool stderr_switch) {
  g_offrails_done = false;
  g_offrails_stderr = stderr_switch ? 1 : 0;
}

// Writes fixed zero counts; the trailing commas let these fragments sit inside a larger JSON
// object.
void report_write_unresolved_abandons(FILE* out) {
  fprintf(out,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_hits\": %llu,\n    \"sites\": [",
          0ull, 0, 0ull);
  fprintf(out, "\n    ]\n  },\n");
}

void report_write_stack_balance(FILE* out) {
  fprintf(out, "  \"stack_balance\": [],\n");
  fprintf(out, "  \"stack_balance_disabled\": true,\n");
}

void report_write_dispatch_log(FILE* out) {
  fprintf(out, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
