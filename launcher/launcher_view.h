#pragma once
// What the page drawing needs besides the page state, and what it asks the
// window loop to do after the frame.
#include <cstdint>

#include "launcher/launcher_page.h"

struct ImFont;

constexpr int kLauncherItemsMax = 192;
constexpr int kLauncherItemLabelMax = 159;

// Where each clickable item of the last frame sat, in window coordinates, by
// its label; tests and the page's own cursor use it.
struct LauncherItem {
  const char* label;  // points into the view's label store
  float x, y, w, h;
};

struct LauncherModsPage;

struct LauncherView {
  const char* caption;
  const LauncherConfig* config;
  ImFont* font_title;    // largest
  ImFont* font_heading;
  ImFont* font_button;
  ImFont* font_body;
  float scale;  // UI scale from the display height
  uint32_t artwork_texture;  // 0: none
  int artwork_w, artwork_h;
  char pad_name[128];  // a connected game controller, or empty
  bool want_pick;      // "Examinar..." pressed
  bool want_play;      // the main button pressed
  LauncherItem items[kLauncherItemsMax];
  char item_labels[kLauncherItemsMax][kLauncherItemLabelMax + 1];
  int item_count;
  LauncherModsPage* mods;  // the Mods tab, present when the host gave a provider
  bool show_mods_tab;      // select the Mods tab on the next frame
};

// Records the last ImGui item under its label (copied).
void launcher_remember(LauncherView* view, const char* label);

void launcher_draw_page(LauncherPage* page, LauncherView* view);
const LauncherItem* launcher_find_item(const LauncherView& view, const char* label);

// Test seam: runs after every drawn frame of the page loop, with the window
// and the frame's items; it may push events that the next frame handles.
using LauncherFrameHook = void (*)(SDL_Window* window, const LauncherView& view, const LauncherPage& page,
                                   int frame);
void launcher_set_frame_hook(LauncherFrameHook hook);
// Test seam: replaces the system file dialog.
void launcher_set_picker(LauncherPicker pick, void* context);
