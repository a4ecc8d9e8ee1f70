// The loop's switches, its preparation before the first pass, the per-frame
// state trace and the closing reports.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/snapshot.h"
#include "host/video/video.h"
#include "platform/clock.h"
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"

namespace {

// Opened on the first traced frame and closed by loop_closing_reports. g_trace_failed stops any
// retry after one failed open.
FILE* g_trace = nullptr;
bool g_trace_failed = false;

// Parses base 10. The fallback applies only when the switch is unset, so a non-numeric value gives
// strtoul's 0.
uint32_t decimal_switch(const char* name, uint32_t fallback) {
  const char* v = env_switch(name);
  return v ? uint32_t(strtoul(v, nullptr, 10)) : fallback;
}

// Base 0 accepts decimal, 0x hex or leading-zero octal. The switch is off when unset or when it
// parses to 0.
bool nonzero_switch(const char* name) {
  const char* v = env_switch(name);
  return v && strtol(v, nullptr, 0) != 0;
}

// Prefers the console's own counter when that hook is set. loop_prepare hands this function to the
// snapshot code.
uint32_t loop_frame_source() {
  return g_loop_console.frame_counter ? g_loop_console.frame_counter() : g_loop.frame_counter;
}

// Narrows the platform's millisecond ticks to the 32-bit form LoopClock takes.
uint32_t platform_ticks32() { return uint32_t(platform_ticks_ms()); }

}  // namespace

void loop_read_switches(LoopSwitches* sw) {
  *sw = LoopSwitches{};
  sw->run_frames = decimal_switch("RUN_FRAMES", 0);
  if (const char* v = env_switch("STATE_TRACE")) snprintf(sw->state_trace, sizeof sw->state_trace, "%s", v);
  sw->state_trace_start = decimal_switch("STATE_TRACE_START_FRAME", 1);
  if (const char* v = env_switch("FRAME_TIMING")) snprintf(sw->frame_timing, sizeof sw->frame_timing, "%s", v);
  // Naming a FRAME_TIMING file turns the profile on by itself, because rows are only filled inside
  // the profile window.
  sw->profile = sw->frame_timing[0] || nonzero_switch("HOST_PROFILE");
  sw->profile_start = decimal_switch("HOST_PROFILE_START_FRAME", 0);
  // A start of 0, whether unset or given, becomes 1, the index of the first pass, so the window
  // opens at once.
  if (sw->profile_start == 0) sw->profile_start = 1;
  sw->osd_fps = nonzero_switch("OSD_FPS");
}

void loop_prepare() {
  // The clock, script and gestures are saved before the reset below wipes g_loop, then restored.
  LoopClock clock = g_loop.clock;
  // The script and the gestures were set up by earlier start-up steps.
  Script script = std::move(g_loop.script);
  PadGesture rewind = g_loop.rewind_gesture, launcher = g_loop.launcher_gesture;
  g_loop = LoopState{};
  g_loop.script = std::move(script);
  g_loop.rewind_gesture = rewind;
  g_loop.launcher_gesture = launcher;
  // A clock with no now function falls back to the platform's seconds, sleep and ticks.
  g_loop.clock = clock.now ? clock : LoopClock{platform_seconds, platform_sleep_ms, platform_ticks32};
  g_loop.running = true;
  g_loop.exit_reason = nullptr;
  if (g_loop_console.set_frame_periods_on) g_loop_console.set_frame_periods_on(true);
  loop_read_switches(&g_loop.sw);
  g_loop.profile.on = g_loop.sw.profile;
  g_loop.profile.timing = g_loop.sw.frame_timing[0] != 0;
  g_loop.profile.start_frame = g_loop.sw.profile_start;
  g_loop.start_time = g_loop.clock.now();
  g_loop.start_cpu = platform_process_cpu_seconds();
  const TitleDescriptor* d = g_host.descriptor;
  // The title is asked with display rate 0. No hook, or a rate <= 0, makes presentations follow
  // the host frame rate.
  double title_rate = d && d->presentation_rate ? d->presentation_rate(0) : 0;
  g_loop.presentation_rate = title_rate > 0 ? title_rate : g_host.frame_rate;
  pacer_reset(&g_loop.pacer, g_loop.start_time, g_host.frame_rate, g_loop.presentation_rate);
  if (g_loop_rewind.setup) g_loop_rewind.setup();
  if ((g_loop.sw.osd_fps || g_config.s.display_perf_in_title) && g_loop_menu.set_fps_display)
    g_loop_menu.set_fps_display(true);
  // Records the current state generation, so loop_pass reacts only to later changes.
  if (g_loop_states.generation) g_loop.generation = g_loop_states.generation();
  g_gamepads.hotkey = loop_hotkey;
  snapshot_set_frame_source(loop_frame_source);
  // The stream starts paused; the first pass resumes it.
  g_loop.audio_paused = true;
}

void loop_state_trace() {
  const LoopSwitches& sw = g_loop.sw;
  // Tracing starts at STATE_TRACE_START_FRAME, which defaults to 1. A failed open turns it off for
  // the rest of the run.
  if (!sw.state_trace[0] || g_loop.frame_counter < sw.state_trace_start || g_trace_failed) return;
  if (!g_trace) {
    g_trace = fopen(sw.state_trace, "w");
    g_trace_failed = !g_trace;
    if (!g_trace) return;
  }
  // One CSV row per frame: the frame, the CRC-32 of work RAM, then the CPU registers and the
  // packed flags.
  uint32_t crc = uint32_t(crc32(0L, g_ram, kWramSize));
  fprintf(g_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_loop.frame_counter, crc, g_cpu.A, g_cpu.X,
          g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, cpu_pack_p(&g_cpu));
}

void loop_closing_reports() {
  if (g_trace) fclose(g_trace);
  g_trace = nullptr;
  // The timing file is written only when FRAME_TIMING named one. A write failure is logged and the
  // remaining reports still run.
  if (g_loop.sw.frame_timing[0] && !profile_write_timing(&g_loop.profile, g_loop.sw.frame_timing))
    host_log("could not write frame timing file: %s", g_loop.sw.frame_timing);
  double seconds = g_loop.clock.now() - g_loop.start_time;
  double cpu_now = platform_process_cpu_seconds();
  // A negative CPU reading at either end yields -1 instead of a difference.
  double cpu = g_loop.start_cpu < 0 || cpu_now < 0 ? -1.0 : cpu_now - g_loop.start_cpu;
  host_log("exit: %s after %u frames", g_loop.exit_reason ? g_loop.exit_reason : "loop ended", g_loop.frame_counter);
  host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", g_loop.frame_counter,
           static_cast<unsigned long long>(g_loop.presentation_counter), seconds);
  // fps is simulated frames over wall-clock seconds since loop_prepare; e.g. 600 frames in 10 s
  // gives 60.000. Zero seconds gives 0.
  host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
           seconds > 0 ? g_loop.frame_counter / seconds : 0.0, cpu);
  profile_report(&g_loop.profile, g_loop.clock.now());
}
