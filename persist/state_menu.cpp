// The save-state menu: its state machine and its 512 x 448 page.
#include "persist/state_menu.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "persist/overlay_text.h"
#include "persist/pixel_font.h"
#include "persist/save_state.h"
#include "persist/saves_folder.h"
#include "persist/state_slots.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <sys/stat.h>

namespace {

// Select and R held together: the chord opens the menu, and the same chord closes it.
constexpr uint16_t kSelectR = kMenuPadSelect | kMenuPadR;
// Auto-repeat for a held direction: the first repeat comes 350 ms after the press, then one every
// 90 ms.
constexpr uint32_t kRepeatFirstMs = 350;
constexpr uint32_t kRepeatNextMs = 90;
constexpr int kVisibleSlots = 3;

// previous is the last pad word seen, open or closed, and edge detection depends on it.
// held_direction is 1 for down, -1 for up and 0 for none. next_repeat is a time in ms. image is
// the 512 x 448 page in 0xAARRGGBB form.
struct MenuState {
  bool open;
  int selection;
  char status[kMenuStatusMax + 1];
  uint16_t previous;
  int held_direction;
  uint32_t next_repeat;
  bool thumbnails_loaded;
  bool redraw;
  uint16_t masked;  // buttons held at closing, hidden until released
  uint32_t image[kMenuWidth * kMenuHeight];
};
// Static and zero-filled, so the menu starts closed with slot 0 selected.
MenuState g_menu;

// Text longer than kMenuStatusMax is cut short. A new status always forces a redraw.
void set_status(const char* text) {
  snprintf(g_menu.status, sizeof g_menu.status, "%s", text);
  g_menu.redraw = true;
}

// The selection is kept from the last opening. The thumbnails are read again at the next draw, so
// the slots shown match the files on the disk.
void open_menu() {
  // The picture the game stopped on becomes the latest-frame image before
  // anything can draw over its buffer while the game is frozen.
  settle_latest_frame();
  g_menu.open = true;
  g_menu.status[0] = 0;
  g_menu.thumbnails_loaded = false;
  g_menu.held_direction = 0;
  g_menu.redraw = true;
}

void select_slot(int slot) {
  g_menu.selection = slot;
  g_menu.status[0] = 0;
  g_menu.redraw = true;
}

// Wraps at both ends: up from slot 0 goes to kMenuSlots - 1.
void step(int direction) {
  int s = g_menu.selection + direction;
  if (s < 0) s = kMenuSlots - 1;
  if (s >= kMenuSlots) s = 0;
  select_slot(s);
}

// Slots are shown counted from 1, e.g. index 4 gives "SAVED SLOT 05" and the toast "Slot 5 saved".
// A failure sets only the status and shows no toast.
void save_selected() {
  int slot = g_menu.selection;
  char text[kMenuStatusMax + 1];
  platform_make_dir(saves_folder());
  if (save_slot_with_thumbnail(slot)) {
    if (slot == kQuickSlot) {
      set_status("QUICK STATE SAVED");
      show_toast("Quick state saved", 0);
    } else {
      snprintf(text, sizeof text, "SAVED SLOT %02d", slot + 1);
      set_status(text);
      char toast[32];
      snprintf(toast, sizeof toast, "Slot %d saved", slot + 1);
      show_toast(toast, 0);
    }
  } else if (slot == kQuickSlot) {
    set_status("QUICK SAVE FAILED");
  } else {
    snprintf(text, sizeof text, "SAVE FAILED: SLOT %02d", slot + 1);
    set_status(text);
  }
}

// An empty slot is reported before any load is tried. A failed load keeps the menu open with its
// status.
void load_selected() {
  int slot = g_menu.selection;
  char text[kMenuStatusMax + 1];
  char toast[32];
  if (!slot_occupied(slot)) {
    if (slot == kQuickSlot) {
      set_status("QUICK SLOT IS EMPTY");
      show_toast("Quick slot is empty", 0);
    } else {
      snprintf(text, sizeof text, "SLOT %02d IS EMPTY", slot + 1);
      set_status(text);
      snprintf(toast, sizeof toast, "Slot %d empty", slot + 1);
      show_toast(toast, 0);
    }
    return;
  }
  if (slot_action(kSlotLoad, slot)) {
    if (slot == kQuickSlot) {
      show_toast("Quick state loaded", 0);
    } else {
      snprintf(toast, sizeof toast, "Slot %d loaded", slot + 1);
      show_toast(toast, 0);
    }
    close_state_menu();
  } else if (slot == kQuickSlot) {
    set_status("QUICK LOAD FAILED");
  } else {
    snprintf(text, sizeof text, "LOAD FAILED: SLOT %02d", slot + 1);
    set_status(text);
  }
}

// "%Y-%m-%d %H:%M" of the slot file's modification time, or false.
bool slot_time(int slot, char* out, size_t cap) {
  char path[kSlotPathMax + 1];
  struct stat st;
  if (!slot_state_path(slot, path, sizeof path) || stat(path, &st) != 0) return false;
  LocalTime local;
  if (!platform_local_time_at(int64_t(st.st_mtime), &local)) return false;
  snprintf(out, cap, "%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day, local.hour, local.minute);
  return true;
}

// Scales the thumbnail to 116 x 100 by nearest sampling: row r reads source row r * kThumbHeight /
// 100, and column c reads source column c * kThumbWidth / 116. The alpha is forced to opaque.
void draw_thumbnail(PixelCanvas c, const uint32_t* thumb, int x, int y) {
  for (int row = 0; row < 100; row++) {
    const uint32_t* src = thumb + size_t(row * kThumbHeight / 100) * kThumbWidth;
    uint32_t* dst = c.pixels + size_t(y + row) * c.width + x;
    for (int col = 0; col < 116; col++) dst[col] = src[col * kThumbWidth / 116] | 0xFF000000u;
  }
}

// A disc of radius 9 in the colour with a dark disc of radius 8 over it leaves a one-pixel ring
// around the letter.
void draw_button(PixelCanvas c, int x, int y, char letter, uint32_t colour) {
  canvas_disc(c, x + 9, y + 9, 9, colour);
  canvas_disc(c, x + 9, y + 9, 8, 0xFF171B25);
  char text[2] = {letter, 0};
  canvas_text(c, x + 5, y + 5, text, 1, colour, true);
}

void draw_menu() {
  PixelCanvas c{g_menu.image, kMenuWidth, kMenuHeight};
  canvas_fill(c, 0, 0, kMenuWidth, kMenuHeight, 0xFF0F1118);
  canvas_fill(c, 0, 0, kMenuWidth, 40, 0xFF171B25);
  canvas_text(c, 20, 12, "SAVE STATES", 2, 0xFFFFD24D, true);
  canvas_text(c, 384, 16, "SELECT+R MENU", 1, 0xFFB8BDC8, true);
  if (!g_menu.thumbnails_loaded) {
    read_slot_thumbnails();
    g_menu.thumbnails_loaded = true;
  }
  // Rows sit at y = 52, 164 and 276 and are 106 high, so the last one ends at 382, before the
  // footer at 388. The range text for first = 4 reads "05-07".
  int first = state_menu_first_visible();
  char text[64];
  snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, kMenuSlots);
  canvas_text(c, 20, 42, text, 1, 0xFF7F8796, true);
  for (int r = 0; r < kVisibleSlots; r++) {
    int slot = first + r;
    int y = 52 + 112 * r;
    bool selected = slot == g_menu.selection;
    canvas_fill(c, 20, y, 472, 106, selected ? 0xFF2B2830 : 0xFF191D27);
    canvas_outline(c, 20, y, 472, 106, selected ? 0xFFFFD24D : 0xFF303746);
    if (slot == kQuickSlot)
      snprintf(text, sizeof text, "QUICK");
    else
      snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    canvas_text(c, 32, y + 14, text, 1, selected ? 0xFFFFD24D : 0xFFE2E5EB, true);
    bool occupied = slot_occupied(slot);
    // A slot with a file but no thumbnail shows "SAVED". One with neither shows "NEW".
    if (const uint32_t* thumb = slot_thumbnail(slot)) {
      draw_thumbnail(c, thumb, 108, y + 3);
      canvas_outline(c, 108, y + 3, 116, 100, 0xFF3A4352);
    } else {
      canvas_fill(c, 108, y + 3, 116, 100, 0xFF242A35);
      canvas_outline(c, 108, y + 3, 116, 100, 0xFF3A4352);
      canvas_text(c, 142, y + 46, occupied ? "SAVED" : "NEW", 1, occupied ? 0xFF9AA3B2 : 0xFF707887, true);
    }
    char when[32];
    if (!slot_time(slot, when, sizeof when)) snprintf(when, sizeof when, "NEW SLOT");
    canvas_text(c, 242, y + 42, when, 1, selected ? 0xFFFFFFFF : 0xFFB2B8C2, true);
    if (selected) canvas_text(c, 420, y + 84, "SELECT", 1, 0xFFFFD24D, true);
  }
  canvas_fill(c, 0, 388, kMenuWidth, 60, 0xFF171B25);
  draw_button(c, 20, 398, 'A', 0xFF6BE06B);
  canvas_text(c, 44, 402, "LOAD", 1, 0xFFE2E5EB, true);
  draw_button(c, 116, 398, 'X', 0xFF5FA8FF);
  canvas_text(c, 140, 402, "SAVE", 1, 0xFFE2E5EB, true);
  draw_button(c, 212, 398, 'B', 0xFFFF6B6B);
  canvas_text(c, 236, 402, "BACK", 1, 0xFFE2E5EB, true);
  canvas_text(c, 316, 402, "UP DOWN SLOT", 1, 0xFF7F8796, true);
  canvas_text(c, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 1, 0xFFB8BDC8, true);
  if (g_menu.status[0]) canvas_text(c, 20, 436, g_menu.status, 1, 0xFFFFD24D, true);
  g_menu.redraw = false;
}

}  // namespace

