/*
 * Creates and manages the one SDL window kept in g_video: creation, scaling, fullscreen and border
 * toggles, and the display's refresh rate. A hit-test callback installed at creation lets SDL ask,
 * for each pointer position, whether that spot drags or resizes the window, as decided by
 * window_hit_area. Scaling sizes the window from the title's base size and places it near the
 * pointer inside the display's usable area.
 */
#include "host/video/video_window.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/video/present_geometry.h"
#include "host/video/video.h"
#include "platform/window_front.h"

namespace {

// Held Ctrl and the fullscreen state are passed on so window_hit_area can decide per position.
SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void*) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  bool fullscreen = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
  bool ctrl = SDL_GetModState() & SDL_KMOD_CTRL;
  switch (window_hit_area(p->x, p->y, w, h, ctrl, fullscreen)) {
    case HitArea::draggable: return SDL_HITTEST_DRAGGABLE;
    case HitArea::top_left: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitArea::top: return SDL_HITTEST_RESIZE_TOP;
    case HitArea::top_right: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitArea::right: return SDL_HITTEST_RESIZE_RIGHT;
    case HitArea::bottom_right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitArea::bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitArea::bottom_left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitArea::left: return SDL_HITTEST_RESIZE_LEFT;
    default: return SDL_HITTEST_NORMAL;
  }
}

// Pumping first queues events from showing and raising, so a pending quit event among them is
// dropped.
void discard_quit_events() {
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_EVENT_QUIT);
}

}  // namespace

bool video_create_window(const char* title, int width, int height, bool opengl, bool fullscreen) {
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  if (opengl) flags |= SDL_WINDOW_OPENGL;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  // GL attributes must be set before the window and its context are created; a 3.3 core profile is
  // asked for.
  if (opengl) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  }
  g_video.window = SDL_CreateWindow(title, width, height, flags);
  if (!g_video.window) {
    host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowHitTest(g_video.window, hit_test, nullptr);
  host_log("window created: %dx%d flags=0x%x", width, height, unsigned(flags));
  g_video.fullscreen = fullscreen;
  g_video.bordered = true;
  // The requested size is used until a real drawable size is read.
  g_video.drawable_w = width;
  g_video.drawable_h = height;
  if (fullscreen) SDL_HideCursor();
  video_show_and_raise();
  platform_bring_window_to_front(g_video.window);
  return true;
}

void video_show_and_raise() {
  if (!g_video.window) return;
  SDL_ShowWindow(g_video.window);
  SDL_RaiseWindow(g_video.window);
  discard_quit_events();
}

void video_destroy_window() {
  if (g_video.window) SDL_DestroyWindow(g_video.window);
  g_video.window = nullptr;
}

void video_apply_scale(int scale) {
  SDL_Window* win = g_video.window;
  if (!win) return;
  int base_w, base_h;
  window_base_size(g_host.descriptor, g_host.picture_width, &base_w, &base_h);
  g_video.window_scale = scale;
  // E.g. a base of 512 x 448 at scale 2 gives 1024 x 896.
  int w = base_w * scale, h = base_h * scale;
  SDL_SetWindowSize(win, w, h);
  SDL_DisplayID display = SDL_GetDisplayForWindow(win);
  SDL_Rect usable;
  // Without usable display bounds the window is centred instead.
  if (display && SDL_GetDisplayUsableBounds(display, &usable)) {
    // Defaults of a 31-pixel top and 1-pixel edges stand when SDL reports no border sizes.
    WindowBorders b{31, 1, 1, 1};
    SDL_GetWindowBordersSize(win, &b.top, &b.left, &b.bottom, &b.right);
    float mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    int x, y;
    window_place_near_pointer(DisplayBounds{true, usable.x, usable.y, usable.w, usable.h}, b, w, h, int(mx), int(my),
                              &x, &y);
    SDL_SetWindowPosition(win, x, y);
  } else {
    SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

void video_scale_step(int step) {
  SDL_Window* win = g_video.window;
  if (!win) return;
  SDL_WindowFlags flags = SDL_GetWindowFlags(win);
  // Steps are ignored while fullscreen, maximised or minimised.
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
  int base_w, base_h;
  window_base_size(g_host.descriptor, g_host.picture_width, &base_w, &base_h);
  DisplayBounds usable{};
  SDL_Rect r;
  SDL_DisplayID display = SDL_GetDisplayForWindow(win);
  // usable stays zeroed, with its first member false, when the display is unknown.
  if (display && SDL_GetDisplayUsableBounds(display, &r)) usable = DisplayBounds{true, r.x, r.y, r.w, r.h};
  WindowBorders b{31, 1, 1, 1};
  // On failure the defaults are put back.
  if (!SDL_GetWindowBordersSize(win, &b.top, &b.left, &b.bottom, &b.right)) b = WindowBorders{31, 1, 1, 1};
  int largest = window_largest_scale(base_w, base_h, usable, b);
  video_apply_scale(window_step_scale(g_video.window_scale, step, largest));
}

void video_set_fullscreen(bool on) {
  if (!g_video.window) return;
  SDL_SetWindowFullscreen(g_video.window, on);
  g_video.fullscreen = on;
  if (on)
    SDL_HideCursor();
  else
    SDL_ShowCursor();
}

// Unlike video_set_fullscreen, the toggle also stores the state in the configuration and marks it
// changed.
void video_toggle_fullscreen() {
  video_set_fullscreen(!g_video.fullscreen);
  g_config.s.fullscreen = g_video.fullscreen ? 1 : 0;
  config_mark_changed();
}

void video_toggle_border() {
  // Ignored without a window and in fullscreen.
  if (!g_video.window || g_video.fullscreen) return;
  g_video.bordered = !g_video.bordered;
  SDL_SetWindowBordered(g_video.window, g_video.bordered);
}

double video_display_refresh_rate() {
  if (!g_video.window) return 60.0;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_video.window));
  // Falls back to 60 Hz with no window, no mode or a non-positive refresh rate.
  return mode && mode->refresh_rate > 0 ? double(mode->refresh_rate) : 60.0;
}
