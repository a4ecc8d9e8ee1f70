// Presenting one picture: geometry, composition, blending, the on-screen
// layers, the capture switches, and the overlay frames of the frozen menus.
#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/video/present_capture.h"
#include "host/video/screenshot.h"
#include "host/video/snapshot.h"
#include "host/video/video.h"
#include "platform/clock.h"
#include "snes/ppu/ppu.h"

VideoState g_video;
// The picture processor draws into this buffer, as set by ppu_set_output in video_update_geometry.
uint32_t g_picture[kPicturePixels];
// Target of composition whenever the picture is staged rather than composed into the locked
// surface.
uint32_t g_staging[kPicturePixels];
// The last composed picture before the on-screen layers are drawn; overlay frames and the
// thumbnail capture read it.
uint32_t g_last_picture[kPicturePixels];
VideoHooks g_video_hooks;

namespace {

// Gap in pixels between a layer and the picture edge at full size; halved when layers are drawn at
// half size.
constexpr int kLayerMargin = 4;

// Source-over blend with alpha in the top byte, rounded; example: alpha 128, source red 255 over
// red 0 gives (255 * 128 + 127) / 255 = 128. Opaque sources return without their alpha byte, fully
// transparent ones leave dst as it is.
inline uint32_t over(uint32_t dst, uint32_t src) {
  uint32_t a = src >> 24;
  if (a == 0xFF) return src & 0xFFFFFF;
  if (a == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t s = src >> shift & 0xFF, d = dst >> shift & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// The title's compose_picture gets the first try; when it is missing or returns false, w pixels
// per row are copied from g_picture, whose row stride is ppu_pitch.
void compose(uint32_t* dest, int dest_pitch_bytes, int w, int h, float blend_factor) {
  const TitleDescriptor* d = g_host.descriptor;
  if (d && d->compose_picture && d->compose_picture(dest, dest_pitch_bytes, g_picture, w, h, blend_factor)) return;
  int src_pitch = int(g_video.ppu_pitch / 4);
  for (int y = 0; y < h; y++)
    memcpy(reinterpret_cast<uint8_t*>(dest) + size_t(y) * size_t(dest_pitch_bytes),
           g_picture + size_t(y) * size_t(src_pitch), size_t(w) * 4);
}

}  // namespace

// Returns the swap interval: 0 for off, 1 for vsync, -1 for adaptive; a title with its own
// positive presentation rate, or disabled frame delay, always gets 0.
int video_swap_mode() {
  const TitleDescriptor* d = g_host.descriptor;
  if ((d && d->presentation_rate && d->presentation_rate(0) > 0) || g_config.s.disable_frame_delay) return 0;
  switch (g_config.s.vsync) {
    case kVSyncOff: return 0;
    case kVSyncAdaptive: return -1;
    default: return 1;
  }
}

void video_update_geometry() {
  int W = 0, H = 0;
  // The presenter's output size comes first and the window's pixel size second; when both fail,
  // the previous drawable size is kept.
  if (g_video.presenter && g_video.presenter->output_size) g_video.presenter->output_size(&W, &H);
  if ((W <= 0 || H <= 0) && g_video.window) SDL_GetWindowSizeInPixels(g_video.window, &W, &H);
  if (W > 0 && H > 0) {
    g_video.drawable_w = W;
    g_video.drawable_h = H;
  }
  const TitleDescriptor* d = g_host.descriptor;
  int w, h;
  present_picture_size(d, g_video.drawable_w, g_video.drawable_h, &w, &h);
  // The title and the window sizing keep the console's size; the picture and
  // the picture processor's rows double with hi-res output.
  g_host.picture_width = w;
  g_host.picture_height = h;
  g_video.margin = present_widescreen_margin(d, w);
  // Example: without widescreen a row is 256 pixels, 1024 bytes; hi-res output doubles it to 512
  // pixels, 2048 bytes.
  int row_pixels = d && d->widescreen ? w : 256;
  g_video.hires_output = g_config.s.hires_output && present_hires_size(&w, &h);
  if (g_video.hires_output) row_pixels *= 2;
  g_video.picture_w = w;
  g_video.picture_h = h;
  g_video.ppu_pitch = uint32_t(row_pixels * 4);
  // A widescreen margin forces the new renderer even when the setting is off.
  uint32_t options = (g_config.s.new_renderer || g_video.margin ? kPpuOptNewRenderer : 0u) |
                     (g_config.s.no_sprite_limits ? kPpuOptNoSpriteLimits : 0u) |
                     (g_video.hires_output ? kPpuOptHiResOutput : 0u);
  ppu_set_output(&g_ppu, reinterpret_cast<uint8_t*>(g_picture), g_video.ppu_pitch, options);
  ppu_set_widescreen(&g_ppu, g_video.margin);
}

// With half, every second row and column is taken, so a 100 x 40 layer is drawn as 50 x 20; pitch
// is in bytes and each pixel outside dest is skipped.
void video_draw_layer(uint32_t* dest, int pitch, int dest_w, int dest_h, const uint32_t* layer, int lw, int lh, int x,
                      int y, bool half) {
  int step = half ? 2 : 1;
  int out_w = lw / step, out_h = lh / step;
  for (int j = 0; j < out_h; j++) {
    int dy = y + j;
    if (dy < 0 || dy >= dest_h) continue;
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dest) + size_t(dy) * size_t(pitch));
    const uint32_t* src = layer + size_t(j * step) * size_t(lw);
    for (int i = 0; i < out_w; i++) {
      int dx = x + i;
      if (dx >= 0 && dx < dest_w) row[dx] = over(row[dx], src[i * step]);
    }
  }
}

