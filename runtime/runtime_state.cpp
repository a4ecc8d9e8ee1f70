// The timing tail. A state taken between frames and applied later lets the
// game's main program continue from the resume address it was at then, with
// the CPU registers, the frame driver's bookkeeping, the bridge and every
// clock as they were, so the frames that follow are the same frames.
//   offset  width  content
//   0       4      tag "RBRS"
//   4       4      tail version, 7
//   8       4      length of the rest
//   12      22     CPU registers and flags (CpuRegs as laid out in memory,
//                  its padding byte zero)
//   34      27     entry kind, P, open bus; the CPU, master and coprocessor clocks
//   ...     ...    FrameDriverState (as laid out in memory)
//   ...     584    bridge state block (bridge_log.cpp)
//   ...     8      the scheduler horizon of the bridge
//   ...     ...    the console's timing block (snes_state.cpp), whose frame
//                  records carry only their used entries (version 11), so
//                  the length varies up to runtime_state_max_size()
// The inner layout is internal to one build; the size checks below make a
// new field in these records a compile error until it is placed.
#include "runtime/runtime_state.h"

#include <cstddef>
#include <cstring>

#include "runtime/bridge.h"
#include "runtime/bridge_internal.h"
#include "runtime/frame_driver.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/snes.h"
#include "snes/snes_state.h"
#include "snes/state_stream.h"

namespace {

constexpr uint8_t kTag[4] = {'R', 'B', 'R', 'S'};
constexpr uint32_t kTailVersion = 7;
static_assert(sizeof(CpuRegs) == 22 && sizeof(CpuState) == 64, "CpuState changed: check what a state must carry");
static_assert(sizeof(FrameDriverState) == 40, "frame driver record changed: check what a state must carry");

// A state written by this program keeps its clocks within a frame of each
// other; one that does not (damaged, or made by hand) would send the
// scheduler walking billions of lines, so its clocks are brought together.
void keep_clocks_together() {
  const uint64_t now = g_cpu.master_clock;
  if (g_snes.cycles > now || now - g_snes.cycles > 2 * uint64_t(kMasterPerFrame)) g_snes.cycles = now;
  // A refresh debt of many lines is ordinary: generated code accounts it a
  // block at a time, so a DMA inside a block can end the frame with the
  // whole transfer still owed. It stays, so that the frames after a load or
  // a rollback charge it exactly as the run that saved it does; a debt too
  // long to be CPU time is dropped by the accounting itself.
  if (g_frame.refresh_point > now) {
    g_frame.refresh_point = now;
    g_frame.refresh_remainder = 0;
  }
  if (g_frame.refresh_remainder >= kMasterPerLine) g_frame.refresh_remainder = 0;
  if (g_frame.frame_start_clock > now) g_frame.frame_start_clock = now;
  if (bridge_detail::g_sched_horizon > now + 2 * uint64_t(kMasterPerFrame)) bridge_detail::g_sched_horizon = 0;
  // The audio unit's clock against the CPU's view of it. Every frame ends
  // with the unit brought up to the frame's target, so a state taken between
  // frames finds the two within a frame of each other (a little more when
  // the unit overshoots by an instruction). A wider gap only comes from a
  // damaged state: left alone, the next frame would run the unit through
  // all of it (dozens of frames of sound in one), so it takes the CPU's
  // time, with no writes pending.
  Apu* apu = g_snes.apu;
  const uint64_t slack = 2 * uint64_t(kApuCyclesPerFrame);
  const uint64_t guest = apu_guest_time_at(now);
  if (guest > apu->apu_cycles + slack || apu->apu_cycles > guest + slack) {
    apu->apu_cycles = guest;
    apu->anchored = 0;
    apu->queue_head = apu->queue_tail;
  }
  if (g_apu_sync.apu_frame_target > apu->apu_cycles + slack) g_apu_sync.apu_frame_target = apu->apu_cycles;
}

// The CPU registers as laid out in memory, up to the last flag; the byte
// after it is the record's padding and goes out as zero.
constexpr size_t kCpuRegBytes = offsetof(CpuRegs, Dflag) + 1;
static_assert(kCpuRegBytes == 21, "CPU register image changed");

// The frame driver's record as laid out in memory, with the gaps between
// its fields zero rather than whatever the live record's gaps hold.
void frame_image(FrameDriverState* f) {
  memset(static_cast<void*>(f), 0, sizeof *f);
  f->resume_address = g_frame.resume_address;
  f->program_waiting = g_frame.program_waiting;
  f->frames_owed = g_frame.frames_owed;
  f->refresh_point = g_frame.refresh_point;
  f->refresh_remainder = g_frame.refresh_remainder;
  f->frame_counter = g_frame.frame_counter;
  f->frame_periods_on = g_frame.frame_periods_on;
  f->frame_start_clock = g_frame.frame_start_clock;
}

void body(StateStream* s) {
  uint8_t regs[sizeof(CpuRegs)] = {};
  if (state_writing(s)) memcpy(regs, static_cast<CpuRegs*>(&g_cpu), kCpuRegBytes);
  s->transfer(s, regs, sizeof regs);
  if (state_applies(s)) memcpy(static_cast<CpuRegs*>(&g_cpu), regs, kCpuRegBytes);
  s->transfer(s, &g_cpu.entry_kind, 1);
  s->transfer(s, &g_cpu.P, 1);
  s->transfer(s, &g_cpu.open_bus, 1);
  s->transfer(s, &g_cpu.cpu_cycles, sizeof g_cpu.cpu_cycles);
  s->transfer(s, &g_cpu.master_clock, sizeof g_cpu.master_clock);
  s->transfer(s, &g_cpu.coproc_clock, sizeof g_cpu.coproc_clock);
  FrameDriverState frame;
  frame_image(&frame);
  s->transfer(s, &frame, sizeof frame);
  if (state_applies(s)) g_frame = frame;
  uint8_t bridge[kBridgeStateBlockSize];
  if (state_writing(s)) bridge_save_state(bridge);
  s->transfer(s, bridge, sizeof bridge);
  if (state_applies(s)) bridge_load_state(bridge);
  s->transfer(s, &bridge_detail::g_sched_horizon, sizeof bridge_detail::g_sched_horizon);
  snes_timing_state(&g_snes, s);
  if (state_applies(s)) keep_clocks_together();
}

}  // namespace

