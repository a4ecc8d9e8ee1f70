#pragma once
// Bringing the game window in front of whatever launched it, including the
// console window the process was started from.
struct SDL_Window;

void platform_bring_window_to_front(SDL_Window* window);
