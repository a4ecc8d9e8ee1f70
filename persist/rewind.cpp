// The rewind ring: set-up from the settings and the environment, capture
// every interval frames into reused buffers, the browser's selection, commit
// and back-out.
#include "persist/rewind.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "persist/save_state.h"

namespace {

// One slot: a serialized state in a reused heap buffer (length used of capacity held), the picture
// of its moment if one was offered, and whether the last capture into it succeeded.
struct RewindEntry {
  uint8_t* data;
  size_t length;
  size_t capacity;
  uint32_t thumbnail[kRewindThumbWidth * kRewindThumbHeight];
  bool has_thumbnail;
  bool valid;
};

struct RewindSettings {
  bool enabled = true;
  int depth = kRewindDefaultDepth;
  int interval = kRewindDefaultInterval;
};

// write_index is the next slot to fill, count the filled slots up to depth, and selection counts
// back from the newest, which is 0.
struct RewindRing {
  RewindEntry* entries;
  int depth, interval;
  int write_index, count, frame_counter;
  size_t snapshot_size;
  bool browsing;
  int selection;
  // Starts active and not set up; setup_rewind decides once, and reset_rewind returns to this
  // state.
  bool active = true;
  bool set_up;
};

RewindSettings g_settings;
RewindRing g_ring;
// The latest offered picture, copied into the next entry captured.
uint32_t g_latest[kRewindThumbWidth * kRewindThumbHeight];
bool g_latest_valid = false;

// Unset or empty gives the fallback; anything else is parsed as decimal and clamped, so "abc"
// parses to 0 and becomes lo.
int env_int(const char* name, int fallback, int lo, int hi) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  long n = strtol(v, nullptr, 10);
  return n < lo ? lo : n > hi ? hi : int(n);
}

int index_of(int selection) {
  // The newest entry sits at write_index - 1: with depth 60 and write_index 2, selection 0 is slot
  // 1 and selection 3 is slot 59.
  int i = g_ring.write_index - selection - 1;
  while (i < 0) i += g_ring.depth;
  return i;
}

}  // namespace

void configure_rewind(bool enabled, int depth, int interval) {
  g_settings.enabled = enabled;
  // Non-positive values keep the previous setting, so enabled can be changed on its own.
  if (depth > 0) g_settings.depth = depth;
  if (interval > 0) g_settings.interval = interval;
}

void setup_rewind() {
  // Runs once until reset_rewind clears set_up.
  if (g_ring.set_up) return;
  g_ring.set_up = true;
  const char* off = getenv("TALVOR_REWIND");
  // Any value starting with '0' disables rewind.
  if (!g_settings.enabled || (off && off[0] == '0')) {
    g_ring.active = false;
    return;
  }
  int depth = env_int("TALVOR_REWIND_DEPTH", g_settings.depth, kRewindDepthMin, kRewindDepthMax);
  int interval = env_int("TALVOR_REWIND_INTERVAL", g_settings.interval, kRewindIntervalMin, kRewindIntervalMax);
  // calloc zeroes every slot, so data starts null, capacity 0 and valid false.
  g_ring.entries = static_cast<RewindEntry*>(calloc(size_t(depth), sizeof(RewindEntry)));
  if (!g_ring.entries) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", depth);
    g_ring.active = false;
    return;
  }
  g_ring.depth = depth;
  g_ring.interval = interval;
  g_ring.active = true;
  // The defaults give 60 snapshots every 6 frames, 6.0 s at 60 frames per second.
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth, interval,
          double(interval) * depth / 60.0);
}

// Frees every buffer and returns to the state before setup, so the next setup_rewind reads the
// settings and environment again.
void reset_rewind() {
  if (g_ring.entries) {
    for (int i = 0; i < g_ring.depth; i++) free(g_ring.entries[i].data);
    free(g_ring.entries);
  }
  g_ring = RewindRing{};
  g_ring.active = true;
  g_ring.set_up = false;
  g_latest_valid = false;
}

void rewind_offer_frame(const uint32_t* pixels, int width, int height) {
  if (!g_ring.active || !g_ring.entries || g_ring.browsing || !pixels || width <= 0 || height <= 0) return;
  // Only the picture offered just before a moment is taken is kept with it.
  if (g_ring.frame_counter + 1 < g_ring.interval) return;
  for (int y = 0; y < kRewindThumbHeight; y++) {
    // Nearest-neighbour scaling: a 256 x 224 picture maps thumbnail row y to source row 2y and
    // column x to column 2x; alpha is forced opaque.
    const uint32_t* row = pixels + size_t(height * y / kRewindThumbHeight) * width;
    for (int x = 0; x < kRewindThumbWidth; x++)
      g_latest[y * kRewindThumbWidth + x] = row[width * x / kRewindThumbWidth] | 0xFF000000u;
  }
  g_latest_valid = true;
}

