// The DSP-1's life cycle: firmware search and byte order, catch-up to the
// master clock, the two ports the game talks through, the command timing
// trace and the state block.
#include "snes/coproc/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the DSP-1 core in step with the master clock and connects it to the game's two ports.
// dsp1_load_firmware finds an image on disk and hands it to dsp1_take_firmware, which picks the
// byte order, fills program and data ROM and resets the core. dsp1_catch_up turns master-clock
// time into DSP cycles and calls dsp1_step once per cycle. Meanwhile dsp1_read and dsp1_write move
// the data register a byte at a time and drive the RQM/DRS handshake that the firmware sees in its
// status bits. The trace fields advance with each completed port transfer and are printed when RQM
// rises.
constexpr uint32_t kMasterHz = 21477272;
constexpr int64_t kRoundSlack = 4096;
// A damaged state must not make one catch-up run for minutes.
constexpr int64_t kMaxLoadedPending = kDsp1ClockHz;

// Reads the environment once, on the first call, and caches the answer; only the exact value "1"
// turns the trace on.
bool timing_trace_on() {
  static const bool on = [] {
    const char* v = getenv("TALVOR_DSP1_TIMING_TRACE");
    return v && strcmp(v, "1") == 0;
  }();
  return on;
}

// Input words each traced command takes before its result is ready.
int command_inputs(uint8_t command) {
  // Returns -1 for commands the trace does not know, so report_rqm_rise prints only the per-stage
  // timing line for them; 0x80 takes no inputs, so its result line can appear at stage 1.
  switch (command) {
    case 0x00: case 0x20: return 2;
    case 0x02: return 7;
    case 0x04: case 0x10: return 2;
    case 0x06: return 3;
    case 0x08: case 0x0C: return 3;
    case 0x0A: return 1;
    case 0x18: return 4;
    case 0x28: return 3;
    case 0x80: return 0;
    default: return -1;
  }
}

// Called once per completed port transfer (a command byte or a full 16-bit word); the next stage's
// cycle count starts from the current executed total.
void stage_done(Dsp1* d) {
  d->trace_stage++;
  d->trace_stage_start = d->executed;
}

// Worked example: command 0x06 written in 8-bit mode ends stage 0 and makes the stage 1; if three
// 16-bit words follow, they bring it to 2, 3 and 4. When the firmware next raises RQM at stage 4 =
// inputs + 1, the compute line prints the three captured words and the DSP cycles since the last
// one.
void report_rqm_rise(const Dsp1* d) {
  if (!timing_trace_on()) return;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command, d->trace_stage,
          static_cast<unsigned long long>(d->executed - d->trace_stage_start));
  int inputs = command_inputs(d->trace_command);
  if (inputs < 0 || d->trace_stage != uint32_t(inputs) + 1) return;
  fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
  for (int i = 0; i < d->trace_input_count; i++) fprintf(stderr, "%s%04x", i ? "," : "", d->trace_inputs[i]);
  fprintf(stderr, " dsp_cycles=%llu\n", static_cast<unsigned long long>(d->executed - d->trace_stage_start));
}

// Zeroes the execution registers, status, flags, clock debt and last_clock; program, data ROM,
// data RAM, firmware_loaded, the executed count and the port statistics are left as they are.
void clear_registers(Dsp1* d) {
  memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = 0;
  d->k = d->l = 0;
  d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->st = Dsp1Status{};
  d->siack = d->soack = 0;
  d->flags_a = d->flags_b = Dsp1Flags{};
  d->pending = 0;
  d->remainder = 0;
  d->last_clock = 0;
}

bool try_file(Dsp1* d, const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  // One byte larger than a valid image, so an oversized file reads 8193 bytes and fails the size
  // check instead of being cut short; being static, the buffer is reused by every call.
  static uint8_t image[kDsp1FirmwareSize + 1];
  size_t n = fread(image, 1, sizeof image, f);
  fclose(f);
  if (n != kDsp1FirmwareSize) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, unsigned(n));
    return false;
  }
  const char* order = dsp1_take_firmware(d, image);
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, order);
  return true;
}

}  // namespace

