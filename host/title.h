/*
 * Declares the records a title hands to talvor_desktop_main: the TitleDescriptor with its names,
 * digests, sizes, flags and optional callbacks, the RomVariant list of known dumps, the
 * PictureRect a viewport callback fills, and the AudioPlayer function table. Members of
 * RomVariant, AudioPlayer and TitleDescriptor are value-initialised, so a title sets only what it
 * uses and the rest stay null or zero.
 */
#pragma once
// The per-title records handed to the runtime's entry.
#include <cstdint>

#include "snes/title_hooks.h"

// Only declared here; the descriptor refers to them through pointers.
struct FrameStats;
struct LauncherConfig;

// One known dump of the game. Digests may be empty; they compare without
// regard to case.
struct RomVariant {
  const char* label = {};
  const char* sha256 = {};
  const char* sha1 = {};
  const char* crc32 = {};
  const char* note = {};
};

struct PictureRect {
  int x, y, w, h;
};

// Optional audio-player object a title may create; reset is called once after
// creation and with -1 on every console reset.
struct AudioPlayer {
  void (*destroy)(AudioPlayer* self) = {};
  void (*render)(AudioPlayer* self, int16_t* samples, int frames) = {};
  void (*reset)(AudioPlayer* self, int arg) = {};
};

struct TitleDescriptor {
  const char* display_name = {};  // required
  const char* window_title = {};
  const char* launcher_title = {};
  const char* region = {};
  const char* rom_file_name = {};
  const char* rom_sha256 = {};
  const char* rom_crc32 = {};
  const char* mod_game_id = {};
  const char* version = {};
  const char* env_prefix = {};
  const char* sram_path = {};
  const char* default_config = {};
  const TitleHooks* game_info = {};  // required
  int32_t players = {};
  int32_t launcher_flag_a = {};
  int32_t launcher_flag_b = {};
  double frame_rate = {};
  int32_t width = {};
  int32_t height = {};
  // Nonzero makes the picture processor's rows as wide as the picture instead of 256 pixels.
  int32_t widescreen = {};
  int32_t alt_state_keys = {};
  int32_t offer_display_aspect = {};
  int32_t offer_shaders = {};
  AudioPlayer* (*create_audio_player)() = {};
  const void* (*launcher_provider)() = {};
  void (*on_config_loaded)() = {};
  void (*on_rom_loaded)(const uint8_t* bytes, uint32_t size) = {};
  void (*on_reset)() = {};
  void (*on_frame_begin)(double seconds) = {};
  void (*on_frame_stats)(const FrameStats* record, double seconds) = {};
  // A null callback is never called; the host checks each member before use, as compose_picture
  // and presentation_rate show.
  bool (*keep_pace)() = {};
  void (*presentation_size)(int drawable_w, int drawable_h, int* width, int* height) = {};
  void (*on_frame_end)(uint64_t frame_number) = {};
  void (*on_frame_pixels)(const uint32_t* pixels, uint64_t frame_number) = {};
  // Returning true means the title has written the whole picture into dest, whose pitch is in
  // bytes; false makes the host copy the picture processor's rows itself.
  bool (*compose_picture)(uint32_t* dest, int pitch, const uint32_t* pixels, int width, int height,
                          float blend_factor) = {};
  // The host calls it with 0; a positive result sets the swap interval to 0, whatever the vsync
  // setting.
  double (*presentation_rate)(double display_rate) = {};
  int (*window_width)(int picture_width) = {};
  int (*window_height)() = {};
  void (*viewport)(int texture_w, int texture_h, int drawable_w, int drawable_h, PictureRect* rect) = {};
  // presentation_mode_count gives the number of entries here.
  const char* const* presentation_modes = {};
  int32_t presentation_mode_count = {};
  const char* presentation_mode_label = {};
  const char* presentation_mode_help = {};
  // accepted_sha1_count gives the number of entries here.
  const char* const* accepted_sha1 = {};
  int32_t accepted_sha1_count = {};
  int32_t rewind_settings = {};
  int32_t ingame_launcher = {};
  void (*customize_launcher)(LauncherConfig* config) = {};
  void (*on_shutdown)() = {};
  // variant_count gives the number of entries here.
  const RomVariant* variants = {};
  int32_t variant_count = {};
  const char* rom_hint = {};
  void (*on_frame_pixels_late)(const uint32_t* pixels, uint64_t frame_number) = {};
};

int talvor_desktop_main(const TitleDescriptor* descriptor, int argc, char** argv);
