#pragma once
// Starting another program (the restart of this one, helper tools).
#include <cstddef>

// Longest command line a caller reports.
constexpr size_t kProcessCommandMax = 8191;

// Starts path with args (args[0] is the program name; null-terminated) as a
// new process that outlives this one, without waiting for it. False with the
// reason in error when it could not be started.
bool platform_start_process(const char* path, const char* const* args, char* error, size_t error_cap);

// The arguments as one quoted line for messages, in the form the system's
// own command line takes (shell quoting on POSIX, the C runtime's rules on
// Windows); cut to the capacity.
void platform_format_command(const char* const* args, char* out, size_t cap);
