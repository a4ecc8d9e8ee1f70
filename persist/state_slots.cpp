// Slot files and thumbnails.
//
// Thumbnail file ("<state file>.thumb"):
//   offset  width  content
//   0       4      "STHB"
//   4       4      width, 128
//   8       4      height, 112
//   12      57344  128 x 112 pixels 0xFFRRGGBB, rows from the top
#include "persist/state_slots.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "persist/save_state.h"
#include "persist/saves_folder.h"
#include "persist/state_menu.h"
#include "persist/state_writer.h"
#include "platform/files.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

namespace {

// 128 x 112 gives 14336 pixels, so a thumbnail file is 12 + 14336 * 4 = 57356 bytes.
constexpr size_t kThumbPixels = size_t(kThumbWidth) * kThumbHeight;
constexpr size_t kThumbFileSize = kThumbHeaderSize + kThumbPixels * 4;

// Lives in static storage and starts zeroed, so `offered` is null and no slot or latest picture
// counts as present until something is read, offered or captured.
struct SlotThumbnails {
  uint32_t pixels[kMenuSlots][kThumbPixels];
  // present[i] is true only when the last read_slot_thumbnails read slot i's file completely.
  bool present[kMenuSlots];
  uint32_t latest[kThumbPixels];
  // Set by the first offer or capture and never cleared; after an offer, `latest` holds the new
  // picture only once settle_latest_frame has run.
  bool latest_valid;
  // The picture offered last, scaled into `latest` only when a thumbnail is
  // wanted: scaling every frame cost more than a save ever does.
  const uint32_t* offered;
  int offered_width, offered_height;
};
SlotThumbnails g_thumbs;
// Null until the host calls set_frame_capture; without it, thumbnails come only from offered
// frames.
FrameCapture g_capture = nullptr;

// Builds the header and the pixels of `latest` in one buffer and writes them as one file; the
// caller settles `latest` first. The buffer of kSlotPathMax + 8 bytes fits a 127-character path,
// ".thumb" and the terminator.
void write_thumbnail(int slot) {
  char path[kSlotPathMax + 1], thumb[kSlotPathMax + 8];
  if (!slot_state_path(slot, path, sizeof path)) return;
  snprintf(thumb, sizeof thumb, "%s.thumb", path);
  std::vector<uint8_t> file(kThumbFileSize);
  memcpy(file.data(), "STHB", 4);
  state_put32(file.data() + 4, kThumbWidth);
  state_put32(file.data() + 8, kThumbHeight);
  memcpy(file.data() + kThumbHeaderSize, g_thumbs.latest, kThumbPixels * 4);
  platform_write_file_atomic(thumb, file.data(), file.size());  // a slot without a thumbnail still works
}

// Every check must pass: the magic, a width of exactly 128, a height of exactly 112 and all 14336
// pixels. On failure `out` may be partly overwritten, but present stays false, so slot_thumbnail
// never returns it.
bool read_thumbnail(int slot, uint32_t* out) {
  char path[kSlotPathMax + 1], thumb[kSlotPathMax + 8];
  if (!slot_state_path(slot, path, sizeof path)) return false;
  snprintf(thumb, sizeof thumb, "%s.thumb", path);
  FILE* f = fopen(thumb, "rb");
  if (!f) return false;
  uint8_t header[kThumbHeaderSize];
  bool ok = fread(header, 1, sizeof header, f) == sizeof header && memcmp(header, "STHB", 4) == 0 &&
            state_get32(header + 4) == uint32_t(kThumbWidth) && state_get32(header + 8) == uint32_t(kThumbHeight) &&
            fread(out, 4, kThumbPixels, f) == kThumbPixels;
  fclose(f);
  return ok;
}

}  // namespace

// Picks the name by what the title hooks offer. With a prefix, slot 3 becomes
// "<folder>/<prefix>3.sav". With only a short name "abc", it becomes "<folder>/abc_save3.sav".
// With neither, it becomes "<folder>/save3.sav". The quick slot puts "quick" in place of the
// number.
bool slot_state_path(int slot, char* buffer, size_t capacity) {
  if (slot < 0 || !buffer || capacity == 0) return false;
  const TitleHooks* h = g_title_hooks;
  const char* folder = saves_folder();
  // A prefix counts whenever its pointer is set, while the short name must also be non-empty.
  const char* prefix = h && h->state_prefix ? h->state_prefix : nullptr;
  const char* name = h && h->short_name && *h->short_name ? h->short_name : nullptr;
  // Output is limited to 128 bytes even for larger buffers; snprintf truncates longer paths and
  // the function still returns true.
  size_t cap = capacity < kSlotPathMax + 1 ? capacity : kSlotPathMax + 1;  // longer names are cut
  // Only slot 12 gets the quick name; every other non-negative slot, including hotkey slots up to
  // 19, is numbered.
  if (slot == kQuickSlot) {
    if (prefix) snprintf(buffer, cap, "%s/%squick.sav", folder, prefix);
    else if (name) snprintf(buffer, cap, "%s/%s_quick.sav", folder, name);
    else snprintf(buffer, cap, "%s/quick.sav", folder);
  } else {
    if (prefix) snprintf(buffer, cap, "%s/%s%d.sav", folder, prefix, slot);
    else if (name) snprintf(buffer, cap, "%s/%s_save%d.sav", folder, name, slot);
    else snprintf(buffer, cap, "%s/save%d.sav", folder, slot);
  }
  return true;
}

