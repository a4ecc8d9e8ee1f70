#pragma once
// The recomp call stack: a shadow stack of names that generated bodies and
// interpreter slices push, so reports can say where the 65816 program was.
// Also the frame watchdog and the off-rails ROM fallback.
#include <csetjmp>
#include <cstdint>
#include <cstdio>

constexpr int kRecompStackDepth = 64;

void recomp_stack_push(const char* name);
void recomp_stack_pop();
int recomp_stack_depth();
const char* recomp_stack_name(int i);  // 0 = oldest
const char* recomp_current_name();
void recomp_stack_print(FILE* out = stderr);
// Empties the stack (frame start, watchdog arming).
void recomp_stack_clear();

// The write log of the diagnostics tools follows one named call at a time.
struct RecompWriteLogHooks {
  bool armed;
  void (*start)(const char* name, int depth);
  void (*stop)();
};
extern RecompWriteLogHooks g_recomp_wlog;

// ---- watchdog ----------------------------------------------------------------

struct WatchdogState {
  bool armed;
  uint64_t start_ms;  // process CPU time at arming
  uint32_t checks;    // since the last clock read
  uint32_t frame_checks;
  double limit_seconds;
  uint32_t reports;  // watchdog reports printed in this process
};
extern WatchdogState g_watchdog;

// Where an abandoned frame returns to; set by the frame step around the
// title's frame function, null elsewhere.
extern jmp_buf* g_watchdog_recovery;

uint64_t process_cpu_ms();
void watchdog_arm();
void WatchdogCheck();

// ---- off-rails reads -----------------------------------------------------------

// Pointer to the cartridge byte a CPU-side read of addr24 gets; addresses
// the mapping leaves unresolved (and work RAM) fall back to the first byte
// of the ROM image and report once per process.
const uint8_t* rom_pointer_or_fallback(uint32_t addr24);
uint8_t offrails_read(uint32_t addr24);
bool offrails_reported();
void offrails_reset_for_tests(bool stderr_switch);

// ---- report fragments -----------------------------------------------------------

void report_write_unresolved_abandons(FILE* out);
void report_write_stack_balance(FILE* out);
void report_write_dispatch_log(FILE* out);
