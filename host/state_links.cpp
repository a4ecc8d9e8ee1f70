// Save states as the host uses them: slot hotkeys with their log lines and
// toasts, the menu's hooks, the thumbnail source, Autosave and the resume
// file.
#include "host/state_links.h"

#include <cstring>

#include "host/audio/audio_output.h"
#include "host/config/config.h"
#include "host/host_log.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "persist/overlay_text.h"
#include "persist/save_state.h"
#include "persist/state_menu.h"
#include "persist/state_slots.h"
#include "persist/state_writer.h"
#include "platform/files.h"
#include "runtime/runtime_hooks.h"

namespace {

// How long every state toast stays, in milliseconds.
constexpr int kToastMs = 2000;

// Logs the slot file path before the action and the result after, then toasts a slot number
// counted from 1, so slot 0 shows as "Slot 1". A failed load is told as "empty" when slot_occupied
// says nothing is there, else as "load failed".
bool slot_with_log(int action, int slot) {
  // Zero-filled so the log line still prints a terminated string whatever slot_state_path writes.
  char path[kSlotPathMax + 1] = {};
  slot_state_path(slot, path, sizeof path);
  host_log("savestate %s: %s", action == kSlotSave ? "save" : "load", path);
  bool ok = slot_action(action, slot);
  host_log("savestate %s %s", action == kSlotSave ? "save" : "load", ok ? "done" : "failed");
  // The longest message, "Slot %d save failed" with any int, stays well under 64 characters.
  char text[64];
  if (action == kSlotSave)
    snprintf(text, sizeof text, ok ? "Slot %d saved" : "Slot %d save failed", slot + 1);
  else if (ok)
    snprintf(text, sizeof text, "Slot %d loaded", slot + 1);
  else
    snprintf(text, sizeof text, slot_occupied(slot) ? "Slot %d load failed" : "Slot %d empty", slot + 1);
  show_toast(text, kToastMs);
  return ok;
}

bool save_slot(int slot) { return slot_with_log(kSlotSave, slot); }

// Slot files reach the disk after the toast said "saved"; a write that
// failed there is told as soon as the next frame is shown.
void offer_frame_and_report_writes(const uint32_t* pixels, int width, int height) {
  // The frame is offered first; the loop then drains every queued disk failure, giving each its
  // own log line and toast.
  offer_latest_frame(pixels, width, height);
  char path[kSlotPathMax + 1];
  while (state_writer_take_failure(path, sizeof path)) {
    host_log("savestate save failed on the disk: %s", path);
    show_toast("State save failed", kToastMs);
  }
}
bool load_slot(int slot) { return slot_with_log(kSlotLoad, slot); }
uint32_t generation() { return state_load_count(); }

// Copies the last kept picture at 4 bytes per pixel; returns false, leaving out and the sizes
// untouched, when nothing has been presented yet, the picture is empty or it exceeds capacity
// pixels.
bool capture_screen(uint32_t* out, size_t capacity, int* width, int* height) {
  if (!g_video.have_last) return false;
  size_t n = size_t(g_video.last_w) * size_t(g_video.last_h);
  if (n == 0 || n > capacity) return false;
  memcpy(out, g_last_picture, n * 4);
  *width = g_video.last_w;
  *height = g_video.last_h;
  return true;
}

// The volume step that was linked before the bar wrapper replaced it; null when there was none.
void (*g_volume_step)(int step) = nullptr;
// The original step runs first, so the bar shows the volume after the change.
void volume_step_with_bar(int step) {
  if (g_volume_step) g_volume_step(step);
  set_volume_overlay(g_config.s.volume);
}

void menu_key(int key, bool repeat) {
  // SDL key codes of printable keys are their characters; Escape is 27 and
  // Backspace 8 there too.
  state_menu_key(key, repeat);
}

}  // namespace

// The volume wrapper captures whatever step is linked now; if host_link_services ran after this,
// it would overwrite the wrapper and the bar would no longer appear.
void host_link_states() {
  g_loop_states.save_slot = save_slot;
  g_loop_states.load_slot = load_slot;
  g_loop_states.save_to_path = save_state_to_file;
  g_loop_states.generation = generation;
  g_loop_states.offer_thumbnail = offer_frame_and_report_writes;
  g_frame_hooks.raise_state_load_counter = state_raise_load_count;
  set_frame_capture(capture_screen);

  g_loop_menu.offer_pad = state_menu_offer_pad;
  g_loop_menu.open_by_key = open_state_menu_by_key;
  g_loop_menu.is_open = state_menu_open;
  g_loop_menu.key = menu_key;
  g_loop_menu.pad = state_menu_pad;
  g_loop_menu.close = close_state_menu;
  g_loop_menu.image = state_menu_image;
  g_loop_menu.mask_after_menu = mask_buttons_after_menu;
  g_loop_menu.set_fps_display = set_fps_display;
  g_loop_menu.toggle_fps_display = toggle_fps_display;
  g_loop_menu.set_turbo_display = set_turbo_display;
  g_loop_menu.fps_tick = fps_tick;

  // Skipped when the wrapper is already installed, so a second call cannot make g_volume_step
  // point at the wrapper and call itself without end.
  if (g_loop_audio.volume_step != volume_step_with_bar) {
    g_volume_step = g_loop_audio.volume_step;
    g_loop_audio.volume_step = volume_step_with_bar;
  }
  g_video_hooks.notification_image = toast_image;
  g_video_hooks.side_image = volume_overlay_image;
}

// The resume file is loaded before Autosave's slot, so when both load, slot 0 is the state that
// stays in place.
void host_startup_states(bool autosave, const char* resume_path) {
  if (resume_path && *resume_path) {
    bool ok = load_state_from_file(resume_path);
    host_log("resume state %s: %s", resume_path, ok ? "loaded" : "not loaded");
    if (ok) platform_remove_file(resume_path);  // a restart resumes once; a failed one keeps the file
  }
  if (autosave) {
    // Autosave uses slot 0, the slot the toasts call "Slot 1", so it shares that file with the
    // slot hotkeys.
    bool ok = slot_with_log(kSlotLoad, 0);
    host_log("autosave: slot 0 %s", ok ? "loaded" : "not loaded");
  }
}

void host_exit_states(bool autosave) {
  if (!autosave) return;
  // Goes through the same logging and toast as the hotkey, so a failed autosave also shows "Slot 1
  // save failed".
  bool ok = slot_with_log(kSlotSave, 0);
  host_log("autosave: slot 0 %s", ok ? "saved" : "not saved");
}
