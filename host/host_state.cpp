/*
 * Fills the global host state from the title descriptor and derives start-up settings from it and
 * the loaded configuration. Titles, frame rate and picture size fall back to defaults when the
 * descriptor leaves them out; the variant table gains an entry for the descriptor's own digest
 * when no listed variant carries it; the digests become bytes only when both are well-formed hex.
 * host_derive_startup_settings corrects configuration values in place and sets the window scale
 * that host_compute_window_size multiplies by.
 */
#include "host/host_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/rom/digest.h"

HostState g_host;

void host_state_from_descriptor(const TitleDescriptor* d) {
  g_host.descriptor = d;
  if (d->window_title && *d->window_title)
    snprintf(g_host.window_title, sizeof g_host.window_title, "%s", d->window_title);
  else
    snprintf(g_host.window_title, sizeof g_host.window_title, "%s (Recompiled)", d->display_name);
  if (d->launcher_title && *d->launcher_title)
    snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s", d->launcher_title);
  else
    snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s \xE2\x80\x94 Launcher",
             d->display_name);
  g_host.frame_rate = d->frame_rate > 0 ? d->frame_rate : kDefaultFrameRate;
  g_host.picture_width = d->width >= 1 ? d->width : 256;
  g_host.picture_height = d->height >= 1 ? d->height : 224;
}

void host_record_fatal_message(const char* message) {
  snprintf(g_host.fatal_message, sizeof g_host.fatal_message, "%s", message);
}

HostStartup g_startup;
RomVariant g_variant_table[kMaxVariants + 1];
char g_variant_label[kVariantLabelMax + 1];

void host_build_variant_table(const TitleDescriptor* d) {
  int n = 0;
  // At most kMaxVariants entries are copied; the table's extra slot leaves room for the
  // descriptor's own entry below.
  for (int i = 0; d->variants && i < d->variant_count && n < kMaxVariants; i++) g_variant_table[n++] = d->variants[i];
  bool listed = false;
  // Only a digest of exactly 64 characters counts, and a listed variant with the same digest keeps
  // it from being added twice.
  bool has_digest = d->rom_sha256 && strlen(d->rom_sha256) == 64;
  for (int i = 0; has_digest && i < n; i++)
    if (g_variant_table[i].sha256 && digest_text_equal(g_variant_table[i].sha256, d->rom_sha256)) listed = true;
  if (has_digest && !listed) {
    if (d->region && *d->region)
      snprintf(g_variant_label, sizeof g_variant_label, "%s (%s)", d->display_name, d->region);
    else
      snprintf(g_variant_label, sizeof g_variant_label, "%s", d->display_name);
    // The added entry is labelled with the display name and, when set, the region, e.g. "Name
    // (USA)"; a missing CRC becomes an empty string.
    g_variant_table[n++] = RomVariant{g_variant_label, d->rom_sha256, "", d->rom_crc32 ? d->rom_crc32 : "", ""};
  }
  g_host.variants = g_variant_table;
  g_host.variant_count = n;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void host_decode_identity(const TitleDescriptor* d) {
  g_host.identity_available = false;
  if (!d->rom_sha256 || !d->rom_crc32 || !digest_is_hex(d->rom_sha256, 64) || !digest_is_hex(d->rom_crc32, 8))
    return;
  // Each byte is two hex digits, high first, e.g. "a3" gives 0xA3; the hex checks above ensure
  // hex_value never returns -1 here.
  for (int i = 0; i < 32; i++)
    g_host.identity_sha256[i] = uint8_t(hex_value(d->rom_sha256[2 * i]) << 4 | hex_value(d->rom_sha256[2 * i + 1]));
  uint32_t crc = 0;
  // Each digit shifts the value left four bits, so "0000abcd" gives 0x0000ABCD.
  for (int i = 0; i < 8; i++) crc = crc << 4 | uint32_t(hex_value(d->rom_crc32[i]));
  g_host.identity_crc32 = crc;
  g_host.identity_available = true;
}

bool host_debug_port_valid(const char* text) {
  // The first character must be a digit, which rejects a sign or leading space that strtoul
  // accepts. Base 0 also takes 0x hex and leading-0 octal; the whole text must parse, without
  // overflow, to 1 through 65535.
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 0);
  return errno == 0 && end && *end == 0 && v >= 1 && v <= 65535;
}

static bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

void host_derive_startup_settings(const TitleDescriptor* d) {
  ConfigSettings& s = g_config.s;
  // Centres a wider picture: a width of 320 gives (320 - 256) / 2 = 32 on each side; narrower
  // pictures get 0.
  g_startup.widescreen_margin = d->widescreen ? (g_host.picture_width - 256) / 2 : 0;
  if (g_startup.widescreen_margin < 0) g_startup.widescreen_margin = 0;
  // Option value 1 selects the new renderer and 8 lifts the sprite limits; both may be set.
  g_startup.ppu_options = (s.new_renderer ? 1u : 0u) | (s.no_sprite_limits ? 8u : 0u);
  g_startup.start_fullscreen = s.fullscreen == 1 || s.fullscreen == 2;
  // A scale of 0 means 2 and anything above 10 becomes 10.
  g_startup.window_scale = s.window_scale == 0 ? 2 : (s.window_scale > 10 ? 10 : s.window_scale);
  // Out-of-range audio values are written back into the configuration: rates outside 11025 to
  // 48000 become 44100, 0 or more than 2 channels become 2, and sample counts that aren't powers
  // of two become 2048.
  if (s.audio_freq < 11025 || s.audio_freq > 48000) s.audio_freq = 44100;
  if (s.audio_channels == 0 || s.audio_channels > 2) s.audio_channels = 2;
  if (!is_power_of_two(s.audio_samples)) s.audio_samples = 2048;
}

void host_compute_window_size(const TitleDescriptor* d) {
  const ConfigSettings& s = g_config.s;
  // A configured width and height, both nonzero, replace the computed size and are not scaled.
  if (s.window_width != 0 && s.window_height != 0) {
    g_startup.window_width = s.window_width;
    g_startup.window_height = s.window_height;
    return;
  }
  // Without descriptor callbacks the width is 5/4 of the picture width: 256 gives (1280 + 2) / 4 =
  // 320, the height is 240, and scale 2 then gives 640 by 480.
  int w = d->window_width ? d->window_width(g_host.picture_width) : (g_host.picture_width * 5 + 2) / 4;
  int h = d->window_height ? d->window_height() : 240;
  g_startup.window_width = w * g_startup.window_scale;
  g_startup.window_height = h * g_startup.window_scale;
}

