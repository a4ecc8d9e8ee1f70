// The S-DD1's registers, bank mapping and decompression streams (one per DMA
// channel, armed by a DMA start or consumed by CPU reads).
#include "snes/coproc/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Diagnostic switches, read once.
struct Sdd1Debug {
  // Marks that the environment has already been checked.
  bool read;
  bool on;
  bool mmc_map;
  // Each counter caps how many messages of its kind are printed.
  int cpu_reads, cpu_decomps, ch_writes, dma_decomps, mmc_reads, reg_writes;
};
Sdd1Debug g_dbg;

// Reads the environment on first use only, so later changes to it are ignored.
Sdd1Debug& debug() {
  if (!g_dbg.read) {
    g_dbg.read = true;
    g_dbg.on = getenv("TALVOR_SDD1_DEBUG") != nullptr;
    const char* m = getenv("TALVOR_MMC_MAP");
    g_dbg.mmc_map = m && m[0] != '0';
  }
  return g_dbg;
}

void print_first16(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", p[i]);
  fprintf(stderr, "\n");
}

// free on nullptr does nothing, so a stream that was never filled can be released too.
void release_dma(Sdd1DmaStream* s) {
  free(s->buffer);
  s->buffer = nullptr;
  s->length = s->pos = 0;
}

void release_cpu(Sdd1CpuStream* s) {
  free(s->buffer);
  s->buffer = nullptr;
  s->length = s->pos = 0;
  s->armed = 0;
}

// A channel serves only when its bit is set in both dma_enable and decomp_enable.
inline bool channel_enabled(const Sdd1* s, int ch) { return (s->dma_enable & s->decomp_enable) & (1u << ch); }

}  // namespace

bool sdd1_debug_on() { return debug().on; }

// calloc zeroes every field, so each bank register is 0 until sdd1_reset sets the defaults. With
// no ROM, rom_size becomes 0.
Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size) {
  Sdd1* s = static_cast<Sdd1*>(calloc(1, sizeof(Sdd1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  return s;
}

void sdd1_destroy(Sdd1* s) {
  if (!s) return;
  sdd1_reset(s);
  free(s);
}

// Bank registers return to 0-3. Each stream's buffer is freed before the stream is zeroed, so no
// buffer is lost.
void sdd1_reset(Sdd1* s) {
  s->dma_enable = s->decomp_enable = 0;
  for (int i = 0; i < 4; i++) s->bank[i] = uint8_t(i);
  for (int ch = 0; ch < kSdd1Channels; ch++) {
    release_dma(&s->dma_stream[ch]);
    release_cpu(&s->cpu_stream[ch]);
    s->dma_stream[ch] = Sdd1DmaStream{};
    s->cpu_stream[ch] = Sdd1CpuStream{};
  }
}

// Only the low four bits of offset select a register, and other registers read 0.
uint8_t sdd1_read_reg(const Sdd1* s, uint16_t offset) {
  switch (offset & 0xF) {
    case 0: return s->dma_enable;
    case 1: return s->decomp_enable;
    case 4: case 5: case 6: case 7: return s->bank[(offset & 0xF) - 4];
    default: return 0;
  }
}

void sdd1_write_reg(Sdd1* s, uint16_t offset, uint8_t value) {
  unsigned r = offset & 0xF;
  if (r <= 1) {
    Sdd1Debug& d = debug();
    if (d.on && d.reg_writes < 30) {
      d.reg_writes++;
      fprintf(stderr, "[SDD1_WRITE] $480%u=$%02X (raw=$%04X)\n", r, value, offset);
    }
  }
  switch (r) {
    case 0: s->dma_enable = value; break;
    case 1:
      s->decomp_enable = value;
      for (int ch = 0; ch < kSdd1Channels; ch++) {
        Sdd1CpuStream* c = &s->cpu_stream[ch];
        // Enabling a channel arms its CPU stream. Disabling an armed one drops any partly read
        // buffer.
        if (channel_enabled(s, ch)) c->armed = 1;
        else if (c->armed) release_cpu(c);
      }
      break;
    // Only bit 7 and the low nibble are kept.
    case 4: case 5: case 6: case 7: s->bank[r - 4] = value & 0x8F; break;
    default: break;
  }
}

// Shadows channel registers 2-4 as the 24-bit source address and 5-6 as the 16-bit count.
// sdd1_cpu_read later matches reads against them.
void sdd1_observe_dma_reg(Sdd1* s, uint16_t address, uint8_t value) {
  if (address < 0x4300 || address >= 0x4380) return;
  int ch = (address >> 4) & 7;
  unsigned reg = address & 0xF;
  if (reg < 2 || reg > 6) return;
  Sdd1Debug& d = debug();
  if (d.on && d.ch_writes < 30) {
    d.ch_writes++;
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, address, value);
  }
  Sdd1CpuStream* c = &s->cpu_stream[ch];
  switch (reg) {
    case 2: c->address = (c->address & 0xFFFF00) | value; break;
    case 3: c->address = (c->address & 0xFF00FF) | uint32_t(value) << 8; break;
    case 4: c->address = (c->address & 0x00FFFF) | uint32_t(value) << 16; break;
    case 5: c->count = uint16_t((c->count & 0xFF00) | value); break;
    case 6: c->count = uint16_t((c->count & 0x00FF) | value << 8); break;
  }
}

int32_t sdd1_map(const Sdd1* s, uint32_t a) {
  // Address bits 20-21 pick a bank register, whose low nibble chooses the 1 MB block. With bank[0]
  // = 5, C12345 maps to 0x512345.
  uint32_t off = (uint32_t(s->bank[(a >> 20) & 3] & 0xF) << 20) | (a & 0xFFFFF);
  int32_t result = off < s->rom_size ? int32_t(off) : -1;
  Sdd1Debug& d = debug();
  if (d.mmc_map) {
    uint32_t page = a & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", a, off, s->bank[0],
              s->bank[1], s->bank[2], s->bank[3]);
  }
  return result;
}

uint8_t sdd1_map_read(const Sdd1* s, uint32_t a) {
  int32_t off = sdd1_map(s, a);
  // Reads outside the ROM return 0.
  uint8_t v = off >= 0 ? s->rom[off] : 0;
  Sdd1Debug& d = debug();
  if (d.on && d.mmc_reads < 50) {
    d.mmc_reads++;
    uint32_t lin = (uint32_t(s->bank[(a >> 20) & 3] & 0xF) << 20) | (a & 0xFFFFF);
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
            "r4806=%02X r4807=%02X)\n",
            a, lin, s->rom_size, off >= 0 ? v : 0xFF, s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
  }
  return v;
}

int32_t sdd1_lorom_offset(const Sdd1* s, uint8_t bank, uint16_t offset) {
  // Maps 32 KB per bank at 8000-FFFF. Banks with bit 6 set, and lower offsets, return -1.
  if ((bank & 0x40) || offset < 0x8000) return -1;
  uint32_t b = bank & 0x7F;
  // With bit 7 of bank[1] set, banks 20-3F fold onto 00-1F, and bit 7 of bank[3] does the same for
  // A0-BF. Bank 21 offset 8000 then maps to 0x8000 instead of 0x108000.
  if (bank >= 0x20 && bank <= 0x3F && (s->bank[1] & 0x80)) b = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (s->bank[3] & 0x80)) b = bank & 0x1F;
  uint32_t off = (b << 15) | (offset & 0x7FFF);
  return off < s->rom_size ? int32_t(off) : -1;
}