namespace {

// The on-screen layers showing now; a null image is not showing.
struct LayerImages {
  const uint32_t* notification = nullptr;
  int notification_w = 0, notification_h = 0;
  const uint32_t* side = nullptr;
  int side_w = 0, side_h = 0;
  bool any() const { return notification || side; }
};

// A hook reporting false clears the image, so a layer that is not showing is never drawn.
LayerImages layer_images() {
  LayerImages l;
  if (g_video_hooks.notification_image &&
      !g_video_hooks.notification_image(&l.notification, &l.notification_w, &l.notification_h))
    l.notification = nullptr;
  if (g_video_hooks.side_image && !g_video_hooks.side_image(&l.side, &l.side_w, &l.side_h)) l.side = nullptr;
  return l;
}

// The notification sits top left; the side layer hugs the right edge, centred vertically. Example
// at full size, 512 x 448 with a 32 x 100 side layer: x = 512 - 36 = 476, y = (448 - 100) / 2 =
// 174.
void draw_layer_images(const LayerImages& l, uint32_t* dest, int pitch, int width, int height, bool half) {
  int scale = half ? 2 : 1;
  if (l.notification)
    video_draw_layer(dest, pitch, width, height, l.notification, l.notification_w, l.notification_h,
                     kLayerMargin / scale, kLayerMargin / scale, half);
  if (l.side)
    video_draw_layer(dest, pitch, width, height, l.side, l.side_w, l.side_h, width - (l.side_w + kLayerMargin) / scale,
                     (height - l.side_h / scale) / 2, half);
}

}  // namespace

void video_draw_layers(uint32_t* dest, int pitch, int width, int height, bool half) {
  draw_layer_images(layer_images(), dest, pitch, width, height, half);
}

// Steps in order: geometry, lock, compose, blend, keep the picture, layers, frame dumps, capture,
// hand-off and present. The timing records lock time, compose time and present time.
void video_present(uint32_t frame, float blend_factor, PresentTiming* timing) {
  const Presenter* p = g_video.presenter;
  if (!p) return;
  double t0 = platform_seconds();
  video_update_geometry();
  int w = g_video.picture_w, h = g_video.picture_h;
  size_t bytes = size_t(w) * size_t(h) * 4;
  uint32_t* surface = nullptr;
  int surface_pitch = 0;
  // Headless, the picture is still composed (captures and the kept picture
  // read it) but no surface is locked: scaling and blitting into a window
  // nobody sees would cost more than the emulation.
  bool headless = g_video.headless && bytes <= size_t(kStagingMaxBytes);
  if (!headless) p->lock(w, h, &surface, &surface_pitch);
  double t1 = platform_seconds();
  // When the lock gives no surface, the frame is presented as it is and composition time is
  // reported as 0.
  if (!surface && !headless) {
    p->present();
    if (timing) *timing = PresentTiming{t1 - t0, 0, platform_seconds() - t1};
    return;
  }
  // The blending limit is for the console's own size; a doubled picture has
  // four times the bytes.
  size_t blend_max = size_t(kBlendMaxBytes) * (g_video.hires_output ? 4 : 1);
  bool blend = g_video.blender && g_config.s.frame_blend && bytes <= blend_max;
  // Blending always works in a buffer of the host's own, never in the locked surface.
  bool staged = headless || blend || bytes <= size_t(kStagingMaxBytes);
  // Headless, the kept picture is composed in place: nobody sees a window, so
  // the staging buffer is only needed when an on-screen layer is showing
  // (the dumps and captures see the picture with its layers).
  uint32_t* dest = headless ? g_last_picture : staged ? g_staging : surface;
  // Staged buffers are tightly packed, w * 4 bytes per row; the surface keeps its own pitch.
  int dest_pitch = staged ? w * 4 : surface_pitch;
  g_video.blend_factor = blend_factor;
  compose(dest, dest_pitch, w, h, blend_factor);
  if (blend) {
    // A frame number presented again blends with the unchanged history, so the history never takes
    // in an already blended picture.
    if (!g_video.blended_once || frame != g_video.last_blended_frame) {
      blender_blend_new(g_video.blender, dest, w, h);
      g_video.last_blended_frame = frame;
      g_video.blended_once = true;
    } else {
      blender_blend_again(g_video.blender, dest, w, h);
    }
  }
  // Kept before the layers are drawn, so thumbnails and frozen-menu backgrounds show no toasts; an
  // unstaged picture composed straight into the surface is not kept.
  if (staged && w * h <= kPicturePixels) {
    if (dest != g_last_picture) memcpy(g_last_picture, dest, bytes);
    g_video.last_w = w;
    g_video.last_h = h;
    g_video.have_last = true;
  }
  const LayerImages layers = layer_images();
  // Headless, the picture was composed into g_last_picture, so layers are drawn on a staging copy
  // to keep the kept picture free of them.
  if (dest == g_last_picture && layers.any()) {
    memcpy(g_staging, g_last_picture, bytes);
    dest = g_staging;
  }
  // Layers are drawn at half size on the console-size picture.
  draw_layer_images(layers, dest, dest_pitch, w, h, true);
  if (g_video_hooks.framedump_picture) g_video_hooks.framedump_picture(frame - 1, dest, dest_pitch, w, h);
  if (g_video_hooks.framedump_video) g_video_hooks.framedump_video(frame - 1);
  // Only tightly packed rows are captured; a surface with padded rows is skipped.
  if (dest_pitch == w * 4) capture_process(&g_capture, frame, blend_factor, dest, w, w, h);
  double t2 = platform_seconds();
  if (headless) {
    frame_snapshot_observe(dest, w, h);
  } else {
    // Only a staged picture is handed over together with the surface; an unstaged one was already
    // composed into it.
    if (staged)
      frame_snapshot(surface, surface_pitch, dest, w, h);
    else if (dest_pitch == w * 4)
      frame_snapshot_observe(dest, w, h);
    p->present();
  }
  if (timing) *timing = PresentTiming{t1 - t0, t2 - t1, platform_seconds() - t2};
}

