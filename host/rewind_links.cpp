// Rewind and run-ahead as the host uses them.
#include "host/rewind_links.h"

#include "host/config/config.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "persist/rewind.h"
#include "persist/runahead.h"

namespace {

// Adapts rewind_info to the loop's hook, which wants only the snapshot count.
int snapshot_count() { return rewind_info().count; }

bool overlay_image(const uint32_t** pixels, int* width, int* height) {
  // Static so the pointer returned through pixels stays valid after return; it is overwritten on
  // every call, and pixels is set only on success.
  static uint32_t strip[kRewindOverlayWidth * kRewindOverlayHeight];
  if (!rewind_overlay(strip, width, height)) return false;
  *pixels = strip;
  return true;
}

// Drops the user pointer, which is registered as nullptr below.
void runahead_output(int present, void*) { loop_runahead_output(present); }

void shutdown_rewind() { reset_rewind(); }

}  // namespace

void host_link_rewind() {
  // Rewind gets the configured settings before the loop's hooks can call into it.
  configure_rewind(g_config.s.rewind_enabled, g_config.s.rewind_depth, g_config.s.rewind_interval);
  g_loop_rewind.configure = configure_rewind;
  g_loop_rewind.setup = setup_rewind;
  g_loop_rewind.reset = reset_rewind;
  g_loop_rewind.snapshot_count = snapshot_count;
  g_loop_rewind.offer_frame = rewind_offer_frame;
  g_loop_rewind.capture = rewind_capture;
  g_loop_rewind.open_browser = open_rewind_browser;
  g_loop_rewind.step = rewind_step;
  g_loop_rewind.commit = rewind_commit;
  g_loop_rewind.cancel = rewind_cancel;
  g_loop_rewind.browsing = rewind_browsing;
  g_loop_rewind.overlay = overlay_image;
  g_loop_rewind.shutdown = shutdown_rewind;

  set_runahead_frames(g_config.s.run_ahead);
  // Applied after the configured frame count, so environment settings override it.
  apply_runahead_environment();
  set_runahead_output(runahead_output, nullptr);
  g_loop_runahead.set_frames = set_runahead_frames;
  g_loop_runahead.frame = runahead_frame;
  g_loop_runahead.shutdown = free_runahead_buffer;
}

void host_exit_rewind() {
  reset_rewind();
  free_runahead_buffer();
}
