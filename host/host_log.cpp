/*
 * Formats host log lines, stamps each with the milliseconds since the first line, keeps the newest
 * in a fixed ring for later copies, and echoes them to standard error. One mutex guards the ring,
 * the counters and the start time, so host_log, host_log_lines and host_log_snapshot can run on
 * different threads. host_fatal logs, shows an error box and exits with 1.
 */
#include "host/host_log.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/host_state.h"
#include "platform/switches.h"

namespace {

std::mutex g_log_mutex;
// g_ring_next is the slot written next and g_ring_count how many slots hold lines, so the oldest
// line sits at (next - count) mod kHostLogRing.
char g_ring[kHostLogRing][kHostLogLineMax + 1];
unsigned g_ring_ms[kHostLogRing];
unsigned g_total = 0;
int g_ring_next = 0;
int g_ring_count = 0;
bool g_started = false;
std::chrono::steady_clock::time_point g_first;

}  // namespace

void host_log(const char* fmt, ...) {
  char line[kHostLogLineMax + 1];
  va_list args;
  va_start(args, fmt);
  // Longer messages are cut to kHostLogLineMax characters by vsnprintf.
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);

  unsigned ms;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    auto now = std::chrono::steady_clock::now();
    if (!g_started) {
      g_started = true;
      g_first = now;
    }
    // The unsigned milliseconds wrap after about 49.7 days.
    ms = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - g_first).count());
    memcpy(g_ring[g_ring_next], line, sizeof line);
    g_ring_ms[g_ring_next] = ms;
    g_total++;
    g_ring_next = (g_ring_next + 1) % kHostLogRing;
    if (g_ring_count < kHostLogRing) g_ring_count++;
  }
  // Printed outside the lock, so lines from two threads may reach standard error in another order
  // than the ring.
  fprintf(stderr, "[host +%u.%03us] %s\n", ms / 1000, ms % 1000, line);
  fflush(stdout);
  fflush(stderr);
}

int host_log_lines(char (*out)[kHostLogLineMax + 1], int capacity) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  int n = g_ring_count < capacity ? g_ring_count : capacity;
  // Starts at the oldest kept line, then skips count - n, so a small capacity returns the newest n
  // lines, oldest first. With 160 kept, next = 10 and capacity 5: start = 10, then 165 mod 160 =
  // 5, so slots 5 to 9 are copied.
  int start = (g_ring_next - g_ring_count + kHostLogRing) % kHostLogRing;
  start = (start + (g_ring_count - n)) % kHostLogRing;
  for (int i = 0; i < n; i++) memcpy(out[i], g_ring[(start + i) % kHostLogRing], kHostLogLineMax + 1);
  return n;
}

int host_log_snapshot(char (*out)[kHostLogLineMax + 1], unsigned* ms, int capacity, unsigned* total) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  int n = g_ring_count < capacity ? g_ring_count : capacity;
  // Reaches the same newest-n start directly as next - n.
  int start = (g_ring_next - n + kHostLogRing) % kHostLogRing;
  for (int i = 0; i < n; i++) {
    memcpy(out[i], g_ring[(start + i) % kHostLogRing], kHostLogLineMax + 1);
    ms[i] = g_ring_ms[(start + i) % kHostLogRing];
  }
  *total = g_total;
  return n;
}

void host_fatal(const char* message) {
  host_record_fatal_message(message);
  host_log("FATAL: %s", message);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_host.window_title, message, nullptr);
  fprintf(stderr, "Error: %s\n", message);
  fflush(stdout);
  fflush(stderr);
  exit(1);
}

void env_switch_set_prefix(const char* prefix) { switches_load(prefix); }

const char* env_switch(const char* name) { return switch_named(name); }
