// One pass of the main loop: events, pacing decisions, then either a frame
// or the wait for the next deadline.
#include <SDL3/SDL.h>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/input/hotkey_map.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/input/input_players.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "host/video/video_window.h"
#include "platform/clock.h"

// The loop state and the hook tables that other modules fill. The call sites here test each hook
// for null, so an unset hook is skipped.
LoopState g_loop;
LoopConsole g_loop_console;
LoopStateHooks g_loop_states;
LoopMenuHooks g_loop_menu;
LoopRewindHooks g_loop_rewind;
LoopRunAheadHooks g_loop_runahead;
LoopAudioHooks g_loop_audio;
LoopLauncherHooks g_loop_launcher;
LoopDiagHooks g_loop_diag;

// The frame work of one pass (loop_frame.cpp).
bool loop_frame_work(bool pacing);

namespace {

double now() { return g_loop.clock.now(); }

// The gamepad code sees each event first, and an event it consumes never reaches the switch.
void handle_event(const SDL_Event& e) {
  if (gamepad_handle_event(&e)) return;
  switch (e.type) {
    case SDL_EVENT_QUIT:
      loop_stop("SDL_QUIT event");
      break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
      bool down = e.type == SDL_EVENT_KEY_DOWN;
      // Auto-repeat key-downs are dropped so a held key fires its command once. Releases always
      // pass.
      if (down && e.key.repeat) break;
      int command = keymap_command(e.key.key, e.key.mod);
      if (command) loop_hotkey(command, down);
      break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      // Shift plus a double left click toggles the border, in windowed mode only.
      if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 && (SDL_GetModState() & SDL_KMOD_SHIFT) &&
          !g_video.fullscreen)
        video_toggle_border();
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      // Ctrl plus the wheel moves the scale one step per event: up for positive y, down for
      // negative.
      if ((SDL_GetModState() & SDL_KMOD_CTRL) && e.wheel.y != 0) video_scale_step(e.wheel.y > 0 ? 1 : -1);
      break;
    default:
      break;
  }
}

// The title's presentation rate for a display rate; <= 0 means the simulation's.
double title_rate(double display_rate) {
  const TitleDescriptor* d = g_host.descriptor;
  return d && d->presentation_rate ? d->presentation_rate(display_rate) : 0;
}

// The rate is re-checked at most every 0.25 s of clock time. A changed rate updates g_loop and the
// pacer without resetting the schedule.
void check_presentation_rate(double t) {
  const TitleDescriptor* d = g_host.descriptor;
  if (!d || !d->presentation_rate || t - g_loop.rate_check_time < 0.25) return;
  g_loop.rate_check_time = t;
  double r = title_rate(video_display_refresh_rate());
  double wanted = r > 0 ? r : g_host.frame_rate;
  if (wanted != g_loop.presentation_rate) {
    g_loop.presentation_rate = wanted;
    g_loop.pacer.presentation_rate = wanted;
  }
}

// Between frames. In decoupled mode it presents a blended image when a presentation is due, then
// sleeps to whichever deadline is sooner. Otherwise it sleeps only to the next simulation.
void waiting_work() {
  double t = now();
  if (g_loop.decoupled && pacer_presentation_due(&g_loop.pacer, t)) {
    float blend = float(pacer_blend_factor(&g_loop.pacer, t));
    PresentTiming timing{};
    video_present(g_loop.frame_counter, blend, &timing);
    g_loop.presentation_counter++;
    pacer_advance_presentation(&g_loop.pacer, t);
    profile_add(&g_loop.profile, kStageSurfaceAcquire, timing.acquire, g_loop.frame_counter);
    profile_add(&g_loop.profile, kStageCompose, timing.compose, g_loop.frame_counter);
    profile_add(&g_loop.profile, kStageUploadPresent, timing.upload_present, g_loop.frame_counter);
    // Recorded with 0 guest periods, since no frame was simulated in this pass.
    profile_presented(&g_loop.profile, g_loop.frame_counter, now(), 0);
  }
  double deadline = g_loop.decoupled ? pacer_next_wake(&g_loop.pacer) : g_loop.pacer.next_simulation;
  double before = now();
  PacerClock clock{g_loop.clock.now, g_loop.clock.sleep_ms};
  double after = pacer_wait_until(&clock, deadline);
  profile_add(&g_loop.profile, kStageDeadlineWait, after - before, g_loop.frame_counter);
}

}  // namespace

