// The guest clock and the catch-ups that follow it: stamped port writes,
// port reads that first run the unit up to the CPU, the frame-end target, the
// bridge's pending cycles, and the coarse path used outside guest sync.
#include "snes/apu/apu_sync.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio_lock.h"
#include "platform/switches.h"
#include "snes/apu/apu.h"
#include "snes/msu1/msu1.h"
#include "snes/apu/apu_port_log.h"
#include "snes/apu/apu_sync_internal.h"
#include "snes/apu/sdsp.h"
#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"

// Zero-initialised, so guest_sync and frame_periods_on start off and every port access takes the
// coarse path until apu_sync_frame_begin first sets guest_sync.
ApuSyncState g_apu_sync = {};
ApuAudioStats g_apu_audio_stats = {};
// Starts at 0, so until the resampler first consumes a frame, apu_touch_advance treats the ring as
// undrained once 250 ms of the monotonic clock have passed.
uint64_t g_apu_last_consume_ms = 0;
// Ring write counter taken when speculation begins; the resampler never reads past it while a
// speculative frame runs.
uint32_t g_apu_speculative_mark = 0;

namespace {

void platform_take() { audio_lock_take(); }
void platform_release() { audio_lock_release(); }

// apu_sync_set_lock falls back to this pair whenever it is handed a null function.
AudioLockFn g_lock = platform_take;
AudioLockFn g_unlock = platform_release;
// Null means no hook.
void (*g_frame_tick)() = nullptr;
bool g_runahead_enabled = false;

ApuSyncSwitches g_switches;
// The switches are read on the first apu_sync_switches call; apu_sync_reload_switches reads them
// again.
bool g_switches_read = false;

// Holds the installed audio lock for its scope; copying is deleted so that each take is released
// exactly once.
struct Held {
  Held() { apu_audio_lock(); }
  ~Held() { apu_audio_unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Truncating scale at one frame's ratio: 357368 master cycles give 17088 APU cycles, and half a
// frame, 178684, gives 8544.
inline uint64_t master_to_apu(uint64_t master_cycles) {
  return master_cycles * kApuSyncSlice / kApuMasterPerFrame;
}

// Counts what a run of the unit produced, for the audio statistics.
struct RunMeter {
  Apu* apu;
  uint32_t write0;
  uint32_t dropped0;
  // Snapshots the ring write counter and the drop count; finish counts the difference with
  // unsigned subtraction, so a counter that wrapped still gives the right count.
  explicit RunMeter(Apu* a) : apu(a), write0(a->dsp.ring_write), dropped0(a->dsp.dropped) {}
  void finish(bool frame_end) {
    // Stored frames plus frames the full ring refused: 534 written and 10 dropped count as 544.
    uint32_t made = (apu->dsp.ring_write - write0) + (apu->dsp.dropped - dropped0);
    ApuAudioStats& st = g_apu_audio_stats;
    st.produced += made;
    (frame_end ? st.prod_audio : st.prod_cpu) += made;
    if (apu->dsp.dropped != dropped0) st.drop_runs++;
    uint32_t fill = sdsp_available(&apu->dsp);
    if (fill > st.hiwater) st.hiwater = fill;
  }
};

// Runs one slice (17088 cycles) first, then draws on the allowance in slices of at most 17088: 60
// full slices and a last one of 6208. The caller must hold the audio lock, because the loop
// releases and retakes it. No unit counts as reached.
bool sync_bounded(uint64_t target, bool frame_end) {
  Apu* apu = g_snes.apu;
  if (!apu) return true;
  RunMeter meter(apu);
  bool reached = apu_run_to_stamp(apu, target, kApuSyncSlice);
  uint64_t allowance = kApuSyncAllowance;
  while (!reached && allowance) {
    // Let the output thread drain the ring before the next slice.
    apu_audio_unlock();
    apu_audio_lock();
    uint64_t budget = allowance < kApuSyncSlice ? allowance : kApuSyncSlice;
    allowance -= budget;
    reached = apu_run_to_stamp(apu, target, budget);
  }
  meter.finish(frame_end);
  return reached;
}

// A missing switch leaves an empty string; snprintf cuts longer values to kApuSyncPathMax - 1
// characters.
void copy_switch(char* out, const char* value) {
  out[0] = 0;
  if (value) std::snprintf(out, kApuSyncPathMax, "%s", value);
}

void read_switches() {
  ApuSyncSwitches& s = g_switches;
  const Switches& env = process_switches();
  s.interp_noapu = env.interp_noapu;
  const char* v = env.apu_touch_cycles;
  // A missing or empty switch means 256. 512 gives touch_scale 2, while zero, negative or
  // non-numeric values (atof gives 0) fall back to 1.
  double cycles = v && *v ? std::atof(v) : 256.0;
  s.touch_scale = cycles > 0 ? cycles / 256.0 : 1.0;
  s.port_diag = env.apu_port_diag;
  s.regwrite_diag = env.regwrite_diag;
  copy_switch(s.dspout, env.dspout);
  v = env.audio_stats;
  s.stats_mode = 0;
  s.stats_path[0] = 0;
  // Empty or "0" is off, "1" is standard error, and anything else is taken as a file path.
  if (v && *v && std::strcmp(v, "0") != 0) {
    if (std::strcmp(v, "1") == 0) {
      s.stats_mode = 1;
    } else {
      s.stats_mode = 2;
      copy_switch(s.stats_path, v);
    }
  }
  g_switches_read = true;
}

// On the coarse path the unit first runs what it owes, and the write lands at once. Under guest
// sync the write is instead queued with the current guest time, so the unit takes it at that APU
// cycle.
void port_write(uint16_t addr, uint8_t value) {
  Apu* apu = g_snes.apu;
  uint8_t port = addr & 3;
  if (!g_apu_sync.guest_sync) {
    apu_touch_advance();
    apu_run_pending();
  }
  g_apu_audio_stats.port_writes[port]++;
  apu_port_log_add(kApuPortCpuWrite, port, value, apu->apu_cycles >> 5);
  if (g_apu_sync.guest_sync) {
    uint64_t stamp = apu_guest_time();
    // A full queue is drained, never dropped.
    while (!apu_queue_port_write(apu, port, value, stamp)) apu_step_cycle(apu);
  } else {
    apu_write_port_now(apu, port, value);
  }
}

}  // namespace

const ApuSyncSwitches& apu_sync_switches() {
  if (!g_switches_read) read_switches();
  return g_switches;
}

// Closing first and clearing the open-failure flags lets the re-read paths be opened afresh.
void apu_sync_reload_switches() {
  apu_sync_shutdown();
  read_switches();
}

uint64_t apu_sync_now_ms() {
  // The start is set on the first call, so that call returns 0.
  static const auto start = std::chrono::steady_clock::now();
  auto d = std::chrono::steady_clock::now() - start;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void apu_sync_set_lock(AudioLockFn lock, AudioLockFn unlock) {
  g_lock = lock ? lock : platform_take;
  g_unlock = unlock ? unlock : platform_release;
}

void apu_audio_lock() { g_lock(); }
void apu_audio_unlock() { g_unlock(); }

// Clears guest sync, so the coarse path runs until the next frame begin. frame_periods_on and
// speculative keep their values. The dump restarts from ring write count 0.
void apu_sync_reset(uint64_t master_clock) {
  ApuSyncState& s = g_apu_sync;
  s.guest_sync = 0;
  s.frame_counter = 0;
  s.frame_start_clock = master_clock;
  s.base_master = 0;
  s.base_apu = 0;
  s.apu_frame_target = 0;
  s.apu_frame_credit = 0;
  s.last_apu_touches = 0;
  s.last_touch_ms = 0;
  s.last_flush_master = 0;
  g_io_access_count = 0;
  g_apu_port_access_count = 0;
  apu_diag_reset_dump_position();
}

// base_apu takes the last frame-end target, so guest time in this frame continues from where the
// last boundary brought the unit. Must come before this frame's apu_frame_boundary.
void apu_sync_frame_begin(uint64_t master_clock, uint32_t frame_counter, bool frame_periods_on) {
  ApuSyncState& s = g_apu_sync;
  s.frame_start_clock = master_clock;
  s.base_master = master_clock;
  s.base_apu = s.apu_frame_target;
  s.frame_counter = frame_counter;
  s.frame_periods_on = frame_periods_on;
  apu_port_log_set_frame(frame_counter);
  s.guest_sync = 1;
}

void apu_frame_boundary(uint64_t master_clock, uint32_t frame_counter) {
  ApuSyncState& s = g_apu_sync;
  // A run-ahead frame neither moves the targets nor runs the unit, so base_apu and
  // apu_frame_target keep the last real frame's values.
  if (s.speculative) return;
  {
    // The inner block ends the lock before the frame tick runs.
    Held held;
    uint64_t target;
    if (s.frame_periods_on) {
      // A 400000-master-cycle frame gives k = 19126 and a credit of 19126. A 200000-cycle frame
      // gives k = 9563 but a credit of 17088. A clock at or before base_master gives 0.
      uint64_t k = master_clock > s.base_master ? master_to_apu(master_clock - s.base_master) : 0;
      // A short frame still gives the unit a whole frame of cycles.
      uint64_t credit = k >= kApuSyncSlice ? k : kApuSyncSlice;
      target = s.base_apu + credit;
      s.apu_frame_credit = credit;
    } else {
      // A fixed 17088 per frame counted, whatever the master clock did: frame_counter 3 gives
      // 51264.
      target = uint64_t(frame_counter) * kApuSyncSlice;
    }
    s.apu_frame_target = target;
    // On a timeout the frame still completes, with the unit short of its target.
    if (!sync_bounded(target, true)) std::fputs("[apu] frame-boundary guest-clock sync timed out\n", stderr);
    // MSU-1 audio joins the S-DSP's output here, before the sound dump and
    // the audio output read the frame.
    if (g_snes.apu) msu1_mix_dsp_output(&g_snes.apu->dsp);
    apu_diag_frame_end();
  }
  if (g_frame_tick) g_frame_tick();
}

double apu_sync_frame_periods() {
  const ApuSyncState& s = g_apu_sync;
  // A credit of 19126 gives about 1.119. With no credit yet, or with frame periods off, the result
  // is 1.
  if (s.frame_periods_on && s.apu_frame_credit) return double(s.apu_frame_credit) / double(kApuSyncSlice);
  return 1.0;
}

void apu_sync_set_speculative(bool on) {
  Held held;
  // The mark is taken only when speculation turns on, so repeated calls with true keep the first
  // mark.
  if (on && !g_apu_sync.speculative && g_snes.apu) g_apu_speculative_mark = sdsp_write_counter(&g_snes.apu->dsp);
  g_apu_sync.speculative = on;
}

void apu_sync_set_runahead_enabled(bool on) { g_runahead_enabled = on; }
void apu_sync_set_frame_tick(void (*tick)()) { g_frame_tick = tick; }

// With frame periods the time runs on from base_apu with no cap: 178684 master cycles into the
// frame add 8544. Without them the elapsed part is clamped to 357367 master cycles, which gives at
// most 17087, so it stays below the next frame's base. In frame 2 that is at most 34176 + 17087.
uint64_t apu_guest_time_at(uint64_t master) {
  const ApuSyncState& s = g_apu_sync;
  if (s.frame_periods_on) {
    uint64_t d = master > s.base_master ? master - s.base_master : 0;
    return s.base_apu + master_to_apu(d);
  }
  uint64_t d = master > s.frame_start_clock ? master - s.frame_start_clock : 0;
  if (d > kApuMasterPerFrame - 1) d = kApuMasterPerFrame - 1;
  return uint64_t(s.frame_counter) * kApuSyncSlice + master_to_apu(d);
}

uint64_t apu_guest_time() { return apu_guest_time_at(g_cpu.master_clock); }

// Does nothing once the unit is anchored or has run a cycle, so only the first call after a reset
// can anchor it.
void apu_sync_pair_at_power_on() {
  Apu* apu = g_snes.apu;
  if (apu && !apu->anchored && apu->apu_cycles == 0) apu_anchor(apu, apu_guest_time());
}

bool apu_sync_bounded(uint64_t target) { return sync_bounded(target, false); }

// The caller holds the audio lock. A timeout here is reported and the access goes on with the unit
// short of the CPU.
void apu_port_sync() {
  if (!g_snes.apu) return;
  if (g_apu_sync.guest_sync) {
    if (!sync_bounded(apu_guest_time(), false)) std::fputs("[apu] CPU-port guest-clock sync timed out\n", stderr);
  } else {
    apu_touch_advance();
    apu_run_pending();
  }
}

uint8_t apu_port_read(uint16_t addr) {
  Apu* apu = g_snes.apu;
  if (!apu) return 0;
  Held held;
  // Runs before the read, so the out port holds what the SPC700 wrote up to the CPU's present.
  apu_port_sync();
  uint8_t v = apu_read_out_port(apu, uint8_t(addr & 3));
  g_apu_audio_stats.port_reads[addr & 3]++;
  apu_port_log_cpu_read(uint8_t(addr & 3), v, apu->apu_cycles >> 5);
  return v;
}

uint16_t apu_port_read16(uint16_t addr) {
  Apu* apu = g_snes.apu;
  if (!apu) return 0;
  Held held;
  apu_port_sync();
  // Both bytes follow one sync. The high port wraps: $2143 pairs with port 0.
  uint8_t lo = apu_read_out_port(apu, uint8_t(addr & 3));
  uint8_t hi = apu_read_out_port(apu, uint8_t((addr + 1) & 3));
  g_apu_audio_stats.port_reads[addr & 3]++;
  g_apu_audio_stats.port_reads[(addr + 1) & 3]++;
  apu_port_log_cpu_read(uint8_t(addr & 3), lo, apu->apu_cycles >> 5);
  apu_port_log_cpu_read(uint8_t((addr + 1) & 3), hi, apu->apu_cycles >> 5);
  uint16_t v = uint16_t(lo | hi << 8);
  if (apu_sync_switches().port_diag)
    apu_diag_port_read16(addr, v, g_cpu.master_clock, uint64_t(g_snes.apu_catch_up));
  return v;
}

void apu_port_write(uint16_t addr, uint8_t value) {
  if (!g_snes.apu) return;
  Held held;
  if (apu_sync_switches().port_diag) apu_diag_port_write(addr, value, g_cpu.master_clock);
  port_write(addr, value);
}

void apu_port_write16(uint16_t addr, uint16_t value) {
  if (!g_snes.apu) return;
  Held held;
  if (apu_sync_switches().port_diag) apu_diag_port_write16(addr, value, g_cpu.master_clock);
  port_write(uint16_t(addr + 1), uint8_t(value >> 8));
  port_write(addr, uint8_t(value));
}

bool apu_sync_wants_pending() {
  return g_apu_sync.frame_periods_on || !g_apu_sync.guest_sync || g_cart.type != CART_SA1;
}

void apu_flush_pending(CpuState* cpu, uint64_t* pending) {
  // With TALVOR_INTERP_NOAPU set, or with no unit, the owed cycles are thrown away.
  if (apu_sync_switches().interp_noapu || !g_snes.apu) {
    *pending = 0;
    return;
  }
  if (*pending) {
    Held held;
    const ApuSyncState& s = g_apu_sync;
    // Once the queue clock is anchored the guest clock alone decides how far
    // the unit runs; feeding it the bridge's cycles as well would run it twice.
    if (s.guest_sync && (g_cart.type == CART_SA1 || (s.frame_periods_on && g_snes.apu->anchored))) {
      g_apu_sync.last_flush_master = cpu->master_clock;
    } else {
      // Fractional APU cycles: 1000 pending master cycles add about 47.8, and the fraction stays
      // in apu_catch_up for later runs.
      g_snes.apu_catch_up += double(*pending) * double(kApuSyncSlice) / double(kApuMasterPerFrame);
      apu_run_pending();
    }
    // On the coarse path this runs the touch advance and the owed cycles a second time.
    apu_port_sync();
  }
  *pending = 0;
}

void apu_run_pending() {
  Snes* snes = &g_snes;
  if (!snes->apu) return;
  // Owed cycles above 10000 are forgotten. Only whole cycles run: 123.7 runs 123 and leaves 0.7
  // owed.
  if (snes->apu_catch_up > kApuPendingCap) snes->apu_catch_up = kApuPendingCap;
  double whole = std::floor(snes->apu_catch_up);
  if (whole < 1) return;
  RunMeter meter(snes->apu);
  apu_run(snes->apu, uint64_t(whole));
  snes->apu_catch_up -= whole;
  meter.finish(false);
}

void apu_touch_advance() {
  // Inside an interpreter slice the bridge accounts cycles exactly.
  if (interp_active) return;
  ApuSyncState& s = g_apu_sync;
  uint64_t touches = g_apu_port_access_count;
  // With the default scale of 1, seven touches since the last call owe 2 APU cycles.
  double cycles = double(touches - s.last_apu_touches) * apu_sync_switches().touch_scale;
  s.last_apu_touches = touches;
  g_snes.apu_catch_up += cycles * 2.0 / 7.0;
  uint64_t now = apu_sync_now_ms();
  // With nobody draining the ring (no device, or a stalled one), wall time
  // keeps the sound program moving.
  if (!g_runahead_enabled && now - g_apu_last_consume_ms >= 250) {
    // Wall time counts at 1024 cycles per millisecond, capped at 32 ms (32768 cycles) per call.
    // apu_run_pending later cuts the owed total to 10000.
    uint64_t since = now - s.last_touch_ms;
    g_snes.apu_catch_up += double(since < 32 ? since : 32) * 1024.0;
  }
  // Updated on every call, so the fallback measures only the time since the previous call.
  s.last_touch_ms = now;
}
