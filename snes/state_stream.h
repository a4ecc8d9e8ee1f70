#pragma once
// The two-way serialiser every component's save-state routine is written
// against. One routine per component serves writing, reading and measuring,
// so the order of fields is the same in every direction by construction.
//
// Forms:
//   file    - buffered file write or read of exactly the length asked for
//   memory  - copies to or from a caller's buffer; with no buffer and the
//             write direction it only counts (measuring)
//   skip    - advances over a read-only buffer without storing anything
//             (the loader's validation pass)
// After the first error every further transfer does nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "state images copy little-endian fields straight from memory");

enum class StateDir : uint8_t { write, read };
enum class StateForm : uint8_t { file, memory, skip };

struct StateStream {
  void (*transfer)(StateStream* s, void* field, size_t length);
  // Copies bytes `offset` past the current position without moving it;
  // false when it cannot (writing, error already set, too few bytes left).
  bool (*peek)(StateStream* s, size_t offset, void* destination, size_t length);
  StateDir dir;
  StateForm form;
  bool error;
  FILE* file;
  uint8_t* buffer;            // memory form
  const uint8_t* source;      // memory form reading, skip form
  size_t capacity;
  size_t position;
  // One (pointer, length) pair to watch: when exactly that pair is
  // transferred, the position it starts at is stored to *watch_out.
  const void* watch_field;
  size_t watch_length;
  size_t* watch_out;
};

StateStream state_file_stream(FILE* file, StateDir dir);
// buffer may be null with StateDir::write: measuring.
StateStream state_memory_writer(uint8_t* buffer, size_t capacity);
StateStream state_memory_reader(const uint8_t* buffer, size_t length);
StateStream state_skip_stream(const uint8_t* buffer, size_t length);

// The version of the stream being written or read; writers use 11, the
// loader sets the file's own for the length of a load. 0 means 11.
// Version 11 carries only the used entries of the frame records.
constexpr uint32_t kStateFormatVersion = 11;
constexpr uint32_t kStateOldestVersion = 6;
extern uint32_t g_state_format_version;
inline uint32_t state_version() { return g_state_format_version ? g_state_format_version : kStateFormatVersion; }

inline bool state_writing(const StateStream* s) { return s->dir == StateDir::write; }
// True when a read has just delivered real bytes that may be stored into
// the live console: reading, not the skipping pass, no error so far.
inline bool state_applies(const StateStream* s) {
  return s->dir == StateDir::read && s->form != StateForm::skip && !s->error;
}
inline void state_fail(StateStream* s) { s->error = true; }

// The next `length` bytes of a memory reader, or null (other forms, or not
// that many left); lets a routine compare before it overwrites.
const uint8_t* state_read_view(const StateStream* s, size_t length);

// Little-endian packing for the fixed images that do not match a record's
// memory layout.
inline void state_put8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void state_put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
inline void state_put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline void state_put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
inline uint16_t state_get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t state_get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint64_t state_get64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
