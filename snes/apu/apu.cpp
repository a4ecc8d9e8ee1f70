// The audio unit's clock: creation and reset, single-cycle and batched
// stepping, the three timers, and the time-stamped port queue.
#include "snes/apu/apu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/switches.h"
#include "snes/apu/apu_port_log.h"
#include "snes/apu/sdsp.h"
#include "snes/apu/spc700.h"

namespace {

constexpr uint32_t kQueueMask = kApuPortQueueCapacity - 1;
static_assert((kApuPortQueueCapacity & kQueueMask) == 0, "queue capacity must be a power of two");

// Timers 0 and 1 tick at 8 kHz, timer 2 at 64 kHz.
constexpr uint32_t kTimerPeriod[3] = {128, 128, 16};

inline void timer_expire(ApuTimer& t) {
  if (!t.enabled) return;
  // The stage counter is 8 bits, so a target of 0 is reached after 256 ticks.
  t.stage = uint8_t(t.stage + 1);
  if (t.stage == t.target) {
    t.stage = 0;
    t.output = (t.output + 1) & 15;
  }
}

// Advances one timer's prescaler by n cycles, counting every expiry inside.
inline void timer_advance(ApuTimer& t, uint32_t period, uint32_t n) {
  uint32_t remaining = t.prescaler ? t.prescaler : period;
  if (n < remaining) {
    t.prescaler = uint8_t(remaining - n);
    return;
  }
  uint32_t after = n - remaining;
  uint32_t expiries = 1 + after / period;
  t.prescaler = uint8_t((period - after % period) % period);
  for (uint32_t k = 0; k < expiries; k++) timer_expire(t);
}

inline void timers_advance(Apu* apu, uint32_t n) {
  for (int i = 0; i < 3; i++) timer_advance(apu->timer[i], kTimerPeriod[i], n);
}

// Inside apu_run the timers are not advanced cycle batch by cycle batch: the
// cycles pile up here and are settled at once before the processor touches a
// timer register, and when apu_run returns. Nothing else can see the
// timers in between, so the result is the same; one emulation thread.
uint64_t g_timer_lag = 0;

inline bool queue_empty(const Apu* apu) { return apu->queue_head == apu->queue_tail; }

inline void apply_due_writes(Apu* apu) {
  while (!queue_empty(apu)) {
    const ApuPortWrite& w = apu->port_queue[apu->queue_head & kQueueMask];
    if (w.time > apu->apu_cycles) break;
    apu->in_ports[w.port & 3] = w.value;
    apu_port_log_add(kApuPortCpuApply, w.port, w.value, apu->apu_cycles >> 5);
    apu->queue_head++;
  }
}

// The boot program's wait loop, counted instead of run: as many whole passes
// as fit in `cycles` whose port read comes before the next queued port write
// (the queue's due writes are applied already). Each pass reads the same port
// value and changes nothing but the flags, so the S-DSP samples and timer
// cycles of those passes are all that is left to do. Returns the cycles
// counted.
uint64_t skip_boot_wait(Apu* apu, uint64_t cycles) {
  if (apu->spc.PC != kSpc700BootWaitPc) return 0;  // checked here first: this runs before every instruction
  const uint32_t pass = spc700_boot_wait_pass(apu);
  if (!pass) return 0;
  uint64_t passes = cycles / pass;
  if (!queue_empty(apu)) {
    // The pass starting at the write's time or later would see it.
    const uint64_t due = apu->port_queue[apu->queue_head & kQueueMask].time - apu->apu_cycles;
    const uint64_t before = (due - 1) / pass + 1;
    if (before < passes) passes = before;
  }
  if (!passes) return 0;
  // The first pass's read is the only one the port log can see: the rest
  // read the same value.
  apu_port_log_spc_read(0, apu->in_ports[0], apu->apu_cycles >> 5);
  const uint64_t n = passes * pass;
  const uint64_t first = (kApuCyclesPerSample - (apu->cycle_phase & (kApuCyclesPerSample - 1))) & (kApuCyclesPerSample - 1);
  for (uint64_t at = first; at < n; at += kApuCyclesPerSample) sdsp_produce_sample(&apu->dsp);
  spc700_boot_wait_passes_done(apu);
  g_timer_lag += n;
  apu->cycle_phase += uint32_t(n);
  apu->apu_cycles += n;
  return n;
}

}  // namespace

Apu* apu_create() {
  Apu* apu = new (std::nothrow) Apu;
  if (!apu) return nullptr;
  std::memset(static_cast<void*>(apu), 0, sizeof(Apu));
  sdsp_init(&apu->dsp, apu->ram);
  if (process_switches().spc_trace) apu->trace = new (std::nothrow) SpcTraceEntry[kSpcTraceCapacity];
  return apu;
}

void apu_destroy(Apu* apu) {
  if (!apu) return;
  sdsp_shutdown(&apu->dsp);
  delete[] apu->trace;
  delete apu;
}