namespace {

size_t measure_at_version(uint32_t version) {
  uint32_t previous = g_state_format_version;
  g_state_format_version = version;
  StateStream m = state_memory_writer(nullptr, 0);
  body(&m);
  g_state_format_version = previous;
  return m.position + 12;
}

}  // namespace

size_t runtime_state_size() { return measure_at_version(kStateFormatVersion); }

size_t runtime_state_max_size() {
  // Version 10 carried the frame records whole, which is exactly their bound.
  static const size_t size = measure_at_version(10);
  return size;
}

bool runtime_state(StateStream* s) {
  // Without a console there is nothing to write and nothing to apply into;
  // only the sizes above measure (the chips' blocks count as zeros).
  if (!snes_exists()) {
    if (!state_writing(s)) state_fail(s);
    return false;
  }
  uint8_t header[12];
  if (state_writing(s)) {
    memcpy(header, kTag, 4);
    state_put32(header + 4, kTailVersion);
    state_put32(header + 8, uint32_t(runtime_state_size() - 12));
  } else {
    // Peeked: the validation pass reads without storing.
    if (!s->peek(s, 0, header, 4) || memcmp(header, kTag, 4) != 0) return false;
    if (!s->peek(s, 0, header, sizeof header)) {
      state_fail(s);
      return true;
    }
  }
  const uint32_t length = state_get32(header + 8);
  s->transfer(s, header, sizeof header);
  if (!state_writing(s) && !s->error &&
      (state_get32(header + 4) != kTailVersion || length > runtime_state_max_size() - 12)) {
    state_fail(s);
    return true;
  }
  const size_t start = s->position;
  body(s);
  // The frame records make the length vary; what the body took must be what
  // the header promised, or the tail is misaligned.
  if (!state_writing(s) && !s->error && s->position - start != length) state_fail(s);
  return true;
}
