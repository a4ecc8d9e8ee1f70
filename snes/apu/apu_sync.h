#pragma once
// Keeps the audio unit in step with the main CPU. The CPU's notion of APU time
// (the guest clock) follows the master clock; port writes are stamped with it
// so that the SPC700 sees them at the right APU cycle, port reads first run the
// unit up to it, and every frame end brings the unit to the frame's target.
// Also the output resampler that turns the S-DSP ring into device-rate blocks,
// and the diagnostics of this path.
//
// Who calls what:
//  - frame step, before running the frame: apu_sync_frame_begin;
//  - frame step, after the frame counter grew: apu_frame_boundary (it also
//    runs the frame tick hook and the TALVOR_DSPOUT / audio-statistics work);
//  - frame_periods(): apu_sync_frame_periods (or g_apu_sync.apu_frame_credit);
//  - console reset and power-on: apu_sync_reset, and under the audio lock
//    apu_resampler_reset;
//  - interpreter bridge: apu_sync_wants_pending per instruction,
//    apu_flush_pending at its flush points, apu_port_sync after a port write,
//    apu_regwrite_diag_* around writes to $2100-$42FF;
//  - console bus: apu_port_read, apu_port_read16, apu_port_write;
//  - audio output (host): apu_resample_output under the audio lock,
//    apu_set_output_rate once the device is open, apu_sync_set_lock.
#include <cstdint>

struct CpuState;

constexpr uint64_t kApuMasterPerFrame = 357368;
constexpr uint64_t kApuSyncSlice = 17088;          // one frame of APU cycles
constexpr uint64_t kApuSyncAllowance = 1031488;    // extra cycles a catch-up may draw on
constexpr double kApuPendingCap = 10000.0;         // owed cycles beyond this are forgotten
constexpr uint32_t kApuSampleRate = 32040;         // S-DSP samples per second
constexpr uint32_t kResampleTargetFill = 2136;     // four frames of 534 samples
constexpr int kResampleFade = 64;                  // frames of fade-in and fade-out
constexpr int kOutputRateMin = 8000;
constexpr int kOutputRateMax = 192000;

// Part of the console's timing state: save states and rollbacks carry it.
struct ApuSyncState {
  uint8_t guest_sync;        // stamped writes and guest-clock catch-ups are in force
  uint8_t frame_periods_on;  // APU time follows the master clock, not the frame count
  uint8_t speculative;       // a run-ahead frame: no frame-end catch-up, output held back
  uint32_t frame_counter;    // frames completed when the current frame began
  uint64_t frame_start_clock;
  uint64_t base_master;       // master clock at the start of the current frame
  uint64_t base_apu;          // APU target reached at the end of the previous frame
  uint64_t apu_frame_target;  // latest frame-end target
  uint64_t apu_frame_credit;  // APU cycles that target added
  uint64_t last_apu_touches;  // port-touch count already turned into cycles
  uint64_t last_touch_ms;     // wall clock of the previous touch advance
  uint64_t last_flush_master; // master clock of the last flush that ran nothing
};
extern ApuSyncState g_apu_sync;

// The audio lock as the console takes it. The host installs its own pair
// (which also runs the producer throttle); the default is the platform lock.
using AudioLockFn = void (*)();
void apu_sync_set_lock(AudioLockFn lock, AudioLockFn unlock);
void apu_audio_lock();
void apu_audio_unlock();

// Frame step.
void apu_sync_reset(uint64_t master_clock);
void apu_sync_frame_begin(uint64_t master_clock, uint32_t frame_counter, bool frame_periods_on);
// frame_counter is the count after this frame. Skipped entirely while speculative.
void apu_frame_boundary(uint64_t master_clock, uint32_t frame_counter);
// apu_frame_credit / 17088 with frame periods on and a credit, else 1.
double apu_sync_frame_periods();
// Run-ahead: entering remembers the ring's write position so that the output
// side never plays what speculative frames produce.
void apu_sync_set_speculative(bool on);
// The wall-clock fallback of the coarse path is off while run-ahead is enabled.
void apu_sync_set_runahead_enabled(bool on);
// Called after every non-speculative frame boundary, outside the lock (the
// mod runtime's frame tick).
void apu_sync_set_frame_tick(void (*tick)());

