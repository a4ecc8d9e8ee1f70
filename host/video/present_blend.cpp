/*
 * Keeps a FrameBlender's history in step with the pictures. fit resizes the history to the picture
 * and marks it empty; blender_blend_new averages a fresh frame with the history and then stores
 * the fresh, unblended frame; blender_blend_again averages with the history as it is;
 * blender_reset marks it empty, so the next new frame is stored without being blended.
 */
#include "host/video/present_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

// Matches the history to the picture size; false when it cannot grow.
bool fit(FrameBlender* b, int width, int height) {
  if (b->width == width && b->height == height) return true;
  int pixels = width * height;
  if (pixels > b->history_capacity) {
    // On failure the old buffer and capacity stay in place and false is returned; 4 bytes per
    // pixel.
    void* grown = realloc(b->history, size_t(pixels) * 4);
    if (!grown) return false;
    b->history = static_cast<uint32_t*>(grown);
    b->history_capacity = pixels;
  }
  b->width = width;
  b->height = height;
  // A new size makes the stored pixels meaningless, so the next new frame is stored without
  // blending.
  b->valid = false;
  return true;
}

}  // namespace

FrameBlender* blender_create() { return static_cast<FrameBlender*>(calloc(1, sizeof(FrameBlender))); }

void blender_destroy(FrameBlender* b) {
  if (!b) return;
  free(b->history);
  free(b);
}

bool blender_blend_new(FrameBlender* b, uint32_t* pixels, int width, int height) {
  if (!fit(b, width, height)) return false;
  int n = width * height;
  if (b->valid) {
    for (int i = 0; i < n; i++) {
      uint32_t current = pixels[i];
      pixels[i] = blend_average(b->history[i], current);
      b->history[i] = current;
    }
  } else {
    memcpy(b->history, pixels, size_t(n) * 4);
  }
  b->valid = true;
  return true;
}

bool blender_blend_again(FrameBlender* b, uint32_t* pixels, int width, int height) {
  // A repeated frame at a new size is left unblended; fit only resizes the history and marks it
  // empty.
  if (b->width != width || b->height != height) return fit(b, width, height);
  if (!b->valid) return true;
  int n = width * height;
  for (int i = 0; i < n; i++) pixels[i] = blend_average(b->history[i], pixels[i]);
  return true;
}

void blender_reset(FrameBlender* b) {
  if (b) b->valid = false;
}
