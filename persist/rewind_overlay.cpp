// The filmstrip: title, age of the selection, position bar, six pictures
// with the selection framed, and the button footer.
#include <cstring>

#include "persist/pixel_font.h"
#include "persist/rewind.h"

// Defined in rewind.cpp.
const uint32_t* rewind_entry_thumbnail(int selection);

namespace {

constexpr int kStripThumbW = 72, kStripThumbH = 63, kStripShown = 6;

void draw_button(PixelCanvas c, int x, int y, char letter, uint32_t colour) {
  // Draws a ring: a 9-pixel disc in the button colour covered by an 8-pixel dark disc, with the
  // letter at scale 1 on top.
  canvas_disc(c, x + 9, y + 9, 9, colour);
  canvas_disc(c, x + 9, y + 9, 8, 0xFF171B25);
  char text[2] = {letter, 0};
  canvas_text(c, x + 5, y + 5, text, 1, colour, true);
}

void draw_thumb(PixelCanvas c, const uint32_t* thumb, int x, int y) {
  for (int row = 0; row < kStripThumbH; row++) {
    // Writes straight into the canvas rows, so x and y must leave room for 72 x 63 pixels.
    uint32_t* dst = c.pixels + size_t(y + row) * c.width + x;
    if (!thumb) {
      for (int col = 0; col < kStripThumbW; col++) dst[col] = 0xFF202028;
      continue;
    }
    // Shrinks the 128 x 112 thumbnail by nearest neighbour: strip row 62 reads thumbnail row 110,
    // and column 71 reads column 126.
    const uint32_t* src = thumb + size_t(row * kRewindThumbHeight / kStripThumbH) * kRewindThumbWidth;
    for (int col = 0; col < kStripThumbW; col++) dst[col] = src[col * kRewindThumbWidth / kStripThumbW] | 0xFF000000u;
  }
}

}  // namespace

bool rewind_overlay(uint32_t* out, int* width, int* height) {
  RewindInfo info = rewind_info();
  // Draws only while browsing with at least one entry.
  if (!out || !rewind_browsing() || info.count < 1) return false;
  PixelCanvas c{out, kRewindOverlayWidth, kRewindOverlayHeight};
  canvas_fill(c, 0, 0, c.width, c.height, 0xE0101014);
  canvas_text(c, 12, 10, "REWIND", 2, 0xFFFFD24D, true);
  char age[24];
  rewind_age_label(info.interval, info.selection, age, sizeof age);
  // Right-aligns the age at x = 500: "-2.5S" is 80 pixels wide and starts at 420.
  canvas_text(c, 500 - 16 * int(strlen(age)), 10, age, 2, 0xFFE2E5EB, true);

  canvas_fill(c, 12, 30, 488, 4, 0xFF303030);
  // The bar shrinks as the selection goes back: count 10 with selection 3 gives 488 - 162 = 326
  // pixels, never less than 2.
  int filled = info.count > 1 ? 488 - info.selection * 488 / (info.count - 1) : 488;
  if (filled < 2) filled = 2;
  canvas_fill(c, 12, 30, filled, 4, 0xFFE0E0E0);

  // Six slots run oldest to newest from left to right, keeping the selection third from the left
  // where possible: count 20 with selection 10 shows selections 12 down to 7.
  int first = info.selection - 3;
  if (info.count - kStripShown < first) first = info.count - kStripShown;
  if (first < 0) first = 0;
  for (int j = 0; j < kStripShown; j++) {
    int selection = first + kStripShown - 1 - j;
    // With fewer than six entries, the leftmost slots past the oldest stay empty.
    if (selection >= info.count) continue;
    int x = 12 + 78 * j;
    draw_thumb(c, rewind_entry_thumbnail(selection), x, 42);
    // The selected picture gets a double white frame and the others a single grey one.
    if (selection == info.selection) {
      canvas_outline(c, x - 1, 41, kStripThumbW + 2, kStripThumbH + 2, 0xFFFFFFFF);
      canvas_outline(c, x - 2, 40, kStripThumbW + 4, kStripThumbH + 4, 0xFFFFFFFF);
    } else {
      canvas_outline(c, x - 1, 41, kStripThumbW + 2, kStripThumbH + 2, 0xFF404048);
    }
  }

  canvas_fill(c, 0, 132, 512, 44, 0xFF171B25);
  draw_button(c, 12, 145, 'A', 0xFF6BE06B);
  canvas_text(c, 36, 150, "SELECT", 1, 0xFFE2E5EB, true);
  draw_button(c, 120, 145, 'B', 0xFFFF6B6B);
  canvas_text(c, 144, 150, "BACK", 1, 0xFFE2E5EB, true);
  *width = kRewindOverlayWidth;
  *height = kRewindOverlayHeight;
  return true;
}
