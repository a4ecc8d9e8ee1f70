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
  char fatal_message[256];
};

extern HostState g_host;

// Makes the descriptor current and derives titles, rate and picture size.
void host_state_from_descriptor(const TitleDescriptor* d);
void host_record_fatal_message(const char* message);
