#pragma once
// The audio unit: SPC700, 64 KiB of audio RAM, three timers, the four
// communication ports with their time-stamped write queue, and the S-DSP.
// Everything counts in APU cycles.
#include <cstdint>

#include "snes/apu/sdsp.h"
#include "snes/apu/spc700.h"

constexpr uint32_t kApuRamSize = 0x10000;
constexpr uint32_t kApuPortQueueCapacity = 1024;
constexpr uint32_t kApuIplSize = 64;
constexpr uint16_t kApuIplBase = 0xFFC0;
constexpr uint32_t kApuCyclesPerFrame = 17088;
constexpr uint32_t kApuCyclesPerSample = 32;
constexpr uint32_t kSpcTraceCapacity = 65536;

struct ApuTimer {
  uint8_t prescaler;  // APU cycles to the next prescaler expiry (0 = a full period)
  uint8_t stage;      // counts prescaler expiries up to the target
  uint8_t target;     // 0 means 256
  uint8_t output;     // 4-bit, cleared by reading it
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t time;  // APU cycle at which the SPC700 sees it
  uint8_t port;
  uint8_t value;
};

struct SpcTraceEntry {
  uint16_t pc;
  uint8_t opcode;
};

struct Apu {
  uint8_t ram[kApuRamSize];
  // Register block (saved as 40 bytes right after ram).
  uint8_t ipl_enabled;
  uint8_t dsp_addr;
  uint8_t unused_block[2];
  uint32_t cycle_phase;  // low 5 bits pick the S-DSP sample slot
  uint8_t in_ports[4];
  uint8_t aux[2];
  uint8_t out_ports[4];
  ApuTimer timer[3];
  uint8_t cycles_left;  // of the SPC700 instruction in progress
  // Port queue and its clock.
  ApuPortWrite port_queue[kApuPortQueueCapacity];
  uint32_t queue_head, queue_tail;
  uint64_t apu_cycles;
  uint64_t anchor_cpu, anchor_apu;
  uint64_t last_cpu_stamp;
  uint64_t last_queue_time;
  uint8_t anchored;
  Spc700 spc;
  Sdsp dsp;
  // Not part of any saved image.
  uint8_t flat_memory;  // tests only: $00F0-$00FF and $FFC0-$FFFF read and write plain RAM
  SpcTraceEntry* trace;  // ring of executed instructions when TALVOR_SPC_TRACE is set
  uint32_t trace_count;  // instructions traced since the last halt report
};

extern const uint8_t kApuIplRom[kApuIplSize];

// Allocates a unit with RAM and registers zeroed and its S-DSP bound to the
// RAM; reads TALVOR_SPC_TRACE once. Free with apu_destroy.
Apu* apu_create();
void apu_destroy(Apu* apu);
void apu_reset(Apu* apu);

void apu_step_cycle(Apu* apu);
// Brings the timers up to the cycles apu_run has run (it defers them until a
// timer register is touched or it returns).
void apu_timers_settle(Apu* apu);
void apu_run(Apu* apu, uint64_t cycles);
bool apu_run_to_stamp(Apu* apu, uint64_t cpu_stamp, uint64_t budget);

// Pairs the unit's clock with the guest clock: cpu_stamp is now.
void apu_anchor(Apu* apu, uint64_t cpu_stamp);
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t cpu_stamp);
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);
uint8_t apu_read_out_port(const Apu* apu, uint8_t port);
uint32_t apu_queue_count(const Apu* apu);

// The SPC700's view of memory, I/O registers included.
uint8_t apu_spc_read(Apu* apu, uint16_t addr);
void apu_spc_write(Apu* apu, uint16_t addr, uint8_t value);
