#pragma once
// Process-wide values the entry derives once from the title descriptor.
#include <cstdint>

#include "host/title.h"

constexpr int kWindowTitleMax = 127;
constexpr int kLauncherTitleMax = 159;
constexpr int kRomPathMax = 1023;
constexpr int kVariantLabelMax = 159;
constexpr double kDefaultFrameRate = 60.098811862;

struct HostState {
  const TitleDescriptor* descriptor;
  char window_title[kWindowTitleMax + 1];
  char launcher_title[kLauncherTitleMax + 1];
  double frame_rate;
  int picture_width;
  int picture_height;
  // Known-variant table: the title's rows plus room for the descriptor's own.
  const RomVariant* variants;
  int variant_count;
  char rom_path[kRomPathMax + 1];
  const char* program_path;
  // Descriptor identity (rom_sha256 + rom_crc32 decoded).
  bool identity_available;
  uint8_t identity_sha256[32];
  uint32_t identity_crc32;
  int ports;  // controller ports handled, players clamped to 2..8
  char fatal_message[512];
};

extern HostState g_host;

// Makes the descriptor current and derives titles, rate and picture size.
void host_state_from_descriptor(const TitleDescriptor* d);
void host_record_fatal_message(const char* message);

// Start-up values derived from the settings (start-up step 23 and 26).
struct HostStartup {
  int widescreen_margin;  // columns on each side
  uint32_t ppu_options;   // NewRenderer | NoSpriteLimits << 3
  bool start_fullscreen;
  int window_scale;
  int window_width;
  int window_height;
  bool script_timed_out;
};
extern HostStartup g_startup;

constexpr int kMaxVariants = 32;
// The known-variant table: the title's rows plus the descriptor's own dump.
extern RomVariant g_variant_table[kMaxVariants + 1];
extern char g_variant_label[kVariantLabelMax + 1];
void host_build_variant_table(const TitleDescriptor* d);
// Decodes rom_sha256 and rom_crc32 into the descriptor identity.
void host_decode_identity(const TitleDescriptor* d);
// Step 22's check of TALVOR_DEBUG_PORT: a whole number 1..65535.
bool host_debug_port_valid(const char* text);
// Step 23: widescreen margin, renderer options, fullscreen, scale, audio repairs.
void host_derive_startup_settings(const TitleDescriptor* d);
// Step 26: the window size at start.
void host_compute_window_size(const TitleDescriptor* d);
