/*
 * Turns a chord text such as "Select+R3" into two masks, one over the controller word and one over
 * raw gamepad buttons, then reports the frame the chord becomes held. gesture_parse handles "none"
 * and the default; it falls back to the default text when the given text is unusable. parse_into
 * does the tokenizing. gesture_update keeps the last held state inside the PadGesture, so it must
 * be called every frame on the same struct for edge detection to work.
 */
#include "host/input/input_gesture.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/input/gamepad_map.h"
#include "host/input/input_controls.h"

namespace {

struct Token {
  const char* name;
  uint16_t word;
  uint32_t raw;
};
// Tokens are compared whole after lowering, so "l" and "l3" are distinct. L3 and R3 set only
// raw_mask, and "back" is a second name for Select.
const Token kTokens[] = {
    {"r3", 0, 1u << kPadButtonRightStick}, {"l3", 0, 1u << kPadButtonLeftStick},
    {"b", kPadB, 0},       {"y", kPadY, 0},         {"select", kPadSelect, 0}, {"back", kPadSelect, 0},
    {"start", kPadStart, 0}, {"up", kPadUp, 0},     {"down", kPadDown, 0},     {"left", kPadLeft, 0},
    {"right", kPadRight, 0}, {"a", kPadA, 0},       {"x", kPadX, 0},           {"l", kPadL, 0},
    {"r", kPadR, 0},
};

// Returns false on an unknown token or fewer than two buttons; out is filled
// either way.
bool parse_into(const char* text, const char* label, const char* key, PadGesture* out, bool quiet) {
  char lower[64];
  size_t n = 0;
  // Only the first 63 characters are kept; longer text is cut.
  for (; text[n] && n + 1 < sizeof lower; n++) lower[n] = char(tolower(static_cast<unsigned char>(text[n])));
  lower[n] = 0;
  *out = PadGesture{};
  int buttons = 0;
  bool unknown = false;
  const char* p = lower;
  // Runs of '+' and spaces separate tokens. A token longer than 23 characters keeps only its first
  // 23.
  while (*p) {
    while (*p == '+' || *p == ' ') p++;
    if (!*p) break;
    char token[24];
    size_t len = 0;
    while (*p && *p != '+' && *p != ' ') {
      if (len + 1 < sizeof token) token[len++] = *p;
      p++;
    }
    token[len] = 0;
    const Token* found = nullptr;
    for (const Token& t : kTokens)
      if (strcmp(token, t.name) == 0) found = &t;
    if (!found) {
      if (!quiet) printf("[%s] unknown button \"%s\" in [Controller] %s\n", label, token, key);
      unknown = true;
      // An unknown token does not stop parsing, and later tokens are still added.
      continue;
    }
    out->word_mask |= found->word;
    out->raw_mask |= found->raw;
    buttons++;
  }
  // enabled is set even when the parse fails; callers go by the return value.
  out->enabled = true;
  // Example: "Select" alone counts 1 button and fails. "Select+Select" counts 2 even though it
  // sets one bit.
  return !unknown && buttons >= 2;
}

}  // namespace

PadGesture gesture_parse(const char* text, const char* label, const char* key, const char* fallback) {
  PadGesture g;
  // A null or empty text means the fallback.
  if (!text || !*text) text = fallback;
  char lower[64];
  size_t n = 0;
  for (; text[n] && n + 1 < sizeof lower; n++) lower[n] = char(tolower(static_cast<unsigned char>(text[n])));
  lower[n] = 0;
  // "none" is matched on the lowered copy, so any case works. The zeroed result has enabled false
  // and never fires.
  if (strcmp(lower, "none") == 0) {
    printf("[%s] pad gesture disabled ([Controller] %s = none)\n", label, key);
    return PadGesture{};
  }
  if (parse_into(text, label, key, &g, false)) return g;
  printf("[%s] \"%s\" is not a usable gesture; using %s\n", label, text, fallback);
  // The fallback is parsed quietly, and its result is returned even if it fails too.
  parse_into(fallback, label, key, &g, true);
  return g;
}

bool gesture_update(PadGesture* g, uint16_t word, uint32_t raw_held) {
  // A gesture with both masks empty never counts as held. Otherwise every bit of both masks must
  // be down.
  bool held = g->enabled && (g->word_mask || g->raw_mask) && (word & g->word_mask) == g->word_mask &&
              (raw_held & g->raw_mask) == g->raw_mask;
  // Rising edge only: holding the chord fires once, and it must be released before it can fire
  // again.
  bool fired = held && !g->held;
  g->held = held;
  return fired;
}
