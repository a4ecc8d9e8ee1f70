#pragma once
// The game's artwork as an OpenGL texture for the launcher's left banner.
#include <cstdint>

struct LauncherArtwork {
  uint32_t texture;  // 0: nothing loaded
  int w, h;
};

// The first of the usual poster and box-art files that loads, then the
// configured path. Needs the launcher's OpenGL context to be current.
LauncherArtwork launcher_load_artwork(const char* configured_path);
void launcher_free_artwork(LauncherArtwork* art);

// Decodes a file to RGBA; refuses images above 16,777,216 pixels or larger
// than max_side. Files the image decoder cannot read are tried as BMP.
bool launcher_decode_image(const char* path, int max_side, uint8_t** rgba, int* w, int* h);
void launcher_free_image(uint8_t* rgba);
