#pragma once
// Time as the host loop sees it: one monotonic clock in seconds, whole
// millisecond sleeps, and the CPU time the process has used.
#include <cstdint>

// Monotonic seconds from the high-resolution performance counter.
double platform_seconds();
// Milliseconds since the first call of any clock function in this process.
uint64_t platform_ticks_ms();
// Sleeps whole milliseconds; 0 yields the rest of the time slice.
void platform_sleep_ms(uint32_t ms);
// User plus kernel seconds used by this process; -1 when unavailable.
double platform_process_cpu_seconds();
// Local calendar time for file names.
struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime platform_local_time();
// The same calendar fields in UTC, for report time stamps. False when the
// system time cannot be converted.
bool platform_utc_time(LocalTime* out);
// Local calendar time of a moment in seconds since 1970 (a file's
// modification time); false when it cannot be converted.
bool platform_local_time_at(int64_t seconds, LocalTime* out);