// Waits for the writer queue first, so a save still queued counts as occupied. The slot is
// occupied only when its file is a regular file with a size above zero.
bool slot_occupied(int slot) {
  state_writer_wait();
  char path[kSlotPathMax + 1];
  FileAttributes a;
  return slot_state_path(slot, path, sizeof path) && platform_file_attributes(path, &a) && a.is_regular && a.size > 0;
}

// Creates the saves folder on every call, without checking the result, before the path is built.
bool slot_action(int action, int slot) {
  if (action != kSlotSave && action != kSlotLoad) return false;
  char path[kSlotPathMax + 1];
  platform_make_dir(saves_folder());
  if (!slot_state_path(slot, path, sizeof path)) return false;
  printf("*** %s slot %d: %s\n", action == kSlotSave ? "Saving" : "Loading", slot, path);
  // The player waits for the state to be taken, not for the disk.
  if (action == kSlotSave) return save_state_to_file_later(path);
  return load_state_from_file(path);
}

void set_frame_capture(FrameCapture capture) { g_capture = capture; }

// Nearest neighbour sampling picks source row height*y/112 and column width*x/128. For a 256 x 224
// picture, thumbnail pixel (5, 3) reads source column 10 of row 6.
void scale_thumbnail(const uint32_t* pixels, int width, int height, uint32_t* out) {
  for (int y = 0; y < kThumbHeight; y++) {
    const uint32_t* row = pixels + size_t(height * y / kThumbHeight) * width;
    for (int x = 0; x < kThumbWidth; x++) out[y * kThumbWidth + x] = row[width * x / kThumbWidth] | 0xFF000000u;
  }
}

// Frames presented while the menu is open are ignored, so the latest picture stays the one from
// before it opened. Only the pointer and size are kept here.
void offer_latest_frame(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || state_menu_open()) return;
  g_thumbs.offered = pixels;
  g_thumbs.offered_width = width;
  g_thumbs.offered_height = height;
  g_thumbs.latest_valid = true;
}

// Does nothing when nothing was offered since the last settle. Clearing `offered` keeps a second
// call from scaling the same picture again.
void settle_latest_frame() {
  if (!g_thumbs.offered) return;
  scale_thumbnail(g_thumbs.offered, g_thumbs.offered_width, g_thumbs.offered_height, g_thumbs.latest);
  g_thumbs.offered = nullptr;
}

// The order matters. If the state save fails, nothing else happens. A successful host capture is
// used when there is one; otherwise the last offer is settled. The thumbnail is written only for
// slots 0-12 that have a picture, and then all thumbnails are read again so the menu shows the new
// one.
bool save_slot_with_thumbnail(int slot) {
  if (!slot_action(kSlotSave, slot)) return false;
  if (g_capture) {
    // 262144 pixels (1 MiB) kept in static storage rather than on the stack.
    static uint32_t frame[kFrameCaptureMax];
    int w = 0, h = 0;
    // A 512 x 448 capture (229376 pixels) fits and is accepted. A capture that fails or does not
    // fit falls back to the offered frame.
    if (g_capture(frame, kFrameCaptureMax, &w, &h) && w > 0 && h > 0 && size_t(w) * size_t(h) <= kFrameCaptureMax) {
      scale_thumbnail(frame, w, h, g_thumbs.latest);
      g_thumbs.latest_valid = true;
      g_thumbs.offered = nullptr;  // the capture is newer than any offer
    }
  }
  settle_latest_frame();
  if (slot >= 0 && slot < kMenuSlots && g_thumbs.latest_valid) write_thumbnail(slot);
  read_slot_thumbnails();
  return true;
}

// Every slot's present flag is replaced by the result of reading its file.
void read_slot_thumbnails() {
  for (int slot = 0; slot < kMenuSlots; slot++) g_thumbs.present[slot] = read_thumbnail(slot, g_thumbs.pixels[slot]);
}

// The pointer refers into the shared cache and shows new pixels after the next
// read_slot_thumbnails.
const uint32_t* slot_thumbnail(int slot) {
  if (slot < 0 || slot >= kMenuSlots || !g_thumbs.present[slot]) return nullptr;
  return g_thumbs.pixels[slot];
}