// The CPU's APU time for the current master clock (g_cpu), or for a given one.
uint64_t apu_guest_time();
uint64_t apu_guest_time_at(uint64_t master_clock);
// Pairs the unit's queue clock with the guest clock now, when the unit has
// not run since its reset and is not paired yet (the frame step's first frame).
void apu_sync_pair_at_power_on();

// Console bus, $2140-$217F (port = addr & 3).
uint8_t apu_port_read(uint16_t addr);
uint16_t apu_port_read16(uint16_t addr);
void apu_port_write(uint16_t addr, uint8_t value);
// A 16-bit CPU write: high port first, so that a driver polling the low port
// never sees a command before its argument.
void apu_port_write16(uint16_t addr, uint16_t value);
// Brings the unit up to the guest clock (coarse path when guest sync is off).
void apu_port_sync();

// Interpreter bridge.
// Whether the bridge should add an instruction's master cycles to its pending
// count (not for an SA-1 board while guest sync runs without frame periods).
bool apu_sync_wants_pending();
// Hands the bridge's pending master cycles to the unit and clears *pending.
void apu_flush_pending(CpuState* cpu, uint64_t* pending);
// Runs the unit to a guest-clock target, releasing the lock between slices of
// one frame; false when the extra allowance ran out first.
bool apu_sync_bounded(uint64_t target);
// Coarse path: turns port touches outside the interpreter (and, with no audio
// consumer, wall time) into owed cycles, and runs what is owed.
void apu_touch_advance();
void apu_run_pending();

// Output side. The rate is accepted in 8000..192000 Hz; false otherwise.
bool apu_set_output_rate(int rate);
int apu_output_rate();
// Fills count stereo frames (interleaved left, right) at the output rate from
// the S-DSP ring. Caller holds the audio lock.
void apu_resample_output(int16_t* out, uint32_t count);
void apu_resampler_reset();

// TALVOR_REGWRITE_DIAG lines around an interpreter write to $2100-$42FF.
bool apu_regwrite_diag_on();
void apu_regwrite_diag_before(uint16_t addr, uint8_t value);
void apu_regwrite_diag_after(uint16_t addr);

// Re-reads the TALVOR_ switches of this path (they are read once on first
// use; tests change them).
void apu_sync_reload_switches();
// Flushes and closes the dump and statistics files (orderly exit).
void apu_sync_shutdown();

// Audio-path counters for TALVOR_AUDIO_STATS. The producer fields are kept
// here; underflows, missing_frames and occupancy are the audio callback's.
// All are touched under the audio lock.
struct ApuAudioStats {
  uint64_t produced;        // S-DSP frames made (stored or dropped)
  uint64_t consumed;        // ring frames the resampler used
  uint64_t dropped_audible; // the S-DSP does not say whether a dropped frame was silent: stays 0
  uint64_t drop_runs;       // catch-up runs in which the full ring refused frames
  uint64_t underflows;      // callback blocks answered with silence before the start
  uint64_t consume_calls;   // resampler calls
  uint32_t occupancy;       // ring fill at the callback's last underflow
  uint32_t hiwater;         // highest ring fill after a run
  uint64_t prod_cpu;        // frames made by runs the CPU drove (ports, flushes, touches)
  uint64_t prod_audio;      // frames made by frame-end catch-ups
  uint64_t missing_frames;  // frames the callback's silent blocks stood in for
  uint64_t priming;         // resampler blocks answered with a fade while priming
  uint64_t resample_underruns;  // blocks the ring could not fill after priming
  uint64_t resample_shortfall;  // frames missing from those blocks
  uint64_t port_reads[4];
  uint64_t port_writes[4];
};
extern ApuAudioStats g_apu_audio_stats;
