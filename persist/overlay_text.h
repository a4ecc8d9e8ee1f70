#pragma once
// The on-screen messages: the notification layer (a toast and the FPS and
// turbo line) and the side layer (the volume bar), drawn as 32-bit images
// with alpha in the top byte for the presentation to put over the picture.
#include <cstdint>

constexpr int kToastTextMax = 63;
constexpr int kOverlayLineMax = 63;
constexpr int kToastImageMaxWidth = 1032;
constexpr int kToastImageMaxHeight = 42;
constexpr int kFpsRing = 64;
constexpr int kVolumeWidth = 60;
constexpr int kVolumeHeight = 160;
constexpr uint32_t kVolumeShowMs = 1500;
constexpr uint32_t kToastDefaultMs = 2000;

// Milliseconds and performance-counter ticks; tests install their own.
struct OverlayClock {
  uint64_t (*ms)();
  uint64_t (*counter)();
  uint64_t (*frequency)();
};
void overlay_set_clock(OverlayClock clock);  // null members: the platform's

void show_toast(const char* text, int duration_ms);  // <= 0 means 2,000 ms
bool toast_image(const uint32_t** pixels, int* width, int* height);
void set_fps_display(bool on);
void toggle_fps_display();
void set_turbo_display(bool on);
void fps_tick();
const char* overlay_line_text();
const char* toast_text();  // the toast's text while it is visible, else ""  // the FPS and turbo line as it stands

void set_volume_overlay(int volume);
bool volume_overlay_image(const uint32_t** pixels, int* width, int* height);