// Only records the request; decoding waits for the first byte. A size of 0 means kSdd1MaxOutput. A
// disabled or out-of-range channel, or a missing ROM, leaves the stream as it was.
void sdd1_arm(Sdd1* s, int ch, uint32_t source24, uint16_t size) {
  if (ch < 0 || ch >= kSdd1Channels || !channel_enabled(s, ch) || !s->rom_size) return;
  Sdd1DmaStream* d = &s->dma_stream[ch];
  release_dma(d);
  d->active = 1;
  d->source = d->cursor = source24 & 0xFFFFFF;
  d->remaining = size ? size : kSdd1MaxOutput;
  d->decoded = 0;
}

bool sdd1_serves(const Sdd1* s, int ch) {
  return ch >= 0 && ch < kSdd1Channels && s->dma_stream[ch].active && s->dma_stream[ch].remaining > 0;
}

uint8_t sdd1_next_byte(Sdd1* s, int ch) {
  Sdd1DmaStream* d = &s->dma_stream[ch];
  // On the first byte, up to kSdd1MaxOutput bytes are decoded at once, and cursor keeps the
  // position sdd1_decompress returns.
  if (!d->decoded) {
    uint32_t n = d->remaining < kSdd1MaxOutput ? d->remaining : kSdd1MaxOutput;
    d->buffer = static_cast<uint8_t*>(malloc(n));
    if (!d->buffer) {
      d->active = 0;
      d->remaining = 0;
      // When allocation fails, the stream ends, the channel's decompression bit is cleared, and
      // the byte returned is 0.
      s->decomp_enable &= uint8_t(~(1u << ch));
      return 0;
    }
    d->cursor = sdd1_decompress(s, d->cursor, n, d->buffer);
    d->length = n;
    d->pos = 0;
    d->decoded = 1;
    Sdd1Debug& dbg = debug();
    if (dbg.on && dbg.dma_decomps < 10) {
      dbg.dma_decomps++;
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", ch, d->source, d->remaining, n);
      print_first16(d->buffer, n);
    }
  }
  uint8_t v = (d->buffer && d->pos < d->length) ? d->buffer[d->pos++] : 0;
  // The last byte ends the stream, clears the channel's decomp_enable bit and frees the buffer, so
  // the next transfer needs that bit set again.
  if (--d->remaining == 0) {
    d->active = 0;
    s->decomp_enable &= uint8_t(~(1u << ch));
    release_dma(d);
  }
  return v;
}

