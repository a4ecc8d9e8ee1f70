#pragma once
// The DSP-1 of "dsp1" and "dsp1_hirom" boards: an NEC uPD77C25 signal
// processor running an 8 KiB firmware image loaded from a file, driven by the
// game through a data port and a status port. Instruction-level emulation,
// clocked at 7.6 MHz against the master clock; one instruction per cycle.
#include <cstddef>
#include <cstdint>

constexpr size_t kDsp1StateSize = 716;
constexpr uint32_t kDsp1ClockHz = 7600000;
constexpr uint32_t kDsp1FirmwareSize = 8192;
constexpr int kDsp1ProgramWords = 2048;
constexpr int kDsp1DataRomWords = 1024;
constexpr int kDsp1DataRamWords = 256;
constexpr int kDsp1StackDepth = 16;
constexpr int kDsp1TraceInputs = 7;

// Status register bits.
constexpr uint16_t kDsp1SrRqm = 1u << 15;
constexpr uint16_t kDsp1SrUsf1 = 1u << 14;
constexpr uint16_t kDsp1SrUsf0 = 1u << 13;
constexpr uint16_t kDsp1SrDrs = 1u << 12;
constexpr uint16_t kDsp1SrDma = 1u << 11;
constexpr uint16_t kDsp1SrDrc = 1u << 10;
constexpr uint16_t kDsp1SrSoc = 1u << 9;
constexpr uint16_t kDsp1SrSic = 1u << 8;
constexpr uint16_t kDsp1SrEi = 1u << 7;
constexpr uint16_t kDsp1SrP1 = 1u << 1;
constexpr uint16_t kDsp1SrP0 = 1u << 0;

// Per-accumulator flags, in state-block order.
struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// Status flags (0/1), in state-block order.
struct Dsp1Status {
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
};

struct Dsp1 {
  uint32_t program[kDsp1ProgramWords];  // 24-bit words
  uint16_t data_rom[kDsp1DataRomWords];
  uint16_t data_ram[kDsp1DataRamWords];
  uint16_t stack[kDsp1StackDepth];
  uint16_t pc;  // 11 bits
  uint16_t rp;  // 10 bits
  uint16_t dp;  // 8 bits
  uint8_t sp;   // 4 bits
  uint16_t si, so;
  int16_t k, l;
  uint16_t m, n;
  uint16_t a, b, tr, trb, dr;
  Dsp1Status st;
  uint8_t siack, soack;
  Dsp1Flags flags_a, flags_b;

  uint32_t firmware_loaded;
  uint32_t running;  // catch-up re-entry guard
  uint32_t missing_reported;
  uint32_t guard_reported;
  uint64_t last_clock;
  uint32_t remainder;  // in units of 1/master rate
  int64_t pending;     // DSP cycles still to run
  uint64_t executed;

  // Command progress (timing trace).
  uint8_t trace_command;
  uint32_t trace_stage;
  uint64_t trace_stage_start;
  uint16_t trace_inputs[kDsp1TraceInputs];
  uint8_t trace_input_count;

  uint64_t port_reads, port_writes;
  uint32_t command_counts[256];
};

Dsp1* dsp1_create();
void dsp1_destroy(Dsp1* dsp1);
// Searches TALVOR_DSP1_ROM and the usual file names; false (with a message)
// when no 8192-byte image is found. The engine then stays inert.
bool dsp1_load_firmware(Dsp1* dsp1);
// Takes an 8192-byte image already in memory; returns the byte order it
// detected ("ares" little-endian or "reversed").
const char* dsp1_take_firmware(Dsp1* dsp1, const uint8_t image[kDsp1FirmwareSize]);
void dsp1_reset(Dsp1* dsp1);
void dsp1_catch_up(Dsp1* dsp1, uint64_t clock);

uint8_t dsp1_read(Dsp1* dsp1, bool is_status);
void dsp1_write(Dsp1* dsp1, bool is_status, uint8_t value);

uint16_t dsp1_sr(const Dsp1* dsp1);
// Runs one instruction at pc (no clock bookkeeping).
void dsp1_step(Dsp1* dsp1);

void dsp1_save_state(const Dsp1* dsp1, uint8_t out[kDsp1StateSize]);
void dsp1_load_state(Dsp1* dsp1, const uint8_t in[kDsp1StateSize]);
