#pragma once
// The presenter interface: what the SDL renderer and the OpenGL presenter
// each provide to put a picture in the window.
#include <cstdint>

struct SDL_Window;

struct Presenter {
  const char* name;  // "sdl", "sdl-software" or "opengl"
  bool (*init)(SDL_Window* window);
  void (*destroy)();
  void (*output_size)(int* width, int* height);  // 0 x 0 when unknown
  // A writable 32-bit surface of the picture size; pixels may come back null.
  void (*lock)(int width, int height, uint32_t** pixels, int* pitch);
  void (*present)();
  void (*set_vsync)(int mode);
};

// The SDL renderer presenter; software picks SDL's software renderer.
const Presenter* presenter_sdl(bool software);
// Darkens what is on screen once (the dimmed pause); SDL presenter only.
void presenter_sdl_dim();

const Presenter* presenter_opengl();
// The next OpenGL present writes a screenshot of the drawable.
void presenter_gl_request_screenshot();

// The shader preset renderer the OpenGL presenter draws through when a
// preset is loaded; every member may be null (no presets in this build).
struct GlShaderPresetHooks {
  bool (*load)(const char* path);
  void (*release)();
  // Draws the source texture (its size given) into the viewport rectangle
  // of a drawable of the given size; returns the texture the presenter
  // uploads its next picture into (history passes keep the one drawn).
  unsigned (*draw)(unsigned texture, int tex_w, int tex_h, int x, int y, int w, int h, int drawable_w,
                   int drawable_h);
};
extern GlShaderPresetHooks g_gl_shader_hooks;
