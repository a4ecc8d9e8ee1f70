/*
 * Works out where the picture goes and how the window around it is sized. The picture size starts
 * from the descriptor's size and then the title's presentation_size hook. The result is checked
 * against the limits, and HiResOutput may double it. The picture rectangle is first letterboxed
 * for the display aspect, and small gaps are snapped shut. The title's viewport hook then gets the
 * last word on it. Window sizing takes a base size and finds the largest scale that fits. Later
 * steps clamp the scale and place the window near the pointer. All functions are stateless and
 * write only through their out-parameters.
 */
#include "host/video/present_geometry.h"

#include <cmath>

void present_picture_size(const TitleDescriptor* d, int drawable_w, int drawable_h, int* width, int* height) {
  // With no descriptor, or a size below 1, the console's 256 x 224 is used.
  int w = d && d->width >= 1 ? d->width : 256;
  int h = d && d->height >= 1 ? d->height : 224;
  if (d && d->presentation_size) d->presentation_size(drawable_w, drawable_h, &w, &h);
  int max_w = d && d->widescreen ? kPictureMaxWideWidth : kPictureMaxWidth;
  // The hook's result is checked only after it runs. A widescreen title is capped at
  // kPictureMaxWideWidth, not kPictureMaxWidth.
  if (w < 1 || w > max_w) w = 256;
  if (h < 1 || h > kPictureMaxHeight) h = 224;
  *width = w;
  *height = h;
}

bool present_hires_size(int* width, int* height) {
  // Example: 400 x 224 becomes 800 x 448 (800 <= 1024, 448 <= 480). At 600 wide the doubled 1200
  // exceeds 1024, so the call returns false and leaves the size untouched.
  if (*width * 2 > kPictureMaxWidth || *height * 2 > kPictureMaxOutputHeight) return false;
  *width *= 2;
  *height *= 2;
  return true;
}

int present_widescreen_margin(const TitleDescriptor* d, int width) {
  if (!d || !d->widescreen) return 0;
  // Example: width 400 gives (400 - 256) / 2 = 72 columns on each side. Widths of 256 or less give
  // 0.
  int m = (width - 256) / 2;
  return m > 0 ? m : 0;
}

// floor(v + 0.5) rounds halves upward, also for negative values.
static int round_half_up(double v) { return int(std::floor(v + 0.5)); }

PictureRect present_letterbox(int w, int h, int W, int H, int display_aspect, bool ignore_aspect) {
  if (ignore_aspect || w < 1 || h < 1) return PictureRect{0, 0, W, H};
  static const int kNum[4] = {7, 1, 1, 7};
  static const int kDen[4] = {6, 1, 1, 8};
  int a = display_aspect >= 0 && display_aspect <= 3 ? display_aspect : 0;
  double displayed = double(w) * kNum[a] / kDen[a];
  // This is the largest scale at which both the aspect-corrected width and the height fit.
  double s = std::fmin(W / displayed, double(H) / h);
  int width = round_half_up(s * displayed);
  int height = round_half_up(s * h);
  // A gap of at most one source pixel's worth is closed rather than shown.
  int gap_w = W - width, gap_h = H - height;
  // Example: a 256 x 224 picture at aspect 1 in a 1920 x 1080 drawable. Then s = 1080 / 224 ≈
  // 4.821, so height = 1080 and width = round(1234.29) = 1234. The width gap of 686 exceeds
  // ceil(1920 / 256) = 8, so it is kept and x = 343.
  if (gap_w > 0 && gap_w <= (W + w - 1) / w) width = W;
  if (gap_h > 0 && gap_h <= (H + h - 1) / h) height = H;
  return PictureRect{(W - width) / 2, (H - height) / 2, width, height};
}

PictureRect present_viewport(const TitleDescriptor* d, int w, int h, int W, int H, int display_aspect,
                             bool ignore_aspect) {
  PictureRect r = present_letterbox(w, h, W, H, display_aspect, ignore_aspect);
  // The hook receives the letterbox result as its starting rectangle and may overwrite it.
  if (d && d->viewport) d->viewport(w, h, W, H, &r);
  return r;
}

// By default the width is picture_width * 5 / 4 rounded to nearest. For example, 256 gives 1282 /
// 4 = 320; the height is 240.
void window_base_size(const TitleDescriptor* d, int picture_width, int* width, int* height) {
  *width = d && d->window_width ? d->window_width(picture_width) : (picture_width * 5 + 2) / 4;
  *height = d && d->window_height ? d->window_height() : 240;
}

int window_largest_scale(int base_w, int base_h, const DisplayBounds& u, const WindowBorders& b) {
  if (!u.known || base_w < 1 || base_h < 1) return 10;
  // Adding a quarter of the base lets a scale count as fitting when it overshoots by up to a
  // quarter of the base. Example: base 320 x 240 and usable 1920 x 1040 with no borders. That
  // gives by_w = 2000 / 320 = 6 and by_h = 1100 / 240 = 4, so the result is 4.
  int by_w = (base_w / 4 + u.w - b.left - b.right) / base_w;
  int by_h = (base_h / 4 + u.h - b.top - b.bottom) / base_h;
  return by_w < by_h ? by_w : by_h;
}

int window_step_scale(int scale, int step, int largest) {
  int s = scale + step;
  if (s > largest) s = largest;
  // The lower clamp comes after the upper one, so a largest of 0 still yields scale 1.
  return s < 1 ? 1 : s;
}

void window_place_near_pointer(const DisplayBounds& u, const WindowBorders& b, int width, int height, int px, int py,
                               int* x, int* y) {
  int max_x = u.x + u.w - width - b.left - b.right;
  int max_y = u.y + u.h - height - b.top - b.bottom;
  // The window is centred on the pointer, then pulled in from the right and bottom edges. The left
  // and top clamps are applied last, so they win when the window is larger than the usable area.
  int cx = px - width / 2 < max_x ? px - width / 2 : max_x;
  int cy = py - height / 2 < max_y ? py - height / 2 : max_y;
  *x = u.x + b.left > cx ? u.x + b.left : cx;
  *y = u.y + b.top > cy ? u.y + b.top : cy;
}

HitArea window_hit_area(int x, int y, int width, int height, bool ctrl_held, bool fullscreen) {
  if (fullscreen) return HitArea::normal;
  bool left = x < kHitTestEdge, right = x >= width - kHitTestEdge;
  bool top = y < kHitTestEdge, bottom = y >= height - kHitTestEdge;
  // Corners are tested before edges, so a point in both bands reports the corner.
  if (top && left) return HitArea::top_left;
  if (top && right) return HitArea::top_right;
  if (bottom && left) return HitArea::bottom_left;
  if (bottom && right) return HitArea::bottom_right;
  if (top) return HitArea::top;
  if (bottom) return HitArea::bottom;
  if (left) return HitArea::left;
  if (right) return HitArea::right;
  // The interior becomes draggable only while Ctrl is held.
  return ctrl_held ? HitArea::draggable : HitArea::normal;
}