// Records every pad word, so the chord fires only on the frame it becomes complete, not on every
// frame it is held. The result is true only on the frame that opens the menu.
bool state_menu_offer_pad(uint16_t word) {
  uint16_t before = g_menu.previous;
  g_menu.previous = word;
  if (g_menu.open) return false;
  if ((word & kSelectR) == kSelectR && (before & kSelectR) != kSelectR) {
    open_menu();
    return true;
  }
  return false;
}

void open_state_menu_by_key() {
  if (g_menu.open) return;
  open_menu();
}

// Key repeats are ignored. '1' to '9' select slots 0 to 8, '0' selects 9, '-' selects 10 and '='
// selects 11.
void state_menu_key(int character, bool repeat) {
  if (!g_menu.open || repeat) return;
  if (character == kMenuKeyEscape || character == kMenuKeyBackspace) {
    close_state_menu();
    return;
  }
  if (character >= '1' && character <= '9') select_slot(character - '1');
  else if (character == '0') select_slot(9);
  else if (character == '-') select_slot(10);
  else if (character == '=') select_slot(11);
  else if (character == 'q' || character == 'Q') select_slot(kQuickSlot);
}

// pressed holds only buttons that went down since the last word. B or a fresh chord closes the
// menu first. A takes priority over X, and down over up. For example, down pressed at 1000 ms
// steps once and repeats at 1350 ms, then at 1440 ms. The signed difference keeps this working
// when the ms counter wraps.
void state_menu_pad(uint16_t word, uint32_t ms) {
  if (!g_menu.open) return;
  uint16_t pressed = uint16_t(word & ~g_menu.previous);
  bool chord = (word & kSelectR) == kSelectR && (g_menu.previous & kSelectR) != kSelectR;
  g_menu.previous = word;
  if ((pressed & kMenuPadB) || chord) {
    close_state_menu();
    return;
  }
  if (pressed & kMenuPadA) {
    load_selected();
    // A successful load has closed the menu, so the direction buttons are not handled.
    if (!g_menu.open) return;
  } else if (pressed & kMenuPadX) {
    save_selected();
  }
  int direction = (word & kMenuPadDown) ? 1 : (word & kMenuPadUp) ? -1 : 0;
  if (direction == 0) {
    g_menu.held_direction = 0;
    return;
  }
  if (direction != g_menu.held_direction) {
    g_menu.held_direction = direction;
    step(direction);
    g_menu.next_repeat = ms + kRepeatFirstMs;
  } else if (int32_t(ms - g_menu.next_repeat) >= 0) {
    step(direction);
    g_menu.next_repeat = ms + kRepeatNextMs;
  }
}

