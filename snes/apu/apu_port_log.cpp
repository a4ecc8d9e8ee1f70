/*
 * Records port events in a ring addressed by the running total modulo its size, so the oldest
 * entries are overwritten once it is full. The two read kinds are deduplicated per port against
 * the last value that side saw. Each event is stamped with the frame, scanline and hclock.
 */
#include "snes/apu/apu_port_log.h"

#include "snes/snes.h"

namespace {

ApuPortEvent g_ring[kApuPortLogEntries];
uint64_t g_total = 0;
uint32_t g_frame = 0;
// -1: nothing read yet, so the first read of a port is always logged.
int16_t g_cpu_seen[4] = {-1, -1, -1, -1};
int16_t g_spc_seen[4] = {-1, -1, -1, -1};

}  // namespace

void apu_port_log_add(uint8_t kind, uint8_t port, uint8_t value, uint64_t sample) {
  g_ring[g_total % kApuPortLogEntries] = ApuPortEvent{sample, g_frame, g_snes.vpos, g_snes.hpos, kind, uint8_t(port & 3), value};
  g_total++;
}

void apu_port_log_cpu_read(uint8_t port, uint8_t value, uint64_t sample) {
  if (g_cpu_seen[port & 3] == value) return;
  g_cpu_seen[port & 3] = value;
  apu_port_log_add(kApuPortCpuRead, port, value, sample);
}

void apu_port_log_spc_read(uint8_t port, uint8_t value, uint64_t sample) {
  if (g_spc_seen[port & 3] == value) return;
  g_spc_seen[port & 3] = value;
  apu_port_log_add(kApuPortSpcRead, port, value, sample);
}

void apu_port_log_set_frame(uint32_t frame) { g_frame = frame; }

// With g_total 70000 and capacity 10, n is 10 and first is 69990, so the copy starts at ring slot
// 4454.
size_t apu_port_log_copy(ApuPortEvent* out, size_t capacity) {
  size_t held = g_total < kApuPortLogEntries ? size_t(g_total) : kApuPortLogEntries;
  size_t n = held < capacity ? held : capacity;
  uint64_t first = g_total - n;
  for (size_t i = 0; i < n; i++) out[i] = g_ring[(first + i) % kApuPortLogEntries];
  return n;
}

// The ring itself is not wiped: with g_total at zero, the copy treats every slot as empty. g_frame
// is left as it is.
void apu_port_log_clear() {
  g_total = 0;
  for (int i = 0; i < 4; i++) g_cpu_seen[i] = g_spc_seen[i] = -1;
}

const char* apu_port_event_name(uint8_t kind) {
  static const char* const kNames[] = {"cpu_wr", "cpu_rd", "cpu_ap", "spc_rd", "spc_wr"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}
