#pragma once
// Save states: the whole console in one byte stream, in memory or in a file,
// with the title's guard envelope, and the loader that checks a state fully
// before it touches the running console.
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kStateFileMax = 16u << 20;  // 16 MiB
constexpr size_t kEnvelopeHeader = 48;
constexpr size_t kEnvelopeOverhead = 52;
constexpr size_t kIdentityMax = 31;

// Writes a state into buffer; with a null buffer returns the size needed.
// 0 means failure (refused by the title, identity unusable, buffer short).
size_t serialize_state(uint8_t* buffer, size_t capacity);
// Checks a state completely, then applies it. False leaves the console
// untouched unless the apply pass itself failed (which a checked state
// cannot make happen). keep_audio_ring keeps the S-DSP output ring as it is
// (rewind and run-ahead, which must not replay old sound).
bool apply_state(const uint8_t* buffer, size_t length, bool keep_audio_ring = false);

// The same steps for a payload already out of its envelope.
bool apply_payload(const uint8_t* payload, size_t length, bool keep_audio_ring);
// serialize_state with the given identity for the envelope (null: bare).
size_t serialize_with_identity(uint8_t* buffer, size_t capacity, const char* identity);

// State files always travel in the guard envelope: under the title's
// identity when it gives one, else under the first 31 hexadecimal digits of
// the loaded ROM's SHA-256. A file from another game, or one damaged on the
// disk (CRC-32), is refused before anything is touched.
const char* state_file_identity();

// A state file: written whole to "<path>.tmp", committed to the disk and
// then put in place, so a failed or killed save leaves the previous file.
// Returns once the file is on the disk.
bool save_state_to_file(const char* path);
// The same file, with the state taken now and the write left to the writer
// thread (state_writer.h): returns once the state is taken and queued. A
// write that fails later is reported by state_writer_take_failure.
bool save_state_to_file_later(const char* path);
// The file write itself (temporary file, commit, rename); prints "Save write
// error: %s" when it fails.
bool write_state_file(const char* path, const uint8_t* bytes, size_t size);
// Reads a file of 1 byte to 16 MiB and applies it.
bool load_state_from_file(const char* path);
// The same for a file's bytes already in memory.
bool load_state_from_bytes(const uint8_t* bytes, size_t length);

// Raised by every successful load and every console reset.
uint32_t state_load_count();
void state_raise_load_count();
// Run-ahead puts the counter back after a rollback, which is not a load.
void state_set_load_count(uint32_t value);

// Test seam: replaces the write of each block of the temporary file (returns
// the bytes written, like fwrite). nullptr restores fwrite.
using StateFileWrite = size_t (*)(const void* data, size_t size, FILE* file);
void state_set_file_write(StateFileWrite fn);
