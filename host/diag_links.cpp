/*
 * Wires the diagnostics into the host's hook tables. When a frame-dump folder was given it starts
 * the frame dump and installs both video dump hooks; in every case it sets the input script's dump
 * hook and installs the write log.
 */
#include "host/diag_links.h"

#include "diag/framedump.h"
#include "diag/state_dump.h"
#include "diag/wlog.h"
#include "host/config/cmdline.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"
#include "platform/switches.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"

namespace {

// Fits framedump_video to the one-argument hook by supplying the console's PPU.
void framedump_video_of_console(uint32_t frame) { framedump_video(frame, &g_ppu); }

}  // namespace

int host_script_state_dump(const char* name) {
  const char* folder = process_switches().dump_dir;
  // Without a dump folder switch an empty folder string is passed.
  return state_dump(folder ? folder : "", name, reinterpret_cast<const uint8_t*>(g_picture), int(g_video.ppu_pitch),
                    g_video.margin, g_video.picture_h, g_frame.frame_counter);
}

void host_link_diagnostics(const LaunchOptions& options) {
  if (options.framedump_dir.given) {
    framedump_start(options.framedump_dir.text);
    g_video_hooks.framedump_picture = framedump_picture;
    g_video_hooks.framedump_video = framedump_video_of_console;
  }
  g_loop_states.script_dump = host_script_state_dump;
  wlog_install();
}
