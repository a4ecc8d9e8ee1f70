// Save states in memory and in files: header, the console's routine, the
// timing tail, the title's own data; the guard envelope; the two-pass loader.
//
// Payload:
//   offset  width  content
//   0       4      "SLTR" ("SLP1" for a board with a DSP-1)
//   4       4      version, 11 when written (6 to 11 are read)
//   8       ...    the console's routine (snes_state.cpp)
//   ...     ...    the timing tail (runtime_state.cpp), when present
//   ...     ...    the title's own data (save_extra_state), when present
// Guard envelope, when the title gives an identity:
//   0 "RSGUARD" + byte 1; 8 payload length L (64-bit); 16 identity, 32 bytes
//   zero-padded; 48 payload; 48 + L CRC-32 of bytes 0 .. 48 + L - 1.
#include "persist/save_state.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "persist/state_writer.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "runtime/runtime_state.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_state.h"
#include "snes/coproc/coproc.h"
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"
#include "snes/snes_state.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr uint8_t kEnvelopeMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 1};
constexpr size_t kFileBlock = 64 * 1024;

uint32_t g_load_count = 0;
StateFileWrite g_file_write = nullptr;

struct AudioLockScope {
  AudioLockScope() { apu_audio_lock(); }
  ~AudioLockScope() { apu_audio_unlock(); }
};

bool title_allows() {
  const TitleHooks* h = g_title_hooks;
  return !(h && h->may_save_state && !h->may_save_state());
}

// The identity text, or null when the title has none. *usable is false when
// it has one of a length the envelope cannot carry.
const char* title_identity(bool* usable) {
  *usable = true;
  const TitleHooks* h = g_title_hooks;
  const char* id = h && h->state_identity ? h->state_identity() : nullptr;
  if (!id) return nullptr;
  size_t n = strlen(id);
  *usable = n >= 1 && n <= kIdentityMax;
  return id;
}

void write_payload(StateStream* s) {
  uint8_t header[8];
  memcpy(header, cart_state_magic(&g_cart), 4);
  state_put32(header + 4, kStateFormatVersion);
  s->transfer(s, header, sizeof header);
  AudioLockScope lock;
  uint32_t previous = g_state_format_version;
  g_state_format_version = kStateFormatVersion;
  snes_state(&g_snes, s);
  runtime_state(s);
  if (g_title_hooks && g_title_hooks->save_extra_state) g_title_hooks->save_extra_state(s);
  g_state_format_version = previous;
}

// Everything after the header, in read direction; returns whether a timing
// tail was met.
bool read_payload_body(StateStream* s) {
  snes_state(&g_snes, s);
  return runtime_state(s);
}

uint32_t crc32_of(const uint8_t* data, size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n) {
    uInt chunk = n > (1u << 30) ? (1u << 30) : uInt(n);
    crc = crc32(crc, data, chunk);
    data += chunk;
    n -= chunk;
  }
  return uint32_t(crc);
}

// Finds the payload inside buffer: bare, or inside a checked envelope.
bool unwrap(const uint8_t* buffer, size_t length, const char* id, const uint8_t** payload, size_t* payload_length) {
  if (length >= 8 && memcmp(buffer, kEnvelopeMagic, 8) == 0) {
    if (!id || length < kEnvelopeOverhead) return false;
    uint64_t l = state_get64(buffer + 8);
    if (l != length - kEnvelopeOverhead) return false;
    char field[32] = {};
    memcpy(field, id, strlen(id));
    if (memcmp(buffer + 16, field, 32) != 0) return false;
    if (state_get32(buffer + kEnvelopeHeader + l) != crc32_of(buffer, kEnvelopeHeader + l)) return false;
    *payload = buffer + kEnvelopeHeader;
    *payload_length = size_t(l);
    return true;
  }
  if (id) return false;
  *payload = buffer;
  *payload_length = length;
  return true;
}

}  // namespace

