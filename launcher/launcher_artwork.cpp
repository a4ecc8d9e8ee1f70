/*
 * Turns the first loadable poster or box-art file into an OpenGL texture for the launcher's
 * banner. launcher_load_artwork walks a fixed list of candidate paths, with the configured path
 * last, and gets RGBA pixels from launcher_decode_image, bounded by the driver's largest texture
 * side. It uploads the pixels, frees them, and keeps the texture until launcher_free_artwork
 * deletes it and zeroes the record. Decoding tries stb first and falls back to SDL's BMP loader;
 * both hand back a malloc'd buffer for launcher_free_image.
 */
#include "launcher/launcher_artwork.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "platform/files.h"

namespace {

// Upper bound on width times height, checked in 64-bit arithmetic before any full decode or
// allocation.
constexpr long long kMaxPixels = 16777216;

}  // namespace

bool launcher_decode_image(const char* path, int max_side, uint8_t** rgba, int* w, int* h) {
  *rgba = nullptr;
  int n = 0;
  // stbi_info reads only the header, so oversized images are refused before their pixels are
  // decoded.
  if (stbi_info(path, w, h, &n)) {
    if (*w <= 0 || *h <= 0 || (long long)*w * *h > kMaxPixels || *w > max_side || *h > max_side) return false;
    // Asking for 4 channels makes stb expand any source format to RGBA; w and h are rewritten by
    // the load.
    stbi_uc* px = stbi_load(path, w, h, &n, 4);
    if (!px) return false;
    *rgba = static_cast<uint8_t*>(malloc(size_t(*w) * size_t(*h) * 4));
    if (*rgba) memcpy(*rgba, px, size_t(*w) * size_t(*h) * 4);
    stbi_image_free(px);
    return *rgba != nullptr;
  }
  // Reached only when stb cannot read the header at all.
  SDL_Surface* bmp = SDL_LoadBMP(path);
  if (!bmp) return false;
  SDL_Surface* conv = SDL_ConvertSurface(bmp, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(bmp);
  if (!conv) return false;
  *w = conv->w;
  *h = conv->h;
  bool ok = (long long)*w * *h <= kMaxPixels && *w <= max_side && *h <= max_side;
  if (ok) {
    *rgba = static_cast<uint8_t*>(malloc(size_t(*w) * size_t(*h) * 4));
    ok = *rgba != nullptr;
    // Copied row by row because the surface's pitch can exceed width times 4.
    for (int y = 0; ok && y < *h; y++)
      memcpy(*rgba + size_t(y) * size_t(*w) * 4, static_cast<uint8_t*>(conv->pixels) + size_t(y) * size_t(conv->pitch),
             size_t(*w) * 4);
  }
  SDL_DestroySurface(conv);
  return ok;
}

void launcher_free_image(uint8_t* rgba) { free(rgba); }

LauncherArtwork launcher_load_artwork(const char* configured_path) {
  // The null entry stands for configured_path, so that path is tried only after every fixed file
  // has failed.
  static const char* const kFiles[] = {
      "assets/img/poster.png",       "assets/img/poster.bmp",          "assets/img/poster_raw.jpg",
      "assets/img/boxart.png",       "assets/img/boxart.tga",          "assets/img/boxart.bmp",
      "../assets/img/poster.png",    "../assets/img/poster.bmp",       "../assets/img/poster_raw.jpg",
      "../../assets/img/poster.png", "../../assets/img/poster.bmp",    "../../assets/img/poster_raw.jpg",
      "../../launcher_assets/img/boxart.png", "../../launcher_assets/img/boxart.tga", nullptr};
  LauncherArtwork art{};
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  // Zero means no usable context; the empty record (texture 0) leaves the banner without artwork.
  if (max_side <= 0) return art;
  size_t count = sizeof kFiles / sizeof kFiles[0];
  for (size_t i = 0; i < count; i++) {
    const char* path = kFiles[i] ? kFiles[i] : configured_path;
    if (!path || !*path || !platform_is_readable_file(path)) continue;
    uint8_t* rgba = nullptr;
    int w = 0, h = 0;
    if (!launcher_decode_image(path, max_side, &rgba, &w, &h)) continue;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    launcher_free_image(rgba);
    art = {tex, w, h};
    break;
  }
  return art;
}

void launcher_free_artwork(LauncherArtwork* art) {
  if (art->texture) {
    GLuint tex = art->texture;
    glDeleteTextures(1, &tex);
  }
  *art = {};
}
