#pragma once
// Where the picture goes: its size for the title's presentation mode, the
// rectangle it fills in the drawable, and the window sizes around it.
#include "host/title.h"

constexpr int kPictureMaxWidth = 1024;
constexpr int kPictureMaxWideWidth = 800;
constexpr int kPictureMaxHeight = 240;
// With HiResOutput the picture has two half-columns per column and two rows
// per line.
constexpr int kPictureMaxOutputHeight = 2 * kPictureMaxHeight;

// The picture size for a drawable: the descriptor's size, then the title's
// presentation_size, then the limits (256 x 224 for anything outside them).
void present_picture_size(const TitleDescriptor* d, int drawable_w, int drawable_h, int* width, int* height);
// The picture size with HiResOutput: twice each way when that still fits
// the widest picture; false (and the size unchanged) otherwise.
bool present_hires_size(int* width, int* height);
// Columns on each side beyond the 256 of the console's picture.
int present_widescreen_margin(const TitleDescriptor* d, int width);

// Letterboxing of a w x h picture in a W x H drawable at a display aspect
// (0..3: pixel aspect 7/6, 1, 1, 7/8); the whole drawable when ignoring it.
PictureRect present_letterbox(int w, int h, int W, int H, int display_aspect, bool ignore_aspect);
// Letterboxing, then the title's viewport hook.
PictureRect present_viewport(const TitleDescriptor* d, int w, int h, int W, int H, int display_aspect,
                             bool ignore_aspect);

// Window size at scale 1 for a picture width.
void window_base_size(const TitleDescriptor* d, int picture_width, int* width, int* height);

struct WindowBorders {
  int top, left, bottom, right;
};
struct DisplayBounds {
  bool known;
  int x, y, w, h;  // usable area
};
// The largest window scale that fits the display (10 when unknown).
int window_largest_scale(int base_w, int base_h, const DisplayBounds& usable, const WindowBorders& b);
// The scale one step up or down, within 1..largest.
int window_step_scale(int scale, int step, int largest);
// Top-left corner of a window centred on the pointer and kept inside the
// usable bounds.
void window_place_near_pointer(const DisplayBounds& usable, const WindowBorders& b, int width, int height,
                               int pointer_x, int pointer_y, int* x, int* y);

// Resize/drag areas of the borderless-friendly hit test.
enum class HitArea { normal, draggable, top_left, top, top_right, right, bottom_right, bottom, bottom_left, left };
constexpr int kHitTestEdge = 20;
HitArea window_hit_area(int x, int y, int width, int height, bool ctrl_held, bool fullscreen);