// Draws a frozen menu at twice the kept picture's size, each pixel doubled, black when nothing has
// been kept. A filmstrip page fills a band at the bottom, scaled to the full width by nearest
// pixel; other pages are centred at their own size. Layers come last, at half size when W is under
// 512.
void video_present_overlay(const uint32_t* page, int page_w, int page_h, bool filmstrip_band) {
  const Presenter* p = g_video.presenter;
  if (!p || g_video.headless) return;
  int base_w = g_video.have_last ? g_video.last_w : g_video.picture_w;
  int base_h = g_video.have_last ? g_video.last_h : g_video.picture_h;
  int W = base_w * 2, H = base_h * 2;
  uint32_t* surface = nullptr;
  int pitch = 0;
  p->lock(W, H, &surface, &pitch);
  if (!surface) {
    p->present();
    return;
  }
  for (int y = 0; y < H; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(surface) + size_t(y) * size_t(pitch));
    const uint32_t* src = g_last_picture + size_t(y / 2) * size_t(base_w);
    for (int x = 0; x < W; x++) row[x] = g_video.have_last ? src[x / 2] : 0;
  }
  if (page && page_w > 0 && page_h > 0) {
    if (filmstrip_band) {
      // A page taller than the surface falls back to a third of it; example: H = 448 with page_h =
      // 600 gives a band of 149 rows.
      int band = page_h >= 1 && page_h <= H ? page_h : H / 3;
      for (int y = 0; y < band; y++) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(surface) + size_t(H - band + y) * size_t(pitch));
        const uint32_t* src = page + size_t(y * page_h / band) * size_t(page_w);
        for (int x = 0; x < W; x++) row[x] = over(row[x], src[size_t(x) * size_t(page_w) / size_t(W)]);
      }
    } else {
      video_draw_layer(surface, pitch, W, H, page, page_w, page_h, (W - page_w) / 2, (H - page_h) / 2, false);
    }
  }
  video_draw_layers(surface, pitch, W, H, W < 512);
  p->present();
}

// Creates the blender once; if that fails the setting is switched off, so later frames do not try
// to blend. Every call resets it, so the next new frame is stored rather than blended.
void video_setup_frame_blending() {
  if (g_config.s.frame_blend && !g_video.blender) {
    g_video.blender = blender_create();
    g_video.blended_once = false;
    if (!g_video.blender) {
      printf("[video] frame blending unavailable (out of memory)\n");
      g_config.s.frame_blend = false;
      return;
    }
  }
  if (g_config.s.frame_blend) {
    blender_reset(g_video.blender);
    host_log("frame blending on ([Graphics] FrameBlend)");
  } else if (g_video.blender) {
    blender_reset(g_video.blender);
  }
}

void video_reset_frame_blender() { blender_reset(g_video.blender); }

void video_free_frame_blender() {
  blender_destroy(g_video.blender);
  g_video.blender = nullptr;
}

// Rate-limited by screenshot_accept; only the OpenGL presenter can take the picture.
void video_screenshot(double now) {
  if (!screenshot_accept(&g_video.last_screenshot, now)) return;
  if (!g_video.opengl) {
    printf("Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    return;
  }
  presenter_gl_request_screenshot();
}
