#pragma once
// The built-in 8 x 8 bitmap font and the drawing the menu and the
// on-screen messages share. Row bytes have bit 0 as the leftmost pixel.
#include <cstdint>

struct PixelCanvas {
  uint32_t* pixels;
  int width, height;
};

// Glyph rows for a character of the toast font (codes 32-126; others "?").
const uint8_t* font_glyph(char c);
// The menu font covers codes 32-90: a-z draw as A-Z, anything else as "?".
char menu_font_char(char c);

void canvas_fill(PixelCanvas c, int x, int y, int w, int h, uint32_t colour);
void canvas_outline(PixelCanvas c, int x, int y, int w, int h, uint32_t colour);
void canvas_disc(PixelCanvas c, int cx, int cy, int radius, uint32_t colour);
// Text at scale 1 or 2 (characters advance 8 or 16 pixels); menu_font
// picks the menu font's character set.
void canvas_text(PixelCanvas c, int x, int y, const char* text, int scale, uint32_t colour, bool menu_font);
