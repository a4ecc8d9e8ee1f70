// The three forms of the state stream.
#include "snes/state_stream.h"

// 0 is read as kStateFormatVersion by state_version.
uint32_t g_state_format_version = 0;

namespace {

// Called before the position moves, so the stored value is where the watched field starts.
void note_watch(StateStream* s, const void* field, size_t length) {
  if (s->watch_out && field == s->watch_field && length == s->watch_length) *s->watch_out = s->position;
}

// A short read or write sets the error, yet the position still advances by the bytes actually
// moved.
void file_transfer(StateStream* s, void* field, size_t length) {
  if (s->error || length == 0) return;
  size_t done = s->dir == StateDir::write ? fwrite(field, 1, length, s->file) : fread(field, 1, length, s->file);
  if (done != length) s->error = true;
  s->position += done;
}

bool no_peek(StateStream*, size_t, void*, size_t) { return false; }

// The bounds tests compare length with capacity minus position, so the sum cannot overflow. A
// failed transfer leaves the position unchanged, and the watch is noted only for transfers that go
// ahead.
void memory_transfer(StateStream* s, void* field, size_t length) {
  if (s->error) return;
  if (s->dir == StateDir::write) {
    if (!s->buffer) {
      note_watch(s, field, length);
      s->position += length;
      return;
    }
    if (length > s->capacity - s->position) {
      s->error = true;
      return;
    }
    note_watch(s, field, length);
    memcpy(s->buffer + s->position, field, length);
  } else {
    // A reader made with a null buffer already has its error set, and this test also refuses it
    // here.
    if (!s->source || length > s->capacity - s->position) {
      s->error = true;
      return;
    }
    note_watch(s, field, length);
    memcpy(field, s->source + s->position, length);
  }
  s->position += length;
}

// Bounds are checked against the source length as for a memory reader. The field is never touched
// except to match the watch.
void skip_transfer(StateStream* s, void* field, size_t length) {
  if (s->error) return;
  if (length > s->capacity - s->position) {
    s->error = true;
    return;
  }
  note_watch(s, field, length);
  s->position += length;
}

bool source_peek(StateStream* s, size_t offset, void* destination, size_t length) {
  if (s->error || s->dir != StateDir::read || !s->source) return false;
  size_t left = s->capacity - s->position;
  // Offset and length are checked in two steps so their sum cannot overflow. For example, with 10
  // bytes left, offset 8 and length 3 are refused, since 3 > 10 − 8.
  if (offset > left || length > left - offset) return false;
  memcpy(destination, s->source + s->position + offset, length);
  return true;
}

StateStream blank(StateDir dir, StateForm form) {
  StateStream s = {};
  s.dir = dir;
  s.form = form;
  s.peek = no_peek;
  return s;
}

}  // namespace

StateStream state_file_stream(FILE* file, StateDir dir) {
  StateStream s = blank(dir, StateForm::file);
  s.transfer = file_transfer;
  s.file = file;
  s.error = file == nullptr;
  return s;
}

StateStream state_memory_writer(uint8_t* buffer, size_t capacity) {
  StateStream s = blank(StateDir::write, StateForm::memory);
  s.transfer = memory_transfer;
  s.buffer = buffer;
  // A null buffer gives capacity 0 with no error, which is the measuring writer: memory_transfer
  // only counts.
  s.capacity = buffer ? capacity : 0;
  return s;
}

StateStream state_memory_reader(const uint8_t* buffer, size_t length) {
  StateStream s = blank(StateDir::read, StateForm::memory);
  s.transfer = memory_transfer;
  s.peek = source_peek;
  s.source = buffer;
  s.capacity = buffer ? length : 0;
  s.error = buffer == nullptr;
  return s;
}

StateStream state_skip_stream(const uint8_t* buffer, size_t length) {
  StateStream s = blank(StateDir::read, StateForm::skip);
  s.transfer = skip_transfer;
  s.peek = source_peek;
  s.source = buffer;
  s.capacity = buffer ? length : 0;
  s.error = buffer == nullptr;
  return s;
}

const uint8_t* state_read_view(const StateStream* s, size_t length) {
  // Only a memory-form reader has bytes in place to view. File and skip streams get null.
  if (s->error || s->dir != StateDir::read || s->form != StateForm::memory || !s->source) return nullptr;
  if (length > s->capacity - s->position) return nullptr;
  return s->source + s->position;
}
