#include "platform/clock.h"

#include <SDL3/SDL_timer.h>

// The parts every system shares: SDL's high-resolution counter and ticks.
double platform_seconds() {
  static const double frequency = double(SDL_GetPerformanceFrequency());
  return double(SDL_GetPerformanceCounter()) / frequency;
}

uint64_t platform_ticks_ms() { return SDL_GetTicks(); }
