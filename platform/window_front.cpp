#include "platform/window_front.h"

#include <SDL3/SDL_video.h>

// X11 and Wayland have no foreground-lock to get around: raising through the
// window manager is all that can be asked for.
void platform_bring_window_to_front(SDL_Window* window) {
  if (!window) return;
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
}