const char* state_file_identity() {
  bool usable;
  const char* id = title_identity(&usable);
  if (id) return usable ? id : nullptr;
  // No identity from the title: the loaded ROM's own digest names the game,
  // so a file from another game, or one damaged on the disk, is refused.
  static const uint8_t* digested_rom = nullptr;
  static uint32_t digested_size = 0;
  static char text[kIdentityMax + 1];
  if (!g_cart.rom || !g_cart.rom_file_size) return "no-rom";
  if (digested_rom != g_cart.rom || digested_size != g_cart.rom_file_size) {
    uint8_t sha[32];
    platform_sha256(g_cart.rom, g_cart.rom_file_size, sha);
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < kIdentityMax; i++) text[i] = kHex[(sha[i / 2] >> (i % 2 ? 0 : 4)) & 15];
    text[kIdentityMax] = 0;
    digested_rom = g_cart.rom;
    digested_size = g_cart.rom_file_size;
  }
  return text;
}

uint32_t state_load_count() { return g_load_count; }
void state_raise_load_count() { g_load_count++; }
void state_set_load_count(uint32_t value) { g_load_count = value; }
void state_set_file_write(StateFileWrite fn) { g_file_write = fn; }

size_t serialize_state(uint8_t* buffer, size_t capacity) {
  if (!title_allows()) return 0;
  bool usable;
  const char* id = title_identity(&usable);
  if (id && !usable) return 0;
  return serialize_with_identity(buffer, capacity, id);
}

size_t serialize_with_identity(uint8_t* buffer, size_t capacity, const char* id) {
  if (!snes_exists()) return 0;
  size_t offset = id ? kEnvelopeHeader : 0;
  if (buffer && capacity < offset) return 0;
  StateStream s = state_memory_writer(buffer ? buffer + offset : nullptr, buffer ? capacity - offset : 0);
  write_payload(&s);
  if (s.error) return 0;
  size_t payload = s.position;
  if (!id) return payload;
  size_t total = payload + kEnvelopeOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kEnvelopeMagic, 8);
  state_put64(buffer + 8, payload);
  memset(buffer + 16, 0, 32);
  memcpy(buffer + 16, id, strlen(id));
  state_put32(buffer + kEnvelopeHeader + payload, crc32_of(buffer, kEnvelopeHeader + payload));
  return total;
}

bool apply_state(const uint8_t* buffer, size_t length, bool keep_audio_ring) {
  if (!buffer || length > kStateFileMax || !title_allows()) return false;
  bool usable;
  const char* id = title_identity(&usable);
  if (id && !usable) return false;
  const uint8_t* payload = nullptr;
  size_t n = 0;
  if (!unwrap(buffer, length, id, &payload, &n)) return false;
  return apply_payload(payload, n, keep_audio_ring);
}