void rewind_capture() {
  if (!g_ring.active || !g_ring.entries || g_ring.browsing) return;
  // With interval 6 a snapshot is taken on every sixth call.
  if (++g_ring.frame_counter < g_ring.interval) return;
  g_ring.frame_counter = 0;
  // The first capture measures the state in a 2 MiB scratch buffer; a failure leaves snapshot_size
  // at 0 and retries at the next interval.
  if (!g_ring.snapshot_size) {
    uint8_t* probe = static_cast<uint8_t*>(malloc(kRewindProbeBytes));
    size_t n = probe ? serialize_state(probe, kRewindProbeBytes) : 0;
    free(probe);
    if (!n) return;
    g_ring.snapshot_size = n;
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", n,
            double(g_ring.depth) * double(n) / 1048576.0);
  }
  RewindEntry& e = g_ring.entries[g_ring.write_index];
  if (!e.data) {
    // Slack of an eighth plus 4096 bytes: a 100,000-byte state gets 116,596 bytes.
    size_t cap = g_ring.snapshot_size + g_ring.snapshot_size / 8 + 4096;
    e.data = static_cast<uint8_t*>(malloc(cap));
    if (!e.data) return;
    e.capacity = cap;
  }
  size_t n = serialize_state(e.data, e.capacity);
  if (!n) {
    // The frame records make states vary in size: a busier moment than the
    // one the entry was sized for gets a larger buffer.
    size_t need = serialize_state(nullptr, 0);
    // Grows only when the reported need exceeds the capacity, adding an eighth as slack; a failed
    // realloc keeps the old buffer.
    uint8_t* grown = need > e.capacity ? static_cast<uint8_t*>(realloc(e.data, need + need / 8)) : nullptr;
    if (grown) {
      e.data = grown;
      e.capacity = need + need / 8;
      n = serialize_state(e.data, e.capacity);
    }
  }
  if (!n) {
    // A failed capture leaves write_index and count unchanged, so the next capture retries the
    // same slot.
    e.valid = false;
    return;
  }
  e.length = n;
  e.valid = true;
  e.has_thumbnail = g_latest_valid;
  if (g_latest_valid) memcpy(e.thumbnail, g_latest, sizeof g_latest);
  g_ring.write_index = (g_ring.write_index + 1) % g_ring.depth;
  if (g_ring.count < g_ring.depth) g_ring.count++;
}

bool open_rewind_browser() {
  // Needs at least two snapshots so there is something older than the newest to pick.
  if (!g_ring.active || !g_ring.entries || g_ring.count < 2) return false;
  g_ring.browsing = true;
  g_ring.selection = 0;
  return true;
}

void rewind_step(int direction) {
  if (!g_ring.browsing) return;
  // A negative direction steps back in time, raising selection; the result is clamped between the
  // newest (0) and the oldest held (count - 1).
  int s = g_ring.selection + (direction < 0 ? 1 : -1);
  if (s > g_ring.count - 1) s = g_ring.count - 1;
  if (s < 0) s = 0;
  g_ring.selection = s;
}

void rewind_commit() {
  if (!g_ring.browsing) return;
  g_ring.browsing = false;
  int selection = g_ring.selection;
  RewindEntry& e = g_ring.entries[index_of(selection)];
  // An invalid slot ends browsing without changing the ring.
  if (!e.valid) return;
  if (!apply_state(e.data, e.length, true)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", selection);
    return;
  }
  // Entries newer than the selection are dropped: count 10 with selection 3 leaves 7, and the
  // chosen state becomes the newest, so later captures overwrite the dropped slots.
  g_ring.count -= selection;
  // The double modulo keeps the index in 0 to depth - 1: write_index 1, selection 3, depth 60
  // gives 58.
  g_ring.write_index = ((g_ring.write_index - selection) % g_ring.depth + g_ring.depth) % g_ring.depth;
  g_ring.selection = 0;
  // The next snapshot comes a full interval after the restored moment.
  g_ring.frame_counter = 0;
}

void rewind_cancel() {
  g_ring.browsing = false;
  g_ring.selection = 0;
}

bool rewind_browsing() { return g_ring.browsing; }

RewindInfo rewind_info() {
  RewindInfo info{g_ring.active, g_ring.depth, g_ring.interval, g_ring.count, g_ring.selection,
                  g_ring.snapshot_size, 0};
  // Sums every allocated buffer's capacity, so slack and invalid slots count too.
  for (int i = 0; g_ring.entries && i < g_ring.depth; i++) info.bytes_held += g_ring.entries[i].capacity;
  return info;
}

void rewind_age_label(int interval, int selection, char* out, size_t cap) {
  // Interval 6 with selection 25 is 150 frames, 2.5 s at 60 per second, labelled "-2.5S".
  float seconds = float(interval) * float(selection) / 60.0f;
  int whole = int(seconds);
  int tenths = int(std::lround((seconds - float(whole)) * 10.0f));
  // Rounding the tenths can give 10, as for 1.96 s, which carries to "-2.0S".
  if (tenths >= 10) {
    whole++;
    tenths -= 10;
  }
  snprintf(out, cap, "-%d.%dS", whole, tenths);
}

// Read by the overlay (rewind_overlay.cpp).
const uint32_t* rewind_entry_thumbnail(int selection) {
  // Callers pass a selection below count while the ring is set up; a slot captured without a
  // picture gives null.
  const RewindEntry& e = g_ring.entries[index_of(selection)];
  return e.has_thumbnail ? e.thumbnail : nullptr;
}
