#pragma once
// The video side of the host: the window, the presenter, the picture buffers
// and the presentation of each frame.
#include <cstdint>

#include "host/video/present_blend.h"
#include "host/video/present_geometry.h"
#include "host/video/presenter.h"

struct SDL_Window;

// Room for the widest picture at HiResOutput's doubled height (1024 x 480).
constexpr int kPicturePixels = kPictureMaxWidth * kPictureMaxOutputHeight;
constexpr int kStagingMaxBytes = kPicturePixels * 4;

struct VideoState {
  SDL_Window* window;
  const Presenter* presenter;
  bool opengl;
  bool software;
  // Nobody can see the window (SDL's dummy video driver): presentations
  // compose and feed the captures but never reach the presenter.
  bool headless;
  int swap_mode;      // 0 off, 1 on, -1 adaptive
  int drawable_w, drawable_h;  // last good size
  int picture_w, picture_h;  // the picture presented (doubled with hi-res output)
  bool hires_output;          // the picture processor draws 512-wide pictures
  int margin;
  uint32_t ppu_pitch;  // bytes
  float blend_factor;
  FrameBlender* blender;
  uint64_t last_blended_frame;
  bool blended_once;
  int last_w, last_h;  // the last presented picture, kept for overlay frames
  bool have_last;
  int window_scale;
  bool fullscreen;
  bool bordered = true;
  double last_screenshot = -1e9;  // seconds; presses closer than 0.5 s are ignored
  double flash_start = -1;        // seconds; -1 none
};
extern VideoState g_video;

// The picture processor's output, the composing buffer and the last picture.
extern uint32_t g_picture[kPicturePixels];
extern uint32_t g_staging[kPicturePixels];
extern uint32_t g_last_picture[kPicturePixels];

// Services the presentation reaches but does not own; every member may be null.
struct VideoHooks {
  // The notification layer (toasts, FPS and turbo line) and the side layer
  // (volume bar): 32-bit images with alpha in the top byte.
  bool (*notification_image)(const uint32_t** pixels, int* width, int* height);
  bool (*side_image)(const uint32_t** pixels, int* width, int* height);
  // The frame dump (--framedump): the composed picture and video memory.
  void (*framedump_picture)(uint32_t frame, const uint32_t* pixels, int stride, int width, int height);
  void (*framedump_video)(uint32_t frame);
};
extern VideoHooks g_video_hooks;

// Time spent in the parts of one presentation, for the loop's profile.
struct PresentTiming {
  double acquire, compose, upload_present;
};

// Swap mode from the title and the settings.
int video_swap_mode();
// Drawable size, picture size, widescreen margin and the picture
// processor's output set-up.
void video_update_geometry();
// Presents the frame just drawn; frame is the loop's frame counter.
void video_present(uint32_t frame, float blend_factor, PresentTiming* timing);
// An overlay frame: the last picture at twice its size with a page image over
// it, or a filmstrip band at the bottom.
void video_present_overlay(const uint32_t* page, int page_w, int page_h, bool filmstrip_band);
// Composites a 32-bit image with alpha over a picture, at half size or full.
void video_draw_layer(uint32_t* dest, int pitch, int dest_w, int dest_h, const uint32_t* layer, int layer_w,
                      int layer_h, int x, int y, bool half);
// Draws the notification and side layers onto a picture.
void video_draw_layers(uint32_t* dest, int pitch, int width, int height, bool half);

// Frame blending set-up after a change of FrameBlend.
void video_setup_frame_blending();
void video_reset_frame_blender();
void video_free_frame_blender();

// Screenshot hotkey.
void video_screenshot(double now);