// Succeeds only when an enabled channel's shadowed address equals a exactly. The first hit decodes
// count bytes, with 0 meaning kSdd1MaxOutput, and later reads give successive bytes. When it
// returns false, *out is not written.
bool sdd1_cpu_read(Sdd1* s, uint32_t a, uint8_t* out) {
  Sdd1Debug& dbg = debug();
  if (dbg.on && dbg.cpu_reads < 20) {
    dbg.cpu_reads++;
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", a,
            s->dma_enable & s->decomp_enable, s->dma_enable, s->decomp_enable);
  }
  for (int ch = 0; ch < kSdd1Channels; ch++) {
    if (!channel_enabled(s, ch)) continue;
    Sdd1CpuStream* c = &s->cpu_stream[ch];
    if (c->address != a) continue;
    if (!c->buffer) {
      uint32_t n = c->count ? c->count : kSdd1MaxOutput;
      c->buffer = static_cast<uint8_t*>(malloc(n));
      if (!c->buffer) return false;
      sdd1_decompress(s, a, n, c->buffer);
      c->length = n;
      c->pos = 0;
      c->armed = 1;
      if (dbg.on && dbg.cpu_decomps < 10) {
        dbg.cpu_decomps++;
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", ch, a, n);
        print_first16(c->buffer, n);
      }
    }
    *out = c->buffer[c->pos++];
    // After the last byte, the buffer is freed and the channel's decompression bit is cleared.
    if (c->pos >= c->length) {
      release_cpu(c);
      s->decomp_enable &= uint8_t(~(1u << ch));
    }
    return true;
  }
  return false;
}

// State block (little-endian): dma_enable, decomp_enable, bank[0..3], then
// per channel: active (1), source (4), cursor (4), remaining (4), decoded (1).
namespace {
// Each channel block is 1 + 4 + 4 + 4 + 1 bytes, after 6 header bytes.
constexpr size_t kChannelBlock = 14;
static_assert(6 + kSdd1Channels * kChannelBlock == kSdd1StateSize);

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
// p[3] is widened before the shift so that bit 31 is not computed in int.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
}  // namespace

// CPU streams and decoded buffers are not written.
void sdd1_save_state(const Sdd1* s, uint8_t out[kSdd1StateSize]) {
  out[0] = s->dma_enable;
  out[1] = s->decomp_enable;
  memcpy(out + 2, s->bank, 4);
  for (int ch = 0; ch < kSdd1Channels; ch++) {
    uint8_t* p = out + 6 + ch * kChannelBlock;
    const Sdd1DmaStream& d = s->dma_stream[ch];
    p[0] = d.active;
    put32(p + 1, d.source);
    put32(p + 5, d.cursor);
    put32(p + 9, d.remaining);
    p[13] = d.decoded;
  }
}

void sdd1_load_state(Sdd1* s, const uint8_t in[kSdd1StateSize]) {
  s->dma_enable = in[0];
  s->decomp_enable = in[1];
  // Bank bytes are masked the same way as register writes.
  for (int i = 0; i < 4; i++) s->bank[i] = in[2 + i] & 0x8F;
  for (int ch = 0; ch < kSdd1Channels; ch++) {
    const uint8_t* p = in + 6 + ch * kChannelBlock;
    Sdd1DmaStream& d = s->dma_stream[ch];
    // Existing buffers are freed first, and CPU streams start again empty.
    release_dma(&d);
    release_cpu(&s->cpu_stream[ch]);
    d.active = p[0];
    d.source = get32(p + 1) & 0xFFFFFF;
    d.cursor = get32(p + 5) & 0xFFFFFF;
    d.remaining = get32(p + 9);
    // The clamp keeps remaining within one buffer's worth.
    if (d.remaining > kSdd1MaxOutput) d.remaining = kSdd1MaxOutput;
    // The output buffer is not in the state: a stream caught after its
    // first byte serves zeros for the rest of its transfer.
    d.decoded = p[13];
  }
}
