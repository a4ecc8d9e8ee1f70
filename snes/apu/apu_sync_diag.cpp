// Diagnostics of the APU clock path, all off unless a TALVOR_ switch asks:
// port access lines, register-write lines, the raw S-DSP output dump and the
// once-a-second audio statistics.
#include <cinttypes>
#include <cstdio>

#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/apu_sync_internal.h"
#include "snes/apu/sdsp.h"
#include "snes/snes.h"

namespace {

// Caps on the write, 16-bit write and read lines. apu_sync_shutdown does not reset these counts.
constexpr uint64_t kPortWriteLines = 131072;
constexpr uint64_t kPortReadLines = 256;
constexpr uint64_t kStatsPeriodMs = 1000;

uint64_t g_write_lines = 0;
uint64_t g_writew_lines = 0;
uint64_t g_read_lines = 0;
// -1 equals no 16-bit value, so the first $2140 read is always reported.
int32_t g_last_read16 = -1;

FILE* g_dump = nullptr;
// After one failed open no further attempt is made until apu_sync_shutdown clears the flag.
bool g_dump_failed = false;
uint32_t g_dump_position = 0;  // ring write count already dumped; the ring starts at 0

FILE* g_stats = nullptr;
bool g_stats_failed = false;
bool g_stats_started = false;
uint64_t g_stats_last_ms = 0;

// Appends each frame not yet dumped as little-endian 16-bit left then right, 4 bytes a frame, in
// chunks of 256 frames.
void dump_frames(Sdsp* dsp, const char* path) {
  uint32_t write = sdsp_write_counter(dsp);
  // Signed, so a counter that moved back shows as zero or negative rather than a huge count.
  int32_t fresh = int32_t(write - g_dump_position);
  // Moves on even when nothing gets written, so a later successful open dumps only new frames.
  g_dump_position = write;
  // A rollback or a state load moved the ring back: start again from here.
  if (fresh <= 0) return;
  // Frames older than one ring's length have been overwritten.
  uint32_t n = uint32_t(fresh) < kSdspRingFrames ? uint32_t(fresh) : kSdspRingFrames;
  if (!g_dump && !g_dump_failed) {
    g_dump = std::fopen(path, "ab");
    if (!g_dump) {
      g_dump_failed = true;
      std::fprintf(stderr, "[apu] cannot open TALVOR_DSPOUT file %s\n", path);
      return;
    }
  }
  if (!g_dump) return;
  uint8_t bytes[256 * 4];
  // With write 1000 and 300 fresh frames, the dump covers frames 700 to 999. The mask below needs
  // kSdspRingFrames to be a power of two.
  uint32_t first = write - n;
  uint32_t done = 0;
  while (done < n) {
    uint32_t chunk = n - done < 256 ? n - done : 256;
    for (uint32_t i = 0; i < chunk; i++) {
      SdspFrame f = dsp->ring[(first + done + i) & (kSdspRingFrames - 1)];
      uint16_t l = uint16_t(f.l), r = uint16_t(f.r);
      bytes[4 * i] = uint8_t(l);
      bytes[4 * i + 1] = uint8_t(l >> 8);
      bytes[4 * i + 2] = uint8_t(r);
      bytes[4 * i + 3] = uint8_t(r >> 8);
    }
    std::fwrite(bytes, 4, chunk, g_dump);
    done += chunk;
  }
  std::fflush(g_dump);
}

// At most one line per 1000 ms, with the header once before the first line. In mode 2 a failed
// open turns the output off. dropped is read from the S-DSP itself.
void write_stats(const ApuSyncSwitches& sw, const Sdsp* dsp) {
  uint64_t now = apu_sync_now_ms();
  // Before the first line no period applies, so the first call prints unless the file cannot be
  // opened.
  if (g_stats_started && now - g_stats_last_ms < kStatsPeriodMs) return;
  FILE* out = stderr;
  if (sw.stats_mode == 2) {
    if (!g_stats && !g_stats_failed) {
      g_stats = std::fopen(sw.stats_path, "a");
      if (!g_stats) {
        g_stats_failed = true;
        std::fprintf(stderr, "[apu] cannot open TALVOR_AUDIO_STATS file %s\n", sw.stats_path);
      }
    }
    if (!g_stats) return;
    out = g_stats;
  }
  if (!g_stats_started) {
    std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
               "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
               out);
    g_stats_started = true;
  }
  g_stats_last_ms = now;
  const ApuAudioStats& st = g_apu_audio_stats;
  std::fprintf(out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
               (unsigned long long)now, (unsigned long long)st.produced, (unsigned long long)st.consumed,
               (unsigned long long)dsp->dropped, (unsigned long long)st.dropped_audible,
               (unsigned long long)st.drop_runs, (unsigned long long)st.underflows,
               (unsigned long long)st.consume_calls, st.occupancy, st.hiwater,
               (unsigned long long)st.prod_cpu, (unsigned long long)st.prod_audio,
               (unsigned long long)st.missing_frames, (unsigned long long)st.priming);
  std::fflush(out);
}

}  // namespace

void apu_diag_port_write(uint16_t addr, uint8_t value, uint64_t master) {
  if (g_write_lines >= kPortWriteLines) return;
  g_write_lines++;
  std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", addr, value, (unsigned long long)master);
}

void apu_diag_port_write16(uint16_t addr, uint16_t value, uint64_t master) {
  if (g_writew_lines >= kPortWriteLines) return;
  g_writew_lines++;
  std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", addr, value, (unsigned long long)master);
}

void apu_diag_port_read16(uint16_t addr, uint16_t value, uint64_t master, uint64_t pending) {
  // Only $2140 reads whose value differs from the last one count. The last value is still tracked
  // after the 256-line cap is reached.
  if (addr != 0x2140 || int32_t(value) == g_last_read16) return;
  g_last_read16 = value;
  if (g_read_lines >= kPortReadLines) return;
  g_read_lines++;
  std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", value,
               (unsigned long long)master, (unsigned long long)pending);
}

bool apu_regwrite_diag_on() { return apu_sync_switches().regwrite_diag; }

void apu_regwrite_diag_before(uint16_t addr, uint8_t value) {
  std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", addr, value);
}

void apu_regwrite_diag_after(uint16_t addr) { std::fprintf(stderr, "[regwrite]    $%04X done\n", addr); }

// Called from apu_frame_boundary under the audio lock, after the frame-end catch-up and the MSU-1
// mix.
void apu_diag_frame_end() {
  const ApuSyncSwitches& sw = apu_sync_switches();
  Apu* apu = g_snes.apu;
  if (!apu) return;
  if (sw.dspout[0]) dump_frames(&apu->dsp, sw.dspout);
  if (sw.stats_mode) write_stats(sw, &apu->dsp);
}

// apu_sync_reset calls this, so the next dump starts from ring write count 0.
void apu_diag_reset_dump_position() { g_dump_position = 0; }

// Clearing the failure and started flags makes the next frame end retry the opens and print a new
// header.
void apu_sync_shutdown() {
  if (g_dump) std::fclose(g_dump);
  if (g_stats) std::fclose(g_stats);
  g_dump = g_stats = nullptr;
  g_dump_failed = g_stats_failed = false;
  g_stats_started = false;
}
