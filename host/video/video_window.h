#pragma once
// The game window: creation, size steps, fullscreen, border, hit test.
#include <cstdint>

// Creates the window (resizable; OpenGL when that presenter is chosen;
// fullscreen when the settings start that way), installs the hit test,
// shows and raises it. False after the failure messages.
bool video_create_window(const char* title, int width, int height, bool opengl, bool fullscreen);
void video_destroy_window();
// Window scale one step up (+1) or down (-1); ignored while fullscreen,
// maximised or minimised.
void video_scale_step(int step);
// Resizes to the base size times scale and places the window.
void video_apply_scale(int scale);
// Desktop fullscreen on or off, with the cursor hidden in fullscreen.
void video_set_fullscreen(bool on);
void video_toggle_fullscreen();
// Shift + double click: the window border on or off (windowed only).
void video_toggle_border();
// Refresh rate of the window's display; 60 when unknown.
double video_display_refresh_rate();
// Re-shows the window after the launcher had the screen.
void video_show_and_raise();
