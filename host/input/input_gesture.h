#pragma once
// Pad gestures: button chords on player 1's pad that open rewind and the
// in-game launcher.
#include <cstdint>

struct PadGesture {
  uint16_t word_mask;  // controller-word buttons
  uint32_t raw_mask;   // gamepad buttons the controller word has no bit for (L3, R3)
  bool enabled;
  bool held;
};

// Parses a gesture text. label names it in messages ("rewind"), key is its
// setting ("RewindGesture"), fallback the default text. An empty text means
// the default.
PadGesture gesture_parse(const char* text, const char* label, const char* key, const char* fallback);
// True once, when the chord becomes held.
bool gesture_update(PadGesture* g, uint16_t word, uint32_t raw_held);
