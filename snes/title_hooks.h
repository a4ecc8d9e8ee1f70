#pragma once
// The title's hook record. Read-only data of the title's generated code; the
// console core keeps a pointer to it from console creation on and tests every
// hook before calling it.
#include <cstddef>
#include <cstdint>

struct StateStream;

struct TitleHooks {
  const char* short_name = {};
  void (*on_console_create)() = {};
  void (*run_frame)() = {};  // required
  void (*draw_frame)() = {};
  const void* reserved = {};
  const char* state_prefix = {};
  void (*save_extra_state)(StateStream* stream) = {};
  void (*load_extra_state)(StateStream* stream, uint32_t version) = {};
  void (*after_state_load)(uint32_t version) = {};
  void (*reset_program)() = {};
  void (*on_console_reset)() = {};
  int32_t coverage_default = {};
  uint32_t min_state_version = {};
  size_t (*snapshot_extra_size)() = {};
  size_t (*save_snapshot_extra)(uint8_t* buffer, size_t capacity) = {};
  bool (*load_snapshot_extra)(const uint8_t* buffer, size_t length) = {};
  const char* (*state_identity)() = {};
  bool (*validate_state)(const uint8_t* payload, size_t length) = {};
  bool (*may_save_state)() = {};
  bool (*input_filter)(uint32_t* input_word) = {};  // seats 0 and 1, 24 bits
  void (*after_frame)() = {};
};

// Set once by the host before the console is created.
extern const TitleHooks* g_title_hooks;
