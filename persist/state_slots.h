#pragma once
// Save-state slots in the run's saves folder, their thumbnails, and the
// latest-frame picture the thumbnails are made from.
#include <cstddef>
#include <cstdint>

constexpr int kMenuSlots = 13;       // slots 0-11 and the quick slot
constexpr int kQuickSlot = 12;
constexpr int kHotkeySlots = 20;     // the command table reaches slots 0-19
constexpr size_t kSlotPathMax = 127;
constexpr int kThumbWidth = 128;
constexpr int kThumbHeight = 112;
constexpr size_t kThumbHeaderSize = 12;
constexpr size_t kFrameCaptureMax = 262144;  // pixels

enum SlotAction { kSlotSave = 1, kSlotLoad = 2 };

// "<saves>/<prefix><n>.sav" and the like; false when the slot is negative.
bool slot_state_path(int slot, char* buffer, size_t capacity);
bool slot_occupied(int slot);
// Action 1 saves, 2 loads the slot's file; returns success.
bool slot_action(int action, int slot);
// The menu's save: the state, then the slot's thumbnail from the picture on
// screen, then every thumbnail read again.
bool save_slot_with_thumbnail(int slot);

// The host's picture source for thumbnails: copies the picture now on screen
// (0x00RRGGBB) into out (at most kFrameCaptureMax pixels) and says its size.
using FrameCapture = bool (*)(uint32_t* out, size_t capacity, int* width, int* height);
void set_frame_capture(FrameCapture capture);
// Every presented frame, unless the menu is open: the picture becomes the
// latest-frame image. It is only remembered here and scaled when a thumbnail
// is made, so the pixels must stay as they are until the next offer or
// settle_latest_frame (the host offers its own picture buffer, which only the
// next frame rewrites).
void offer_latest_frame(const uint32_t* pixels, int width, int height);
// Scales the picture offered last into the latest-frame image now.
void settle_latest_frame();

// Thumbnails of slots 0-12 as last read (null when a slot has none).
void read_slot_thumbnails();
const uint32_t* slot_thumbnail(int slot);

// Nearest-neighbour scale to 128 x 112 with the top byte forced to 0xFF.
void scale_thumbnail(const uint32_t* pixels, int width, int height, uint32_t* out);
