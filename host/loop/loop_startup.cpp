/*
 * Entry steps around the main loop: loading the --script file, preparing the loop, then running it
 * and closing the capture after the loop's closing reports.
 */
#include "host/loop/loop_startup.h"

#include <SDL3/SDL.h>

#include "host/host_log.h"
#include "host/video/present_capture.h"

void loop_startup_script(const LaunchOptions& options) {
  if (options.script_path.given) script_load(&g_loop.script, options.script_path.text);
}

void loop_startup_prepare() { loop_prepare(); }

const LoopResult* loop_startup_run() {
  host_log("entering main loop");
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_EVENT_QUIT);
  const LoopResult* r = loop_run();
  capture_close(&g_capture);
  return r;
}
