/*
 * Windows parts of the clock: zero-length sleeps yield through SwitchToThread, CPU time comes from
 * GetProcessTimes, and the current local and UTC times come from SYSTEMTIME, which already holds
 * full years and one-based months. A given moment is converted with localtime_s.
 */
#include "platform/clock.h"

#include <SDL3/SDL_timer.h>
#include <windows.h>

#include <ctime>

void platform_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    SwitchToThread();
    return;
  }
  SDL_Delay(ms);
}

double platform_process_cpu_seconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1.0;
  auto seconds = [](const FILETIME& t) {
    // The two halves form one 64-bit count, so 15000000 units become 1.5 seconds.
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;  // 100 ns units
  };
  return seconds(kernel) + seconds(user);
}

LocalTime platform_local_time() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool platform_utc_time(LocalTime* out) {
  SYSTEMTIME t;
  GetSystemTime(&t);
  *out = LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  // GetSystemTime reports no failure, so this always succeeds.
  return true;
}

bool platform_local_time_at(int64_t seconds, LocalTime* out) {
  time_t t = time_t(seconds);
  struct tm parts {};
  // localtime_s returns zero on success and an error code otherwise.
  if (localtime_s(&parts, &t) != 0) return false;
  *out = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}
