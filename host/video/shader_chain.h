#pragma once
// The loaded shader preset as GL programs, textures and framebuffers, and the
// pass chain that draws the picture through it. One preset at a time; all
// calls need the OpenGL presenter's context current.
#include "host/video/shader_preset.h"

// Loads a preset (or a single ".glsl" shader); false, with everything
// released and the reason printed, when any part of it fails.
bool shader_chain_load(const char* path);
void shader_chain_release();
bool shader_chain_loaded();
// Draws the picture texture (tex_w x tex_h) through the passes into the
// viewport rectangle (x, y from the top left) of a drawable of the given
// size, into the framebuffer bound at the call. Returns the texture the
// caller uploads its next picture into: the same one, or with history
// passes the oldest history texture, as the picture joins the history.
unsigned shader_chain_draw(unsigned texture, int tex_w, int tex_h, int x, int y, int w, int h, int drawable_w,
                           int drawable_h);

// What the last draw did, for tests and diagnostics.
struct ShaderChainStats {
  int passes;
  int history_depth;
  unsigned frame_count;
  int pass_w[kShaderMaxPasses], pass_h[kShaderMaxPasses];  // output size of each pass in the last draw
};
ShaderChainStats shader_chain_stats();
