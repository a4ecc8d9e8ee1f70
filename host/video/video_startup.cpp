/*
 * Start-up and exit steps of the video side, each a thin wrapper over the renderer, window,
 * presenter and blending code. The presenter must be chosen first: the window gets OpenGL support
 * only when the OpenGL presenter was chosen, and the presenter's init needs that window. At exit
 * the presenter is destroyed before the window it drew into.
 */
#include <SDL3/SDL_video.h>

#include <cstring>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/loop/loop_startup.h"
#include "host/video/video.h"
#include "host/video/video_renderers.h"
#include "host/video/video_window.h"

void video_startup_choose_presenter() {
  renderer_apply_choice(renderer_resolve_choice());
  // Read after renderer_apply_choice, which may have changed output_method.
  g_video.opengl = g_config.s.output_method == kOutputOpenGL;
  g_video.software = g_config.s.output_method == kOutputSdlSoftware;
  g_video.swap_mode = video_swap_mode();
  g_video.presenter = g_video.opengl ? presenter_opengl() : presenter_sdl(g_video.software);
  g_video.picture_w = g_host.picture_width;
  g_video.picture_h = g_host.picture_height;
}

void video_startup_frame_blending() { video_setup_frame_blending(); }

bool video_startup_window() {
  g_video.window_scale = g_startup.window_scale;
  return video_create_window(g_host.window_title, g_startup.window_width, g_startup.window_height, g_video.opengl,
                             g_startup.start_fullscreen);
}

bool video_startup_presenter() {
  // A missing presenter and a failed init give the same failure, logged with the output method.
  if (!g_video.presenter || !g_video.presenter->init(g_video.window)) {
    host_log("renderer init FAILED (output_method=%d)", g_config.s.output_method);
    return false;
  }
  host_log("renderer initialized: %s", g_video.presenter->name);
  const char* driver = SDL_GetCurrentVideoDriver();
  // Known only once a presenter is up; the dummy driver marks the window as unseen.
  g_video.headless = driver && std::strcmp(driver, "dummy") == 0;
  if (g_video.headless) host_log("headless video driver: pictures are composed but not presented");
  return true;
}

void video_startup_geometry() { video_update_geometry(); }

void video_exit_free_blender() { video_free_frame_blender(); }

void video_exit_teardown() {
  if (g_video.presenter) g_video.presenter->destroy();
  g_video.presenter = nullptr;
  video_destroy_window();
}
