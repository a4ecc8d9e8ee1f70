// Fills the main loop's tables with the console and the services that exist
// in this build. Services still to come keep null members, which the loop
// skips.
#include "host/service_links.h"

#include "host/audio/audio_output.h"
#include "host/loop/loop_hooks.h"
#include "runtime/frame_driver.h"

namespace {

uint32_t console_frame_counter() { return g_frame.frame_counter; }
void set_frame_periods_on(bool on) { g_frame.frame_periods_on = on ? 1 : 0; }
void audio_pause(bool paused) { audio_set_paused(paused); }

}  // namespace

void host_link_services() {
  g_loop_console.frame_step = frame_step;
  g_loop_console.frame_periods = frame_periods;
  g_loop_console.frame_counter = console_frame_counter;
  g_loop_console.console_reset = console_reset;
  g_loop_console.set_frame_periods_on = set_frame_periods_on;

  g_loop_audio.is_open = audio_is_open;
  g_loop_audio.pause = audio_pause;
  g_loop_audio.resync = audio_resync;
  g_loop_audio.set_frame_in_progress = audio_set_frame_in_progress;
  g_loop_audio.volume_step = audio_volume_step;
  g_loop_audio.output_rate = audio_device_rate;
  g_loop_audio.discard = audio_discard_output;
}
