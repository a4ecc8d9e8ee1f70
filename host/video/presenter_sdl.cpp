// The SDL renderer presenter: a streaming texture of the picture size,
// copied into the letterboxed rectangle.
#include <SDL3/SDL.h>

#include <cstdio>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/video/presenter.h"
#include "host/video/video.h"

namespace {

// Holds all SDL presenter state in one global. The software flag is chosen by presenter_sdl and
// survives sdl_destroy.
struct SdlPresenter {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  int tex_w, tex_h;
  bool software;
  // Set only after a lock succeeds, so sdl_present unlocks only a texture that is actually locked.
  bool locked;
  // Computed in sdl_lock and reused by draw_picture, including the redraw in presenter_sdl_dim.
  SDL_FRect src, dst;
};
SdlPresenter g_sdl;

void apply_vsync(int mode) {
  // The software renderer skips vsync entirely.
  if (g_sdl.software) return;
  // Adaptive vsync (-1) falls back to ordinary vsync (1) when the renderer refuses it.
  if (!SDL_SetRenderVSync(g_sdl.renderer, mode) && mode == -1) SDL_SetRenderVSync(g_sdl.renderer, 1);
}

void apply_scale_mode() {
  if (g_sdl.texture)
    SDL_SetTextureScaleMode(g_sdl.texture, g_config.s.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
}

bool create_texture(int w, int h) {
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  // The streaming ARGB8888 format gives a lockable buffer of 32-bit pixels, matching the uint32_t
  // pointer that lock hands out.
  g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!g_sdl.texture) return false;
  g_sdl.tex_w = w;
  g_sdl.tex_h = h;
  // With no blending, the texture's alpha byte has no effect on what is drawn.
  SDL_SetTextureBlendMode(g_sdl.texture, SDL_BLENDMODE_NONE);
  apply_scale_mode();
  return true;
}

bool sdl_init(SDL_Window* window) {
  // A configured shader only produces a warning here, and the SDL presenter ignores it.
  if (g_config.s.shader[0]) printf("Warning: Shaders are supported only with the OpenGL backend\n");
  g_sdl.window = window;
  g_sdl.renderer = SDL_CreateRenderer(window, g_sdl.software ? SDL_SOFTWARE_RENDERER : nullptr);
  if (!g_sdl.renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  apply_vsync(video_swap_mode());
  if (env_switch("HOST_PROFILE") || env_switch("FRAME_TIMING")) {
    int vsync = 0;
    // -2 marks a failed vsync query in the log line.
    if (!SDL_GetRenderVSync(g_sdl.renderer, &vsync)) vsync = -2;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    const char* name = SDL_GetRendererName(g_sdl.renderer);
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", vsync,
           mode && mode->refresh_rate > 0 ? double(mode->refresh_rate) : 60.0, g_host.frame_rate);
  }
  // Until the picture size is known, the texture defaults to 256 x 224.
  if (!create_texture(g_video.picture_w > 0 ? g_video.picture_w : 256, g_video.picture_h > 0 ? g_video.picture_h : 224)) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void sdl_destroy() {
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
  bool software = g_sdl.software;
  g_sdl = SdlPresenter{};
  g_sdl.software = software;
}

void sdl_output_size(int* w, int* h) {
  *w = *h = 0;
  if (g_sdl.renderer && !SDL_GetCurrentRenderOutputSize(g_sdl.renderer, w, h)) *w = *h = 0;
}

void sdl_lock(int w, int h, uint32_t** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  // The texture is recreated whenever the picture size changes, and a failed allocation ends the
  // program.
  if (w != g_sdl.tex_w || h != g_sdl.tex_h || !g_sdl.texture) {
    if (!create_texture(w, h)) host_fatal("SDL texture allocation failed");
  }
  int W = 0, H = 0;
  sdl_output_size(&W, &H);
  // The letterbox is computed at lock time from the current output size and kept for the following
  // present.
  PictureRect r = present_viewport(g_host.descriptor, w, h, W, H, g_config.s.display_aspect,
                                   g_config.s.ignore_aspect_ratio);
  g_sdl.src = SDL_FRect{0, 0, float(w), float(h)};
  g_sdl.dst = SDL_FRect{float(r.x), float(r.y), float(r.w), float(r.h)};
  void* out = nullptr;
  // If the lock fails, pixels stays null and locked stays false, so the next present draws the old
  // texture contents.
  if (!SDL_LockTexture(g_sdl.texture, nullptr, &out, pitch)) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    return;
  }
  g_sdl.locked = true;
  *pixels = static_cast<uint32_t*>(out);
}

void draw_picture() {
  SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_sdl.renderer);
  SDL_RenderTexture(g_sdl.renderer, g_sdl.texture, &g_sdl.src, &g_sdl.dst);
}

void sdl_present() {
  if (!g_sdl.renderer) return;
  // The texture must be unlocked before the renderer can draw it.
  if (g_sdl.locked) SDL_UnlockTexture(g_sdl.texture);
  g_sdl.locked = false;
  draw_picture();
  SDL_RenderPresent(g_sdl.renderer);
}

void sdl_set_vsync(int mode) {
  if (!g_sdl.renderer) return;
  apply_vsync(mode);
  apply_scale_mode();
}

const Presenter kSdl = {"sdl", sdl_init, sdl_destroy, sdl_output_size, sdl_lock, sdl_present, sdl_set_vsync};
const Presenter kSdlSoftware = {"sdl-software", sdl_init,    sdl_destroy,  sdl_output_size,
                                sdl_lock,       sdl_present, sdl_set_vsync};

}  // namespace

const Presenter* presenter_sdl(bool software) {
  // The flag is set before init so sdl_init picks the matching renderer. Both tables share the
  // same functions and differ only in name.
  g_sdl.software = software;
  return software ? &kSdlSoftware : &kSdl;
}

void presenter_sdl_dim() {
  if (!g_sdl.renderer || !g_sdl.texture) return;
  // The last picture is redrawn, then a translucent black rectangle is blended over the whole
  // target.
  draw_picture();
  SDL_SetRenderDrawBlendMode(g_sdl.renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 0x9F);
  SDL_RenderFillRect(g_sdl.renderer, nullptr);
  // The draw blend mode is restored so later clears and fills are not blended.
  SDL_SetRenderDrawBlendMode(g_sdl.renderer, SDL_BLENDMODE_NONE);
  SDL_RenderPresent(g_sdl.renderer);
}
