// What the host does at each end of the process: the crash banners on
// standard error, then the run report; and the crash drill.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/host_log.h"
#include "host/host_state.h"
#include "host/report/run_report.h"
#include "platform/crash_hooks.h"
#include "platform/switches.h"
#include "runtime/recomp_stack.h"
#include "snes/cpu/cpu_state.h"

namespace {

// Dumps the CPU registers, then the recomp call stack from the top index down, numbered from 0 and
// capped at kRecompStackDepth lines.
void print_registers_and_stack() {
  fprintf(stderr, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", g_cpu.A,
          g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, cpu_pack_p(&g_cpu), g_cpu.m, g_cpu.x, g_cpu.e);
  int depth = recomp_stack_depth();
  fprintf(stderr, "Recomp call stack (%d deep):\n", depth);
  for (int i = depth - 1, shown = 0; i >= 0 && shown < kRecompStackDepth; i--, shown++) {
    const char* name = recomp_stack_name(i);
    // A null name prints as "?".
    fprintf(stderr, "  [%d] %s\n", shown, name ? name : "?");
  }
}

const char* current_func() { return report_current_func(); }

// Prints the signal banner and the registers, and flushes stderr before the report is written with
// reason "signal".
void on_abort(const PlatformFault& fault) {
  fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", fault.signal, current_func());
  print_registers_and_stack();
  fflush(stderr);
  report_write("signal", nullptr);
}

void on_fault(const PlatformFault& fault) {
  // An exception message takes priority. Otherwise the banner uses the structured exception code
  // when it is nonzero, else the signal number.
  if (fault.exception) {
    fprintf(stderr, "\n*** CRASH (unhandled exception: %s), last recomp func: %s ***\n", fault.exception,
            current_func());
  } else {
    void* at = reinterpret_cast<void*>(uintptr_t(fault.pc));
    // Windows names the fault by its structured exception code.
    if (fault.code)
      fprintf(stderr, "\n*** SEH CRASH code=0x%08lX at %p, last recomp func: %s ***\n", (unsigned long)fault.code, at,
              current_func());
    else
      fprintf(stderr, "\n*** CRASH (signal %d) at %p, last recomp func: %s ***\n", fault.signal, at, current_func());
    // The access line appears only when the platform filled in the kind of access.
    if (fault.access)
      fprintf(stderr, "    access violation: %s at 0x%llx\n", fault.access,
              static_cast<unsigned long long>(fault.fault_addr));
  }
  print_registers_and_stack();
  fflush(stderr);
  report_write("seh", &fault);
}

// At normal exit, stdout is flushed and then the report is written with reason "atexit".
void on_exit() {
  fflush(stdout);
  report_write("atexit", nullptr);
}

// Drill state: the switch is read once on the first poll, and polls are counted.
int g_polls = 0;
bool g_drill_read = false;
char g_drill[32];

}  // namespace

void report_install_handlers() {
  const TitleDescriptor* d = g_host.descriptor;
  report_set_build(d ? d->display_name : nullptr, d ? d->version : nullptr);
  platform_install_crash_handlers({on_abort, on_fault, on_exit});
}

void report_poll_crash_test() {
  if (!g_drill_read) {
    g_drill_read = true;
    const char* v = process_switches().crash_test;
    snprintf(g_drill, sizeof g_drill, "%s", v ? v : "");
  }
  // Fires on the 120th poll only, and g_polls keeps counting afterwards, so a mode that does not
  // end the process fires once. An unknown mode only logs.
  if (!g_drill[0] || ++g_polls != 120) return;
  host_log("TALVOR_CRASH_TEST firing (mode=%s)", g_drill);
  if (strcmp(g_drill, "die") == 0) host_fatal("TALVOR_CRASH_TEST=die drill");
  if (strcmp(g_drill, "abort") == 0) abort();
  if (strcmp(g_drill, "segv") == 0) {
    volatile uintptr_t unmapped = 8;  // the first page is never mapped
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  }
  // The exception leaves report_poll_crash_test and propagates to its caller.
  if (strcmp(g_drill, "throw") == 0) throw std::runtime_error("TALVOR_CRASH_TEST=throw drill");
}
