#pragma once
// Process-wide facts the host reports on or switches at start-up.

// The code page the process's narrow strings use. Here every narrow string
// is UTF-8, so this is always 65001.
unsigned platform_code_page();

// Keeps the system from showing its own dialogs for critical errors and
// faults, so that a crash reaches the crash reporter and ends the process
// without waiting for a click. POSIX systems show no such dialogs: there is
// nothing to switch off and this returns false ("not applicable").
bool platform_suppress_fault_dialogs();

// The operating system's id of this process.
long platform_process_id();

// Sets an environment variable for this process and the children it starts
// (both the system's environment block and the C runtime's table, so getenv
// sees it too).
bool platform_set_env(const char* name, const char* value);

// Ends the process at once with status: no exit handlers, no destructors.
[[noreturn]] void platform_exit_now(int status);
