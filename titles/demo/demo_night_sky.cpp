// The night-sky package's trusted plugin: Star Catch paints its sky with an
// HDMA table of fixed colours in ROM. At activation the table in the loaded
// image is repainted from dusk into the night tint the player picked; the
// reset puts the original bytes back, so switching the feature off and
// starting again shows the stock sky.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mods/mod_plugin.h"
#include "snes/cart/cart.h"

namespace {

// 56 steps of (line count 4, red entry, blue entry), then the end mark.
constexpr int kSkySteps = 56;
constexpr uint32_t kSkyBytes = kSkySteps * 3 + 1;

uint8_t g_original[kSkyBytes];
uint32_t g_offset = 0;
bool g_patched = false;

bool looks_like_sky(const uint8_t* p) {
  for (int i = 0; i < kSkySteps; i++)
    if (p[i * 3] != 4 || (p[i * 3 + 1] & 0xE0) != 0x20 || (p[i * 3 + 2] & 0xE0) != 0x80) return false;
  return p[kSkySteps * 3] == 0;
}

bool find_sky(uint32_t* offset) {
  if (!g_cart.rom || g_cart.rom_file_size < kSkyBytes) return false;
  for (uint32_t at = 0; at + kSkyBytes <= g_cart.rom_file_size; at++)
    if (looks_like_sky(g_cart.rom + at)) {
      *offset = at;
      return true;
    }
  return false;
}

void restore() {
  if (g_patched && g_cart.rom) memcpy(g_cart.rom + g_offset, g_original, kSkyBytes);
  g_patched = false;
}

// Top colour and horizon colour (red, blue on the fixed-colour scale 0-31)
// of each tint; the gradient runs between them.
struct Tint {
  const char* name;
  int top_r, top_b, low_r, low_b;
};
const Tint kTints[] = {
    {"dusk", 1, 8, 10, 14},
    {"midnight", 0, 4, 2, 10},
    {"aurora", 0, 6, 8, 20},
};

void activate(const ModPluginApi* api) {
  api->add_reset(restore);
  uint32_t offset = 0;
  if (!find_sky(&offset)) return;
  const char* tint_name = api->option_value(api, "tint");
  const char* brightness_text = api->option_value(api, "brightness");
  const Tint* tint = &kTints[0];
  for (const Tint& t : kTints)
    if (tint_name && strcmp(tint_name, t.name) == 0) tint = &t;
  double brightness = (brightness_text ? atoi(brightness_text) : 12) / 15.0;
  g_offset = offset;
  memcpy(g_original, g_cart.rom + offset, kSkyBytes);
  uint8_t* p = g_cart.rom + offset;
  for (int i = 0; i < kSkySteps; i++) {
    double f = i / double(kSkySteps - 1);
    int r = int(std::lround((tint->top_r + (tint->low_r - tint->top_r) * f) * brightness));
    int b = int(std::lround((tint->top_b + (tint->low_b - tint->top_b) * f) * brightness));
    p[i * 3 + 1] = uint8_t(0x20 | (r & 31));
    p[i * 3 + 2] = uint8_t(0x80 | (b & 31));
  }
  g_patched = true;
}

const bool g_registered = mod_register_trusted_plugin("demo.night-sky", activate);

}  // namespace