// Buttons held at closing, such as B, are masked so the game does not see them as new presses.
void close_state_menu() {
  g_menu.status[0] = 0;
  g_menu.open = false;
  g_menu.held_direction = 0;
  g_menu.masked = g_menu.previous;
  g_menu.redraw = true;
}

bool state_menu_open() { return g_menu.open; }

// Redraws only when something changed or the thumbnails are not read yet. It gives false while the
// menu is closed.
bool state_menu_image(const uint32_t** pixels, int* width, int* height) {
  if (!g_menu.open) return false;
  if (g_menu.redraw || !g_menu.thumbnails_loaded) draw_menu();
  *pixels = g_menu.image;
  *width = kMenuWidth;
  *height = kMenuHeight;
  return true;
}

// For example, B masked and held stays hidden. The first word without B clears it from the mask,
// so the next press of B reaches the game.
uint16_t mask_buttons_after_menu(uint16_t word) {
  g_menu.masked &= word;  // a released button is no longer hidden
  return uint16_t(word & ~g_menu.masked);
}

int state_menu_selection() { return g_menu.selection; }
// Keeps the selection in the middle row where it can. Selection 5 gives first = 4, selection 0
// gives 0, and the last slot gives kMenuSlots - 3.
int state_menu_first_visible() {
  int first = g_menu.selection - 1;
  if (first < 0) first = 0;
  if (first > kMenuSlots - kVisibleSlots) first = kMenuSlots - kVisibleSlots;
  return first;
}
const char* state_menu_status() { return g_menu.status; }
