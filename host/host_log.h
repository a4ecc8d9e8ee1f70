#pragma once
// The host log routine, the fatal error routine and the environment switch
// lookup: the three things every host component reaches for.
#include <cstddef>

// One line: formatted into at most 191 characters, stamped with the time since
// the first line of the process, kept in a ring of the last 160 lines for the
// crash report, and written to standard error as "[host +S.mmms] message".
void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

constexpr int kHostLogRing = 160;
constexpr int kHostLogLineMax = 191;
// Copies the kept lines, oldest first, into out (each NUL-terminated, at most
// kHostLogLineMax + 1 bytes apart); returns how many.
int host_log_lines(char (*out)[kHostLogLineMax + 1], int capacity);
// The same with each line's milliseconds since the first line, and the count
// of lines logged since the start (the ring keeps only the last ones).
int host_log_snapshot(char (*out)[kHostLogLineMax + 1], unsigned* ms, int capacity, unsigned* total);

// Records the message for the crash report, shows a modal error box titled with
// the window title, prints "Error: %s\n" to standard error and exits with 1.
[[noreturn]] void host_fatal(const char* message);

// "TALVOR_<name>", then "<env_prefix>_<name>" when the title has a prefix,
// from the switches read at start-up (platform/switches.h); setting the
// prefix reads them all again.
// Empty counts as unset; returns nullptr then.
const char* env_switch(const char* name);
void env_switch_set_prefix(const char* prefix);
