#pragma once
// The APU port event log: the traffic through the four CPU-APU ports, kept in
// a ring for the state dump. Only changes are logged on the reading sides, so
// a driver polling a port does not flood the ring.
#include <cstddef>
#include <cstdint>

enum ApuPortEventKind : uint8_t {
  kApuPortCpuWrite = 0,  // "cpu_wr": every CPU write to a port
  kApuPortCpuRead = 1,   // "cpu_rd": a CPU read that sees a new value
  kApuPortCpuApply = 2,  // "cpu_ap": a queued CPU write reaches the audio side
  kApuPortSpcRead = 3,   // "spc_rd": an SPC700 read that sees a new value
  kApuPortSpcWrite = 4,  // "spc_wr": an SPC700 write that changes the port
};

struct ApuPortEvent {
  uint64_t sample;  // audio sample counter
  uint32_t frame;
  uint16_t scanline;
  uint16_t hclock;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
};

constexpr size_t kApuPortLogEntries = 65536;

void apu_port_log_add(uint8_t kind, uint8_t port, uint8_t value, uint64_t sample);
// A CPU read: logged when it differs from that port's previous CPU read.
void apu_port_log_cpu_read(uint8_t port, uint8_t value, uint64_t sample);
// An SPC700 read: logged when it differs from that port's previous SPC read.
void apu_port_log_spc_read(uint8_t port, uint8_t value, uint64_t sample);
// The frame counter stamped on the following events.
void apu_port_log_set_frame(uint32_t frame);
// Copies the newest min(held, capacity) events, oldest first.
size_t apu_port_log_copy(ApuPortEvent* out, size_t capacity);
void apu_port_log_clear();
const char* apu_port_event_name(uint8_t kind);  // "?" for unknown kinds
