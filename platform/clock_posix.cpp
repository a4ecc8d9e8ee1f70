/*
 * POSIX parts of the clock: zero-length sleeps yield through sched_yield, CPU time comes from
 * getrusage, and calendar times come from the reentrant localtime_r and gmtime_r. Each calendar
 * function turns struct tm's years since 1900 and zero-based month into plain values.
 */
#include "platform/clock.h"

#include <SDL3/SDL_timer.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

void platform_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  SDL_Delay(ms);
}

double platform_process_cpu_seconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  // User and system time, each as whole seconds plus microseconds / 1e6, added together.
  return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec) +
         double(usage.ru_stime.tv_usec) / 1e6;
}

LocalTime platform_local_time() {
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  // tm_mon counts from 0, so a tm_mon of 0 becomes month 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

bool platform_utc_time(LocalTime* out) {
  time_t now = time(nullptr);
  struct tm parts;
  if (!gmtime_r(&now, &parts)) return false;
  *out = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}

bool platform_local_time_at(int64_t seconds, LocalTime* out) {
  time_t t = time_t(seconds);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  *out = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}