Dsp1* dsp1_create() { return static_cast<Dsp1*>(calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1* d) { free(d); }

void dsp1_reset(Dsp1* d) {
  clear_registers(d);
  d->trace_command = 0;
  d->trace_stage = 0;
  d->trace_stage_start = 0;
  d->trace_input_count = 0;
}

// The image holds 2048 program words of 3 bytes (6144 bytes) followed by 1024 data-ROM words of 2
// bytes (2048 bytes), 8192 in all. The first three bytes pick the order for the whole image:
// little-endian if, read little-endian, they equal 0x97C000, or if they are not the bytes 97 C0 00
// and either the top two bits of that 24-bit value are both set or the first byte is below 0xC0.
const char* dsp1_take_firmware(Dsp1* d, const uint8_t image[kDsp1FirmwareSize]) {
  const uint32_t x = image[0] | image[1] << 8 | image[2] << 16;
  const bool stored_reversed_marker = image[0] == 0x97 && image[1] == 0xC0 && image[2] == 0x00;
  const bool little = x == 0x97C000 || (!stored_reversed_marker && ((x >> 22) == 3 || image[0] < 0xC0));
  for (int i = 0; i < kDsp1ProgramWords; i++) {
    const uint8_t* p = image + i * 3;
    // Example: bytes 12 34 56 give 0x563412 in little-endian order and 0x123456 when reversed.
    d->program[i] = little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16) : uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
  }
  for (int i = 0; i < kDsp1DataRomWords; i++) {
    const uint8_t* p = image + kDsp1ProgramWords * 3 + i * 2;
    d->data_rom[i] = little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  d->firmware_loaded = 1;
  // Resetting after the copy starts the new program at pc 0 with cleared registers and trace.
  dsp1_reset(d);
  return little ? "ares" : "reversed";
}

bool dsp1_load_firmware(Dsp1* d) {
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", "LLE");
  // A non-empty path in the variable is tried first; if it fails, the fixed names below are still
  // searched, relative to the working directory.
  const char* env = getenv("TALVOR_DSP1_ROM");
  if (env && *env && try_file(d, env)) return true;
  static const char* const kNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (const char* name : kNames)
    if (try_file(d, name)) return true;
  // This path does not set firmware_loaded, so for an engine that never received an image
  // dsp1_catch_up only reports the missing firmware and drops the pending cycles.
  clear_registers(d);
  fprintf(stderr,
          "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set TALVOR_DSP1_ROM or place "
          "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return false;
}

void dsp1_catch_up(Dsp1* d, uint64_t clock) {
  // A nested call made while a catch-up is running returns without touching last_clock, so its
  // time is counted by the next call after the outer one finishes.
  if (d->running) return;
  const uint64_t prev = d->last_clock;
  d->last_clock = clock;
  // last_clock is updated first, so a clock that moves backwards re-bases the count without
  // running anything.
  if (clock <= prev) return;
  // Fractional DSP cycles carry over in remainder. Example: from an empty remainder, 3 master
  // ticks give 3 x 7,600,000 = 22,800,000, so pending grows by 1 and remainder keeps 1,322,728; a
  // single tick gives no cycle and leaves 7,600,000 for the next call.
  const uint64_t t = (clock - prev) * kDsp1ClockHz + d->remainder;
  d->pending += int64_t(t / kMasterHz);
  d->remainder = uint32_t(t % kMasterHz);
  if (d->pending < 1) return;
  d->running = 1;
  // Bounds the loop to the cycles owed plus 4096 spare steps; if that runs out before pending
  // drops below 1, the remaining debt is discarded and reported once.
  int64_t allowance = d->pending + kRoundSlack;
  bool settled = false;
  while (allowance-- > 0) {
    if (!d->firmware_loaded) {
      if (!d->missing_reported) {
        fprintf(stderr,
                "[dsp1] firmware missing; DSP-1 will not execute. Set TALVOR_DSP1_ROM or place "
                "dsp1b.rom/dsp1.rom nearby.\n");
        d->missing_reported = 1;
      }
      d->pending = 0;
      settled = true;
      break;
    }
    // RQM is sampled before the step, so the trace fires only on a 0-to-1 transition made by the
    // firmware, not on a level that stays set.
    const uint8_t rqm_before = d->st.rqm;
    dsp1_step(d);
    d->executed++;
    if (!rqm_before && d->st.rqm) report_rqm_rise(d);
    if (--d->pending < 1) {
      settled = true;
      break;
    }
  }
  if (!settled) {
    if (!d->guard_reported) fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
    d->guard_reported = 1;
    d->pending = 0;
  }
  d->running = 0;
}

uint8_t dsp1_read(Dsp1* d, bool is_status) {
  d->port_reads++;
  // A status read returns only the high byte of the status register, which holds RQM, USF1, USF0,
  // DRS, DMA, DRC, SOC and SIC; a status write is ignored below.
  if (is_status) return uint8_t(dsp1_sr(d) >> 8);
  Dsp1Status& s = d->st;
  // With DRC set the port moves one byte: the low byte of dr, and the read clears RQM without
  // ending a trace stage. With DRC clear a 16-bit word is read low byte first; DRS marks that the
  // low byte has gone, and the second read returns the high byte, clears RQM and DRS and completes
  // the stage.
  if (s.drc) {
    s.rqm = 0;
    return uint8_t(d->dr);
  }
  if (!s.drs) {
    s.drs = 1;
    return uint8_t(d->dr);
  }
  s.rqm = s.drs = 0;
  stage_done(d);
  return uint8_t(d->dr >> 8);
}

void dsp1_write(Dsp1* d, bool is_status, uint8_t value) {
  d->port_writes++;
  if (is_status) return;
  Dsp1Status& s = d->st;
  // In 8-bit mode a byte written while RQM is set is counted and traced as a new command,
  // restarting the stage and input count; either way the byte replaces the low half of dr and ends
  // a stage.
  if (s.drc) {
    if (s.rqm) {
      d->command_counts[value]++;
      d->trace_command = value;
      d->trace_stage = 0;
      d->trace_input_count = 0;
    }
    s.rqm = 0;
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    stage_done(d);
    return;
  }
  // In 16-bit mode the first write fills the low byte and sets DRS; the second fills the high
  // byte, clears the handshake and records the finished word as a trace input, keeping only the
  // first seven.
  if (!s.drs) {
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    s.drs = 1;
    return;
  }
  d->dr = uint16_t((d->dr & 0x00FF) | value << 8);
  s.rqm = s.drs = 0;
  if (d->trace_input_count < kDsp1TraceInputs) d->trace_inputs[d->trace_input_count++] = d->dr;
  stage_done(d);
}

// State block (716 bytes, little-endian):
//   0  data_ram[256] (512)
// 512  stack[16] (32)       544 pc   546 rp   548 dp   550 sp   551 unused
// 552  si  554 so  556 k  558 l  560 m  562 n  564 a  566 b  568 tr  570 trb  572 dr
// 574  P0 P1 EI SIC SOC DRC DMA DRS USF0 USF1 RQM (11)  585 siack  586 soack  587 unused
// 588  flags_a: OV0 OV1 Z C S0 S1    594 flags_b (same)
// 600  pending (8)   608 remainder (4)   612 reserved (104, zero)
namespace {

// Offsets into the block laid out above; the assertions tie the reserved tail to kDsp1StateSize
// and the two flag records to one byte per flag, matching the 11- and 6-byte runs copied below.
constexpr size_t kRegsAt = 512;
constexpr size_t kStatusAt = 574;
constexpr size_t kFlagsAAt = 588;
constexpr size_t kFlagsBAt = 594;
constexpr size_t kPendingAt = 600;
constexpr size_t kRemainderAt = 608;
constexpr size_t kReservedAt = 612;
static_assert(kReservedAt + 104 == kDsp1StateSize, "DSP-1 state block layout");
static_assert(sizeof(Dsp1Status) == 11 && sizeof(Dsp1Flags) == 6, "flag records are byte arrays");

void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void flags_out(uint8_t* p, const Dsp1Flags& f) {
  const uint8_t v[6] = {f.ov0, f.ov1, f.z, f.c, f.s0, f.s1};
  memcpy(p, v, 6);
}
Dsp1Flags flags_in(const uint8_t* p) {
  // Keeps only bit 0 of each byte, so the flags stay 0 or 1 whatever the block holds.
  return Dsp1Flags{uint8_t(p[0] & 1), uint8_t(p[1] & 1), uint8_t(p[2] & 1),
                   uint8_t(p[3] & 1), uint8_t(p[4] & 1), uint8_t(p[5] & 1)};
}

}  // namespace

void dsp1_save_state(const Dsp1* d, uint8_t out[kDsp1StateSize]) {
  // Zeroing first leaves the unused and reserved bytes at zero; last_clock, executed, the trace
  // and the port statistics are not part of the block.
  memset(out, 0, kDsp1StateSize);
  for (int i = 0; i < kDsp1DataRamWords; i++) put16(out + i * 2, d->data_ram[i]);
  uint8_t* r = out + kRegsAt;
  for (int i = 0; i < kDsp1StackDepth; i++) put16(r + i * 2, d->stack[i]);
  put16(r + 32, d->pc);
  put16(r + 34, d->rp);
  put16(r + 36, d->dp);
  r[38] = d->sp;
  // k and l are stored as their 16-bit two's-complement patterns and cast back to int16_t on load.
  const uint16_t words[11] = {d->si, d->so, uint16_t(d->k), uint16_t(d->l), d->m, d->n,
                              d->a,  d->b,  d->tr,          d->trb,         d->dr};
  for (int i = 0; i < 11; i++) put16(r + 40 + i * 2, words[i]);
  const Dsp1Status& s = d->st;
  const uint8_t status[11] = {s.p0, s.p1, s.ei, s.sic, s.soc, s.drc, s.dma, s.drs, s.usf0, s.usf1, s.rqm};
  memcpy(out + kStatusAt, status, 11);
  out[kStatusAt + 11] = d->siack;
  out[kStatusAt + 12] = d->soack;
  flags_out(out + kFlagsAAt, d->flags_a);
  flags_out(out + kFlagsBAt, d->flags_b);
  // pending is written as its 64-bit two's-complement pattern, least significant byte first.
  for (int i = 0; i < 8; i++) out[kPendingAt + i] = uint8_t(uint64_t(d->pending) >> (8 * i));
  for (int i = 0; i < 4; i++) out[kRemainderAt + i] = uint8_t(d->remainder >> (8 * i));
}

void dsp1_load_state(Dsp1* d, const uint8_t in[kDsp1StateSize]) {
  for (int i = 0; i < kDsp1DataRamWords; i++) d->data_ram[i] = get16(in + i * 2);
  const uint8_t* r = in + kRegsAt;
  for (int i = 0; i < kDsp1StackDepth; i++) d->stack[i] = get16(r + i * 2);
  // Each pointer is masked to its register width (pc 11 bits, rp 10, dp 8, sp 4), so a damaged
  // block cannot index past program, data ROM, data RAM or the stack.
  d->pc = get16(r + 32) & 0x7FF;
  d->rp = get16(r + 34) & 0x3FF;
  d->dp = get16(r + 36) & 0xFF;
  d->sp = r[38] & 15;
  uint16_t words[11];
  for (int i = 0; i < 11; i++) words[i] = get16(r + 40 + i * 2);
  d->si = words[0], d->so = words[1], d->k = int16_t(words[2]), d->l = int16_t(words[3]);
  d->m = words[4], d->n = words[5], d->a = words[6], d->b = words[7];
  d->tr = words[8], d->trb = words[9], d->dr = words[10];
  const uint8_t* s = in + kStatusAt;
  d->st = Dsp1Status{uint8_t(s[0] & 1), uint8_t(s[1] & 1), uint8_t(s[2] & 1), uint8_t(s[3] & 1),
                     uint8_t(s[4] & 1), uint8_t(s[5] & 1), uint8_t(s[6] & 1), uint8_t(s[7] & 1),
                     uint8_t(s[8] & 1), uint8_t(s[9] & 1), uint8_t(s[10] & 1)};
  d->siack = s[11] & 1;
  d->soack = s[12] & 1;
  d->flags_a = flags_in(in + kFlagsAAt);
  d->flags_b = flags_in(in + kFlagsBAt);
  uint64_t pending = 0;
  for (int i = 0; i < 8; i++) pending |= uint64_t(in[kPendingAt + i]) << (8 * i);
  int64_t p = int64_t(pending);
  // pending is clamped to 0..kDsp1ClockHz, one DSP second of work; a negative pattern becomes 0.
  d->pending = p < 0 ? 0 : (p > kMaxLoadedPending ? kMaxLoadedPending : p);
  uint32_t rem = 0;
  for (int i = 0; i < 4; i++) rem |= uint32_t(in[kRemainderAt + i]) << (8 * i);
  // Reducing modulo the master rate keeps remainder below kMasterHz, as dsp1_catch_up always
  // leaves it.
  d->remainder = rem % kMasterHz;
}
