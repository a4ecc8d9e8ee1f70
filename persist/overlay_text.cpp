// Toasts, the FPS and turbo line, and the volume bar.
#include "persist/overlay_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "persist/pixel_font.h"
#include "platform/clock.h"

namespace {

// Colours are ARGB with alpha in the top byte; the toast background is fully opaque.
constexpr uint32_t kToastFill = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// All overlay state sits in one zero-initialised global: the texts, expiry times in clock
// milliseconds, the FPS ring and the two prerendered images.
struct Notifications {
  char toast[kToastTextMax + 1];
  bool toast_visible;
  uint64_t toast_expiry;
  char line[kOverlayLineMax + 1];
  bool fps_on;
  bool turbo;
  double fps_ring[kFpsRing];
  double fps_sum;  // sum of ring values / 64
  int fps_samples;
  int fps_next;
  uint64_t last_counter;
  bool have_counter;
  uint32_t image[kToastImageMaxWidth * kToastImageMaxHeight];
  int image_w, image_h;
  // Set whenever the toast or the line changes; toast_image redraws the image only while it is
  // set.
  bool dirty;
  int volume;
  bool volume_known;
  uint64_t volume_expiry;
  uint32_t volume_image[kVolumeWidth * kVolumeHeight];
};
Notifications g_n;

uint64_t platform_ms() { return platform_ticks_ms(); }
// Converts platform seconds to nanoseconds, so the frequency is a constant 1e9 ticks per second.
uint64_t platform_counter() { return uint64_t(platform_seconds() * 1e9); }
uint64_t platform_frequency() { return 1000000000ull; }
OverlayClock g_clock = {platform_ms, platform_counter, platform_frequency};

// Marks the image dirty only when the composed text differs from the current line, so the
// per-frame call costs no redraw while the number stays the same.
void rebuild_line() {
  char text[kOverlayLineMax + 1] = {};
  if (g_n.fps_on) {
    double average = 0;
    // Once the ring is full the running mean in fps_sum is used directly; before that only the
    // filled slots are averaged, so samples 59 and 61 show 60.
    if (g_n.fps_samples >= kFpsRing) {
      average = g_n.fps_sum;
    } else if (g_n.fps_samples > 0) {
      for (int i = 0; i < g_n.fps_samples; i++) average += g_n.fps_ring[i];
      average /= g_n.fps_samples;
    }
    snprintf(text, sizeof text, g_n.turbo ? "%d FPS  TURBO" : "%d FPS", int(std::lround(average)));
  } else if (g_n.turbo) {
    snprintf(text, sizeof text, "TURBO");
  }
  if (strcmp(text, g_n.line) != 0) {
    // Copies the whole buffer including its zeroed tail; both buffers have the same size.
    memcpy(g_n.line, text, sizeof text);
    g_n.dirty = true;
  }
}

void draw_notifications() {
  bool toast = g_n.toast_visible;
  bool line = g_n.line[0] != 0;
  // Width follows the longer text at 16 pixels per character plus a 4-pixel margin each side: a
  // 10-character line gives 8 + 160 = 168.
  size_t longest = strlen(g_n.line);
  if (toast && strlen(g_n.toast) > longest) longest = strlen(g_n.toast);
  if (longest > 64) longest = 64;
  g_n.image_w = int(8 + 16 * longest);
  if (g_n.image_w > kToastImageMaxWidth) g_n.image_w = kToastImageMaxWidth;
  // Height is 8 pixels of margin plus 16 per row, plus a 2-pixel gap when both rows show, which
  // gives 42, kToastImageMaxHeight.
  g_n.image_h = 8 + (toast ? 16 : 0) + (line ? 16 : 0) + (toast && line ? 2 : 0);
  PixelCanvas c{g_n.image, g_n.image_w, g_n.image_h};
  canvas_fill(c, 0, 0, c.width, c.height, kToastFill);
  if (line) canvas_text(c, 4, 4, g_n.line, 2, kWhite, false);
  // Below the line the toast starts at 4 + 16 + 2 = 22.
  if (toast) canvas_text(c, 4, line ? 22 : 4, g_n.toast, 2, kWhite, false);
  g_n.dirty = false;
}

void draw_volume() {
  PixelCanvas c{g_n.volume_image, kVolumeWidth, kVolumeHeight};
  canvas_fill(c, 0, 0, kVolumeWidth, kVolumeHeight, 0xC0202020);
  canvas_fill(c, 22, 4, 16, 128, 0xFF505050);
  // The 128-pixel track fills in steps of 2 from its bottom at y = 132: volume 50 gives lround(32)
  // = 32 steps, 64 pixels.
  int filled = 2 * int(std::lround(g_n.volume * 64 / 100.0));
  uint32_t colour = g_n.volume == 0 ? 0xFF808080 : kWhite;
  canvas_fill(c, 22, 132 - filled, 16, filled, colour);
  // Tick marks at the quarters of the track on both sides.
  for (int row : {36, 68, 100}) {
    canvas_fill(c, 20, row, 2, 2, 0xFFC0C0C0);
    canvas_fill(c, 38, row, 2, 2, 0xFFC0C0C0);
  }
  char text[8];
  snprintf(text, sizeof text, "%d%%", g_n.volume);
  int width = int(strlen(text)) * 16;
  // Centres the percentage text: "50%" is 48 pixels wide and starts at x = 6.
  canvas_text(c, (kVolumeWidth - width) / 2, 138, text, 2, kWhite, false);
}

}  // namespace

