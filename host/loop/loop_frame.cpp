// The frame work of a loop pass: input, the overlays a chord or key asked
// for, the input script, one emulated frame, its picture and its
// presentation.
#include <SDL3/SDL.h>

#include "host/config/config.h"
#include "host/input/gamepad_slots.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/input/input_players.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "snes/joypad.h"
#include "snes/snes.h"

namespace {

constexpr uint16_t kSelectR = kPadSelect | kPadR;  // the browser's opening chord, 0x804

// The browser's opening chord; the key request below offers it to the browser when no open_by_key
// hook is wired.
double now() { return g_loop.clock.now(); }

// Set while run-ahead's frame output presented the frame it produced.
bool presented_by_runahead = false;

// The picture processor's rows, which hi-res output makes 512 wide.
uint32_t picture_width_for_capture() { return g_video.ppu_pitch ? g_video.ppu_pitch / 4 : 256; }

// Shows the current picture with the given blend, counts one presentation and moves the pacer's
// presentation schedule on from the current time. The presenter's three stage timings and the
// presentation itself go to the profile, keyed to the loop's frame counter at that moment.
// guest_periods only feeds the profile: run-ahead passes 1.0, and the normal path passes what the
// console reported.
void present_now(float blend, double guest_periods) {
  PresentTiming timing{};
  g_video.blend_factor = blend;
  video_present(g_loop.frame_counter, blend, &timing);
  g_loop.presentation_counter++;
  pacer_advance_presentation(&g_loop.pacer, now());
  uint32_t f = g_loop.frame_counter;
  profile_add(&g_loop.profile, kStageSurfaceAcquire, timing.acquire, f);
  profile_add(&g_loop.profile, kStageCompose, timing.compose, f);
  profile_add(&g_loop.profile, kStageUploadPresent, timing.upload_present, f);
  profile_presented(&g_loop.profile, f, now(), guest_periods);
}

// Scripts see the console's own frame numbering whenever the console exposes it, and the loop's
// counter otherwise.
uint32_t script_frame_number() {
  return g_loop_console.frame_counter ? g_loop_console.frame_counter() : g_loop.frame_counter;
}
// Keeps the on-screen turbo indicator in step with the flag, as the turbo hotkey does.
void script_set_turbo(bool on) {
  g_loop.turbo = on;
  if (g_loop_menu.set_turbo_display) g_loop_menu.set_turbo_display(on);
}
// Goes through the same hotkey path as the keyboard, then reports the renderer setting's new value
// to the script.
bool script_toggle_renderer() {
  loop_hotkey(kCmdToggleRenderer, true);
  return g_config.s.new_renderer;
}
// A successful load gets the same follow-up as a hotkey load: on_reset, blender reset and a pacing
// resync. A missing hook counts as a failed load.
bool script_load_slot(int slot) {
  bool ok = g_loop_states.load_slot && g_loop_states.load_slot(slot);
  if (ok) loop_post_load();
  return ok;
}
void script_reset() { loop_hotkey(kCmdReset, true); }
// -1 when no dump hook is wired, the same value the hook uses for a partial dump.
int script_dump(const char* name) { return g_loop_states.script_dump ? g_loop_states.script_dump(name) : -1; }

// Aggregate-initialised by position, so the order here must match the member order of
// ScriptActions.
const ScriptActions kScriptActions = {script_frame_number, script_set_turbo, script_toggle_renderer,
                                      script_load_slot,    script_reset,     script_dump};

}  // namespace

// Order matters here. Geometry is updated before the title's hooks run, draw_frame fills
// g_picture, and only then do the pixel observers read it, with the late observer after the normal
// one. Only draw_frame is timed, as raster capture, and each hook is skipped when the descriptor
// or the member is null.
void loop_after_frame_hooks() {
  const TitleDescriptor* d = g_host.descriptor;
  video_update_geometry();
  uint64_t frame = g_loop.frame_counter;
  if (d && d->on_frame_end) d->on_frame_end(frame);
  double t0 = now();
  if (d && d->game_info && d->game_info->draw_frame) d->game_info->draw_frame();
  profile_add(&g_loop.profile, kStageRasterCapture, now() - t0, g_loop.frame_counter);
  if (d && d->on_frame_pixels) d->on_frame_pixels(g_picture, frame);
  if (d && d->on_frame_pixels_late) d->on_frame_pixels_late(g_picture, frame);
}

// Run-ahead calls this for the frame it produces. With present set, the picture is shown at full
// blend with one guest period, and the flag stops loop_frame_work from presenting the same frame a
// second time.
void loop_runahead_output(int present) {
  loop_after_frame_hooks();
  if (present) {
    present_now(1.0f, 1.0);
    presented_by_runahead = true;
  }
}

