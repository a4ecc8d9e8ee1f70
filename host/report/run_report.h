#pragma once
// The run report: last_run_report.json written at every end of the process,
// kept under a time-stamped name when the run ended badly, with a text file
// of every thread's symbolised stack beside it after a crash.
#include <cstddef>

struct PlatformFault;

// Reasons: "atexit" (any orderly or fatal exit), "signal" (abort), "seh"
// (a hardware fault or an unhandled C++ exception).
// False when last_run_report.json could not be written (the previous one, if
// any, is then left as it was).
bool report_write(const char* reason, const PlatformFault* fault);

// Build record for the report: the game's name and version.
void report_set_build(const char* game, const char* version);

// The folder the reports go to ("." unless a test moves it).
void report_set_folder(const char* folder);

// Crash and exit handlers: abort prints the crash banner and writes the
// report with "signal", hardware faults and unhandled exceptions with "seh",
// every other end with "atexit".
void report_install_handlers();

// Called once per main-loop pass: TALVOR_CRASH_TEST fires on the 120th.
void report_poll_crash_test();

// The innermost generated function running, "(unknown)" when none.
const char* report_current_func();

// JSON string escaping with the byte limit of the field (cut at the last
// whole character that fits). out must hold at least limit * 6 + 1 bytes.
void report_escape(const char* text, size_t limit, char* out, size_t cap);
