#pragma once
// Frame blending: each presented picture averaged with the one before it,
// which hides the flicker of games that alternate sprites between frames.
#include <cstdint>

constexpr int kBlendMaxBytes = 768000;  // 800 x 240 pixels

struct FrameBlender {
  uint32_t* history;
  int history_capacity;  // pixels; grows, never shrinks
  int width, height;
  bool valid;
};

// Floor of the per-channel mean of two 0x00RRGGBB pixels.
inline uint32_t blend_average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F); }

FrameBlender* blender_create();
void blender_destroy(FrameBlender* b);
// A newly simulated frame: output becomes the average with the history, and
// the history becomes the unblended picture.
bool blender_blend_new(FrameBlender* b, uint32_t* pixels, int width, int height);
// The same frame presented again: blend with the unchanged history.
bool blender_blend_again(FrameBlender* b, uint32_t* pixels, int width, int height);
void blender_reset(FrameBlender* b);