void apu_reset(Apu* apu) {
  std::memset(apu->ram, 0, sizeof apu->ram);
  apu->ipl_enabled = 1;
  apu->dsp_addr = 0;
  apu->cycle_phase = 0;
  std::memset(apu->in_ports, 0, sizeof apu->in_ports);
  std::memset(apu->aux, 0, sizeof apu->aux);
  std::memset(apu->out_ports, 0, sizeof apu->out_ports);
  std::memset(apu->timer, 0, sizeof apu->timer);
  // The first instruction starts after the reset sequence's 7 cycles.
  apu->cycles_left = 7;
  apu->queue_head = apu->queue_tail = 0;
  apu->apu_cycles = 0;
  apu->anchor_cpu = apu->anchor_apu = 0;
  apu->last_cpu_stamp = 0;
  apu->last_queue_time = 0;
  apu->anchored = 0;
  spc700_reset(apu);
  sdsp_reset(&apu->dsp);
}

void apu_timers_settle(Apu* apu) {
  uint64_t lag = g_timer_lag;
  g_timer_lag = 0;
  // Timers 0 and 1 expire every 128 cycles, timer 2 every 16; whole rounds
  // of 2048 cycles at a time keep the count within 32 bits.
  while (lag) {
    uint32_t n = lag > 2048 ? 2048 : uint32_t(lag);
    timers_advance(apu, n);
    lag -= n;
  }
}

void apu_step_cycle(Apu* apu) {
  apu_timers_settle(apu);
  apply_due_writes(apu);
  if (apu->cycles_left == 0) apu->cycles_left = uint8_t(spc700_step(apu));
  apu->cycles_left--;
  if ((apu->cycle_phase & (kApuCyclesPerSample - 1)) == 0) sdsp_produce_sample(&apu->dsp);
  timers_advance(apu, 1);
  apu->apu_cycles++;
  apu->cycle_phase++;
}

void apu_run(Apu* apu, uint64_t cycles) {
  while (cycles) {
    apply_due_writes(apu);
    // A halted processor costs one cycle per step and leaves cycles_left at
    // 0 after every cycle, so its batches need not stop at each of them.
    bool idle = false;
    if (apu->cycles_left == 0) {
      if (apu->spc.halted) {
        idle = true;
      } else if (uint64_t skipped = skip_boot_wait(apu, cycles)) {
        cycles -= skipped;
        continue;
      } else {
        apu->cycles_left = uint8_t(spc700_step(apu));
      }
    }
    uint32_t phase = apu->cycle_phase & (kApuCyclesPerSample - 1);
    if (phase == 0) sdsp_produce_sample(&apu->dsp);

    uint64_t n = kApuCyclesPerSample - phase;
    if (!idle && apu->cycles_left < n) n = apu->cycles_left;
    if (cycles < n) n = cycles;
    if (!queue_empty(apu)) {
      uint64_t due = apu->port_queue[apu->queue_head & kQueueMask].time - apu->apu_cycles;
      if (due < n) n = due;
    }

    g_timer_lag += n;
    if (!idle) apu->cycles_left = uint8_t(apu->cycles_left - n);
    apu->cycle_phase += uint32_t(n);
    apu->apu_cycles += n;
    cycles -= n;
  }
  apu_timers_settle(apu);
}

bool apu_run_to_stamp(Apu* apu, uint64_t cpu_stamp, uint64_t budget) {
  if (!apu->anchored || cpu_stamp < apu->anchor_cpu) return true;
  uint64_t target = cpu_stamp + apu->anchor_apu - apu->anchor_cpu;
  if (target < apu->last_queue_time) target = apu->last_queue_time;
  for (;;) {
    bool write_due = !queue_empty(apu) && apu->port_queue[apu->queue_head & kQueueMask].time <= target;
    if (apu->apu_cycles >= target && !write_due) return true;
    if (budget == 0) return false;
    uint64_t n = apu->apu_cycles < target ? target - apu->apu_cycles : 1;
    if (n > budget) n = budget;
    apu_run(apu, n);
    budget -= n;
  }
}

void apu_anchor(Apu* apu, uint64_t cpu_stamp) {
  apu->anchor_apu = apu->apu_cycles;
  apu->anchor_cpu = cpu_stamp;
  apu->last_cpu_stamp = cpu_stamp;
  apu->anchored = 1;
}

bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t cpu_stamp) {
  if (apu_queue_count(apu) >= kApuPortQueueCapacity) return false;
  if (!apu->anchored || cpu_stamp < apu->last_cpu_stamp) {
    apu->anchor_apu = apu->apu_cycles;
    apu->anchor_cpu = cpu_stamp;
    apu->anchored = 1;
  }
  uint64_t time = apu->anchor_apu + (cpu_stamp - apu->anchor_cpu);
  if (time < apu->apu_cycles) {
    // The unit already ran past the stamp: re-pair the clocks here.
    apu->anchor_cpu = cpu_stamp;
    apu->anchor_apu = apu->apu_cycles;
    time = apu->apu_cycles;
  }
  if (time < apu->last_queue_time) time = apu->last_queue_time;
  ApuPortWrite& w = apu->port_queue[apu->queue_tail & kQueueMask];
  w.time = time;
  w.port = port & 3;
  w.value = value;
  apu->queue_tail++;
  apu->last_queue_time = time;
  apu->last_cpu_stamp = cpu_stamp;
  return true;
}

void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value) {
  apu->in_ports[port & 3] = value;
  apu_port_log_add(kApuPortCpuApply, port, value, apu->apu_cycles >> 5);
}

uint8_t apu_read_out_port(const Apu* apu, uint8_t port) { return apu->out_ports[port & 3]; }

uint32_t apu_queue_count(const Apu* apu) { return apu->queue_tail - apu->queue_head; }