// Returns false when the loop is to end: a finished script, the frame limit, the launcher or a
// quit while an overlay was frozen. Otherwise it returns true, including when the pass stops early
// because the game is paused. pacing chooses between advancing the pacer by this frame and
// resetting it to the current time.
bool loop_frame_work(bool pacing) {
  const TitleDescriptor* d = g_host.descriptor;
  // 8, 11: keyboard state; a keyboard direction overrides the stick of slots 1 and 2.
  int key_count = 0;
  const bool* keys = SDL_GetKeyboardState(&key_count);
  input_read_keyboard(keys, key_count);
  bool clear_stick1 = input_keyboard_word(0) & kPadDirections;
  bool clear_stick2 = input_keyboard_word(1) & kPadDirections;

  // 12: player 1, minus what the browser and the host still hold back.
  uint16_t p1 = input_player_word(0, clear_stick1);
  if (g_loop_menu.mask_after_menu) p1 = g_loop_menu.mask_after_menu(p1);
  // Latched bits are only ever cleared here. A button held when an overlay closed leaves the latch
  // on the first pass where it is not held, and from then on its presses reach the game again.
  g_loop.latch_p1 &= p1;

  // 13: the in-game launcher.
  uint32_t raw1 = g_gamepads.slots[0].held;
  // Both gestures see p1 before the latch is removed, and both are updated on every pass before
  // either branch can return.
  bool launcher_chord = gesture_update(&g_loop.launcher_gesture, p1, raw1);
  bool rewind_chord = gesture_update(&g_loop.rewind_gesture, p1, raw1);
  bool rewind_open = g_loop_rewind.browsing && g_loop_rewind.browsing();
  bool browser_open = g_loop_menu.is_open && g_loop_menu.is_open();
  // A request or chord is consumed even while another overlay is open, so it does not fire later
  // when that overlay closes.
  if (d && d->ingame_launcher && (g_loop.request_launcher || launcher_chord)) {
    g_loop.request_launcher = false;
    // Inverted because loop_ingame_launcher returns true when the launcher ended the loop.
    if (!rewind_open && !browser_open) return !loop_ingame_launcher();
  }
  // Cleared as well when the title has no in-game launcher, so a request never lingers.
  g_loop.request_launcher = false;

  // 14: rewind.
  if (g_loop.request_rewind || rewind_chord) {
    g_loop.request_rewind = false;
    int snapshots = g_loop_rewind.snapshot_count ? g_loop_rewind.snapshot_count() : 0;
    // Rewinding needs at least two snapshots; with fewer, the request is dropped.
    if (!rewind_open && !browser_open && snapshots >= 2) {
      loop_rewind_freeze();
      return g_loop.running;
    }
  }

  // 15-16: the save-state browser.
  p1 = uint16_t(p1 & ~g_loop.latch_p1);
  // The browser is offered the pad on every pass, so the Select+R chord itself can open it.
  if (g_loop_menu.offer_pad) g_loop_menu.offer_pad(p1);
  if (g_loop.request_browser) {
    g_loop.request_browser = false;
    if (!(g_loop_menu.is_open && g_loop_menu.is_open())) {
      if (g_loop_menu.open_by_key)
        g_loop_menu.open_by_key();
      else if (g_loop_menu.offer_pad)
        g_loop_menu.offer_pad(kSelectR);
    }
  }
  // Checked after both opening paths, so a browser opened by the pad offer above freezes in this
  // same pass; the freeze returns g_loop.running, which a quit during it clears.
  if (g_loop_menu.is_open && g_loop_menu.is_open()) {
    loop_browser_freeze();
    return g_loop.running;
  }
  // While paused, no frame runs and nothing is presented, but the overlays above can still open.
  if (g_loop.paused) return true;

  // 17: the input script.
  uint32_t script_buttons = script_step(&g_loop.script, g_ram, &kScriptActions);
  // A finished script ends the loop before another frame runs, with an exit reason that tells a
  // timeout from a quit.
  if (g_loop.script.active && g_loop.script.finished) {
    loop_stop(g_loop.script.timed_out ? "script until timed out" : "script quit");
    return false;
  }

  // 18: ports 3 and up.
  int ports = input_port_count(g_host.ports, joypad_seat_count());
  // Indices 2 and up are fed one port at a time; ports 1 and 2 are combined into one input word
  // below.
  for (int port = 2; port < ports; port++) input_feed_port(port, input_player_word(port, false));

  // 19-21: the frame.
  double frame_start = now();
  if (d && d->on_frame_begin) d->on_frame_begin(frame_start);
  bool audio_open = g_loop_audio.is_open && g_loop_audio.is_open();
  // The frame is marked in progress only when pacing is on and an audio device is open.
  if (g_loop_audio.set_frame_in_progress) g_loop_audio.set_frame_in_progress(pacing && audio_open);
  uint16_t p2 = input_player_word(1, clear_stick2);
  // A port counts as having a device when a gamepad is attached, its configured source is
  // non-zero, or the script declares one.
  bool device1 = g_gamepads.slots[0].instance >= 0 || g_config.s.source[0] != 0 || g_loop.script.port1_device;
  bool device2 = g_gamepads.slots[1].instance >= 0 || g_config.s.source[1] != 0 || g_loop.script.port2_device;
  uint32_t input = input_compose_word(p1, p2, script_buttons, device1, device2);
  presented_by_runahead = false;
  // Run-ahead is skipped in turbo. When it produces the frame, it has already run the after-frame
  // hooks, so the plain frame step here and the hooks below are skipped.
  bool runahead_done = !g_loop.turbo && g_loop_runahead.frame && g_loop_runahead.frame(input);
  if (!runahead_done && g_loop_console.frame_step) g_loop_console.frame_step(input);
  if (!audio_open && g_loop_audio.discard) g_loop_audio.discard();
  double periods = g_loop_console.frame_periods ? g_loop_console.frame_periods() : 1.0;
  double guest = now() - frame_start;
  // Booked to frame_counter + 1 because the counter is only incremented after the frame, which
  // puts it on the same index as the frame's later stages.
  profile_add(&g_loop.profile, kStageGuest, guest, g_loop.frame_counter + 1);

  // 22: pokes, counters, the title's statistics.
  script_apply_pokes(&g_loop.script, g_ram);
  if (g_loop_menu.fps_tick) g_loop_menu.fps_tick();
  // From here on, frame_counter is the number of the frame just run; FrameStats, the log lines and
  // the presentation all use the new value.
  g_loop.frame_counter++;
  double hooks_start = now();
  if (d && d->on_frame_stats) {
    FrameStats stats{g_loop.frame_counter, hooks_start - g_loop.start_time, guest,
                     audio_open && g_loop_audio.output_rate ? g_loop_audio.output_rate() : 0};
    // The seconds since start are passed both in the struct and as the second argument.
    d->on_frame_stats(&stats, hooks_start - g_loop.start_time);
  }
  if (g_loop.frame_counter == 1) host_log("first frame simulated");
  if (g_loop.frame_counter % 3600 == 0) host_log("heartbeat: frame=%u", g_loop.frame_counter);

  // 23: turbo shows every 16th frame.
  bool turbo_skip = g_loop.turbo && g_loop.frame_counter % 16 != 0;
  // Turbo presents only frames whose new counter is a multiple of 16, and tells the console to
  // skip drawing the next frame unless that one will be shown. For example, after frame 31
  // skip_draw is false because frame 32 presents, while after frame 32 it is true for frame 33.
  g_snes.skip_draw = g_loop.turbo && (g_loop.frame_counter + 1) % 16 != 0;

  // 24-25: the picture and its observers.
  if (!runahead_done) loop_after_frame_hooks();
  // The capture width follows the picture pitch at 4 bytes per pixel, or is 256 when no pitch is
  // set; the observers below are offered every frame's picture, presented or not.
  int capture_w = int(picture_width_for_capture());
  if (g_loop_states.offer_thumbnail) g_loop_states.offer_thumbnail(g_picture, capture_w, g_video.picture_h);
  if (g_loop_rewind.offer_frame) g_loop_rewind.offer_frame(g_picture, capture_w, g_video.picture_h);
  if (g_loop_rewind.capture) g_loop_rewind.capture();
  profile_add(&g_loop.profile, kStageGameHook, now() - hooks_start, g_loop.frame_counter);
  double trace_start = now();
  loop_state_trace();
  profile_add(&g_loop.profile, kStageStateTrace, now() - trace_start, g_loop.frame_counter);

  // 26: pacing and presentation.
  double t = now();
  // Without pacing, the pacer is reset to the current time and rates on every frame instead of
  // being advanced.
  if (pacing) {
    bool keep = d && d->keep_pace && d->keep_pace();
    pacer_advance_simulation(&g_loop.pacer, t, keep, periods);
  } else {
    pacer_reset(&g_loop.pacer, t, g_host.frame_rate, g_loop.presentation_rate);
  }
  bool limit = g_loop.sw.run_frames && g_loop.frame_counter >= g_loop.sw.run_frames;
  // A frame is presented at most once, and not at all when turbo skips it or run-ahead already
  // presented it.
  if (!turbo_skip && !presented_by_runahead) {
    if (g_loop.decoupled) {
      // When decoupled, a frame is shown only when the pacer says a presentation is due, or on the
      // frame that reaches RUN_FRAMES. A blend other than 1.0 is used only when the presentation
      // rate differs from the title's frame rate.
      if (pacer_presentation_due(&g_loop.pacer, t) || limit) {
        float blend = g_loop.presentation_rate != g_host.frame_rate ? float(pacer_blend_factor(&g_loop.pacer, t)) : 1.0f;
        present_now(blend, periods);
      }
    } else {
      present_now(1.0f, periods);
    }
  }
  // Checked after presenting, so the last frame of a limited run still reaches the screen.
  if (limit) {
    loop_stop("RUN_FRAMES reached");
    return false;
  }
  return true;
}