bool apply_payload(const uint8_t* payload, size_t n, bool keep_audio_ring) {
  if (!snes_exists() || !payload || n < 8 || n > kStateFileMax || !title_allows()) return false;
  if (memcmp(payload, cart_state_magic(&g_cart), 4) != 0) return false;
  uint32_t version = state_get32(payload + 4);
  if (version < kStateOldestVersion || version > kStateFormatVersion) return false;
  const TitleHooks* hooks = g_title_hooks;
  if (hooks && version < hooks->min_state_version) return false;
  if (hooks && hooks->validate_state && !hooks->validate_state(payload, n)) return false;

  AudioLockScope lock;
  uint32_t previous = g_state_format_version;

  // Validation pass: walks the whole layout without storing anything, so a
  // file that is short, misaligned or from another layout is refused here.
  g_state_format_version = version;
  StateStream check = state_skip_stream(payload + 8, n - 8);
  read_payload_body(&check);
  g_state_format_version = previous;
  if (check.error) return false;

  Sdsp& dsp = g_snes.apu->dsp;
  static SdspFrame kept_ring[kSdspRingFrames];
  uint32_t kept_write = dsp.ring_write, kept_read = dsp.ring_read;
  if (keep_audio_ring) memcpy(kept_ring, dsp.ring, sizeof kept_ring);

  g_state_format_version = version;
  StateStream in = state_memory_reader(payload + 8, n - 8);
  bool had_tail = read_payload_body(&in);
  if (!in.error && in.position < in.capacity && hooks && hooks->load_extra_state)
    hooks->load_extra_state(&in, version);
  bool failed = in.error;
  g_state_format_version = previous;

  if (keep_audio_ring) {
    memcpy(dsp.ring, kept_ring, sizeof kept_ring);
    dsp.ring_write = kept_write;
    dsp.ring_read = kept_read;
  } else if (!failed) {
    apu_resampler_reset();
  }
  if (failed) return false;
  // Without the timing tail the scheduler takes up from the CPU's clock.
  if (!had_tail) g_snes.cycles = g_cpu.master_clock;
  coproc_resume_at(&g_cart, g_cpu.coproc_clock);
  if (hooks && hooks->after_state_load) hooks->after_state_load(version);
  g_load_count++;
  return true;
}

namespace {

// The whole file in memory, in its envelope; empty when the state cannot be
// taken.
std::vector<uint8_t> state_file_bytes() {
  const char* id = state_file_identity();
  if (!id) return {};
  size_t size = serialize_with_identity(nullptr, 0, id);
  if (!size) return {};
  std::vector<uint8_t> bytes(size);
  if (serialize_with_identity(bytes.data(), size, id) != size) return {};
  return bytes;
}

}  // namespace

bool write_state_file(const char* path, const uint8_t* bytes, size_t size) {
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    printf("Failed fopen for save: %s\n", path);
    return false;
  }
  bool ok = true;
  for (size_t at = 0; ok && at < size; at += kFileBlock) {
    size_t chunk = size - at < kFileBlock ? size - at : kFileBlock;
    size_t done = g_file_write ? g_file_write(bytes + at, chunk, f) : fwrite(bytes + at, 1, chunk, f);
    ok = done == chunk;
  }
  ok = fflush(f) == 0 && ok;
  ok = ok && platform_flush_to_disk(f);
  ok = fclose(f) == 0 && ok;
  // A plain rename would not replace an older file of that name on Windows.
  if (!ok || !platform_replace_file(tmp.c_str(), path)) {
    printf("Save write error: %s\n", path);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool save_state_to_file(const char* path) {
  if (!path || !*path || !title_allows()) return false;
  std::vector<uint8_t> bytes = state_file_bytes();
  if (bytes.empty()) return false;
  // A queued save of the same file must not land after this one.
  state_writer_wait();
  return write_state_file(path, bytes.data(), bytes.size());
}

bool save_state_to_file_later(const char* path) {
  if (!path || !*path || !title_allows()) return false;
  std::vector<uint8_t> bytes = state_file_bytes();
  if (bytes.empty()) return false;
  if (state_writer_submit(path, std::move(bytes))) return true;
  bytes = state_file_bytes();
  return !bytes.empty() && write_state_file(path, bytes.data(), bytes.size());
}

bool load_state_from_file(const char* path) {
  if (!path || !*path || !title_allows()) return false;
  state_writer_wait();
  std::vector<uint8_t> bytes;
  if (platform_read_file(path, kStateFileMax, &bytes) != ReadStatus::ok || bytes.empty()) return false;
  return load_state_from_bytes(bytes.data(), bytes.size());
}

bool load_state_from_bytes(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0 || length > kStateFileMax || !title_allows()) return false;
  const char* id = state_file_identity();
  const uint8_t* payload = nullptr;
  size_t n = 0;
  if (!id || !unwrap(bytes, length, id, &payload, &n)) return false;
  return apply_payload(payload, n, false);
}