void loop_stop(const char* reason) {
  g_loop.exit_reason = reason;
  g_loop.running = false;
}

bool loop_pass() {
  // 1-3: frame index for reports, states loaded behind the loop's back, crash test.
  uint32_t index = g_loop.frame_counter + 1;
  // index is the frame this pass would simulate, one past the counter. It is used for reports even
  // when no frame runs.
  if (g_loop_diag.set_profile_frame) g_loop_diag.set_profile_frame(index);
  profile_begin_pass(&g_loop.profile, index, now());
  if (g_loop_states.generation) {
    uint32_t generation = g_loop_states.generation();
    // On a new generation, audio resyncs and rewind is reset before it is set up again, and the
    // new value is stored so this happens once.
    if (generation != g_loop.generation) {
      if (g_loop_audio.resync) g_loop_audio.resync();
      if (g_loop_rewind.reset) g_loop_rewind.reset();
      if (g_loop_rewind.setup) g_loop_rewind.setup();
      g_loop.generation = generation;
    }
  }
  if (g_loop_diag.poll_crash_test) g_loop_diag.poll_crash_test();

  // 4-5: events.
  double t0 = now();
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle_event(e);
  // Event time is charged to index even when this pass ends up waiting.
  profile_add(&g_loop.profile, kStageEventPump, now() - t0, index);
  // Anything during event handling that called loop_stop ends the loop before any frame work.
  if (!g_loop.running) return false;

  // 6-7: pause.
  if (g_loop.paused != g_loop.audio_paused) {
    // Audio is told only when the paused flag changes, and audio_paused mirrors the last state
    // sent.
    if (g_loop_audio.pause) g_loop_audio.pause(g_loop.paused);
    g_loop.audio_paused = g_loop.paused;
  }
  bool request = g_loop.request_browser || g_loop.request_rewind || g_loop.request_launcher;
  // While paused with no pending request, the pacer is reset on each pass, so resuming does not
  // chase the paused time. The 16 ms sleep keeps the idle loop from spinning.
  if (g_loop.paused && !request) {
    pacer_reset(&g_loop.pacer, now(), g_host.frame_rate, g_loop.presentation_rate);
    g_loop.clock.sleep_ms(16);
    return true;
  }

  // 9: pacing and the presentation rate in force.
  bool pacing = !g_loop.turbo && !g_config.s.disable_frame_delay;
  // Decoupled presentation needs pacing and a positive title rate. Turbo or a disabled frame delay
  // runs frames back to back.
  g_loop.decoupled = pacing && title_rate(0) > 0;
  check_presentation_rate(now());
  if (g_loop.resync) {
    pacer_reset(&g_loop.pacer, now(), g_host.frame_rate, g_loop.presentation_rate);
    g_loop.resync = false;
  }

  // 10: a frame, or the wait for one.
  double t = now();
  // Without pacing, a frame runs on every pass; otherwise only once the simulation deadline has
  // passed.
  if (!pacing || pacer_simulation_due(&g_loop.pacer, t)) return loop_frame_work(pacing);
  waiting_work();
  return true;
}

const LoopResult* loop_run() {
  // Stops when running is cleared or a pass returns false.
  while (g_loop.running && loop_pass()) {
  }
  // A loop that ended without loop_stop still gets a reason for the result and the logs.
  if (!g_loop.exit_reason) g_loop.exit_reason = "loop ended";
  g_loop.result.exit_reason = g_loop.exit_reason;
  g_loop.result.frames = g_loop.frame_counter;
  g_loop.result.presentations = g_loop.presentation_counter;
  g_loop.result.script_timed_out = g_loop.script.timed_out;
  loop_closing_reports();
  return &g_loop.result;
}