void overlay_set_clock(OverlayClock clock) {
  // Each null member falls back on its own, so a test can replace only the millisecond clock.
  g_clock.ms = clock.ms ? clock.ms : platform_ms;
  g_clock.counter = clock.counter ? clock.counter : platform_counter;
  g_clock.frequency = clock.frequency ? clock.frequency : platform_frequency;
}

void show_toast(const char* text, int duration_ms) {
  snprintf(g_n.toast, sizeof g_n.toast, "%s", text ? text : "");
  // Expiry is absolute in clock milliseconds; a new toast replaces the text and restarts the
  // timer.
  g_n.toast_expiry = g_clock.ms() + uint64_t(duration_ms > 0 ? duration_ms : int(kToastDefaultMs));
  g_n.toast_visible = true;
  g_n.dirty = true;
}

bool toast_image(const uint32_t** pixels, int* width, int* height) {
  // Expiry is checked only when queried; the first call after it redraws the image without the
  // toast.
  if (g_n.toast_visible && g_clock.ms() >= g_n.toast_expiry) {
    g_n.toast_visible = false;
    g_n.dirty = true;
  }
  // With neither a toast nor a line it returns false and leaves the out-parameters untouched.
  if (!g_n.toast_visible && !g_n.line[0]) return false;
  if (g_n.dirty) draw_notifications();
  *pixels = g_n.image;
  *width = g_n.image_w;
  *height = g_n.image_h;
  return true;
}

void set_fps_display(bool on) {
  // Switching on from off clears the ring so samples from an earlier session do not skew the
  // average; switching on while already on keeps them.
  if (on && !g_n.fps_on) {
    memset(g_n.fps_ring, 0, sizeof g_n.fps_ring);
    g_n.fps_sum = 0;
    g_n.fps_samples = 0;
    g_n.fps_next = 0;
  }
  g_n.fps_on = on;
  rebuild_line();
}

void toggle_fps_display() { set_fps_display(!g_n.fps_on); }

void set_turbo_display(bool on) {
  g_n.turbo = on;
  rebuild_line();
}

void fps_tick() {
  uint64_t now = g_clock.counter();
  // The first tick only records the counter, and a counter that has not moved forward adds no
  // sample, which avoids a division by zero.
  if (g_n.have_counter && now > g_n.last_counter) {
    double rate = double(g_clock.frequency()) / double(now - g_n.last_counter);
    double replaced = g_n.fps_ring[g_n.fps_next];
    g_n.fps_ring[g_n.fps_next] = rate;
    g_n.fps_next = (g_n.fps_next + 1) % kFpsRing;
    // Keeps fps_sum as the running mean: at 60 FPS over empty slots, each sample adds 60/64, so
    // the sum reaches 60 after 64 samples.
    g_n.fps_sum += (rate - replaced) / kFpsRing;
    if (g_n.fps_samples < kFpsRing) g_n.fps_samples++;
  }
  g_n.last_counter = now;
  g_n.have_counter = true;
  // A turbo-only line does not depend on the rate, so the line is rebuilt only while FPS is shown.
  if (g_n.fps_on) rebuild_line();
}

const char* overlay_line_text() { return g_n.line; }
const char* toast_text() {
  // Expires the toast as toast_image does, without touching the image's dirty flag.
  if (g_n.toast_visible && g_clock.ms() >= g_n.toast_expiry) g_n.toast_visible = false;
  return g_n.toast_visible ? g_n.toast : "";
}

void set_volume_overlay(int volume) {
  volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
  // Every call restarts the 1,500 ms display, but the bar is redrawn only on the first call or
  // when the clamped value changes.
  g_n.volume_expiry = g_clock.ms() + kVolumeShowMs;
  if (!g_n.volume_known || volume != g_n.volume) {
    g_n.volume = volume;
    g_n.volume_known = true;
    draw_volume();
  }
}

bool volume_overlay_image(const uint32_t** pixels, int* width, int* height) {
  // False before any volume has been set and once the display time has passed.
  if (!g_n.volume_known || g_clock.ms() >= g_n.volume_expiry) return false;
  *pixels = g_n.volume_image;
  *width = kVolumeWidth;
  *height = kVolumeHeight;
  return true;
}
