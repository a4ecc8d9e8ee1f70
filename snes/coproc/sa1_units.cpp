// The SA-1's function units: the H/V timer, the arithmetic unit, the
// variable-length bit reader, DMA and the two character conversions.
#include "snes/coproc/sa1.h"

namespace {

// Linear mode counts 2048 ticks per V step, with V wrapping at 512. The other mode counts 1364
// ticks per line over 262 lines.
constexpr uint32_t kLinearPeriod = 2048;
constexpr uint32_t kLineCycles = 1364;
constexpr uint16_t kLinesPerFrame = 262;
// mr keeps 40 bits.
constexpr uint64_t kMr40 = (uint64_t(1) << 40) - 1;

// H compares hcnt with htime times four, so htime 100 fires at hcnt 400. V-only mode fires at hcnt
// 0 of line vtime. With neither enabled, nothing matches.
bool timer_matches(const Sa1* s) {
  const Sa1Regs& r = s->r;
  if (r.timer_h_enable && !r.timer_v_enable) return s->hcnt == uint32_t(r.htime) * 4;
  if (r.timer_h_enable && r.timer_v_enable) return s->hcnt == uint32_t(r.htime) * 4 && s->vcnt == r.vtime;
  if (r.timer_v_enable) return s->hcnt == 0 && s->vcnt == r.vtime;
  return false;
}

inline void timer_tick(Sa1* s) {
  s->hcnt++;
  if (s->r.timer_linear) {
    if (s->hcnt == kLinearPeriod) {
      s->hcnt = 0;
      s->vcnt = uint16_t((s->vcnt + 1) & 0x1FF);
    }
  } else if (s->hcnt == kLineCycles) {
    s->hcnt = 0;
    if (++s->vcnt == kLinesPerFrame) s->vcnt = 0;
  }
}

// The bit reader's view of memory: no wait states and no side effects.
uint8_t bits_byte(const Sa1* s, uint32_t addr) {
  const uint8_t bank = uint8_t(addr >> 16);
  const uint16_t offset = uint16_t(addr);
  const bool system = !(bank & 0x40);
  if (system && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))) return s->iram[offset & 0x7FF];
  // This window uses bmaps, the console side's register, not the SA-1's bmap. Unmapped addresses
  // give FF.
  if (system && offset >= 0x6000 && offset < 0x8000)
    return sa1_bwram_read(s, (uint32_t(s->r.bmaps) << 13) | (offset & 0x1FFF), 0xFF);
  if (bank >= 0x40 && bank <= 0x4F) return sa1_bwram_read(s, (uint32_t(bank & 0x0F) << 16) | offset, 0xFF);
  int64_t at = sa1_mmc_offset(s, bank, offset);
  return at >= 0 ? s->rom[at] : 0xFF;
}

// Source 0 reads ROM through the full 24-bit sda, 1 uses sda as a BW-RAM index, 2 masks it to
// I-RAM, and 3 gives open bus.
uint8_t dma_source_byte(Sa1* s) {
  const Sa1Regs& r = s->r;
  switch (r.dma_source) {
    case 0: {
      int64_t at = sa1_mmc_offset(s, uint8_t(r.sda >> 16), uint16_t(r.sda));
      return at >= 0 ? s->rom[at] : s->open_bus;
    }
    case 1: return sa1_bwram_read(s, r.sda, s->open_bus);
    case 2: return s->iram[r.sda & 0x7FF];
    default: return s->open_bus;
  }
}

// A normal transfer, all at once. Its cost goes to the instruction that
// started it when the SA-1 did; the console CPU's transfers cost no time.
void dma_run(Sa1* s, bool by_sa1) {
  Sa1Regs& r = s->r;
  // A count of 0 means 65536 bytes.
  uint32_t count = r.dtc ? r.dtc : 0x10000;
  // ROM to I-RAM costs 1 cycle per byte; any other pairing costs 2. A 256-byte copy from BW-RAM
  // started by the SA-1 adds 512 penalty cycles.
  uint32_t per_byte = (r.dma_source != 0 || r.dma_dest_bwram) ? 2 : 1;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t v = dma_source_byte(s);
    r.sda = (r.sda + 1) & 0xFFFFFF;
    if (r.dma_dest_bwram) sa1_bwram_write(s, r.dda, v);
    else s->iram[r.dda & 0x7FF] = v;
    r.dda = (r.dda + 1) & 0xFFFFFF;
  }
  if (by_sa1) s->penalty += count * per_byte;
  // The transfer ends with dtc at 0 and the SA-1's DMA pending flag set.
  r.dtc = 0;
  r.sa1_dma_pending = 1;
}

}  // namespace

// Ticks one cycle at a time whenever a comparison is enabled, so no match is skipped.
void sa1_timer_advance(Sa1* s, uint32_t cycles) {
  const Sa1Regs& r = s->r;
  if (!r.timer_h_enable && !r.timer_v_enable) {
    // Nothing to compare: move the counters in one go.
    if (r.timer_linear) {
      // The counters advance arithmetically: hcnt 1300 plus 200 cycles in line mode gives 1500,
      // leaving hcnt 136 and vcnt one higher.
      uint64_t total = uint64_t(s->hcnt) + cycles;
      s->hcnt = uint32_t(total % kLinearPeriod);
      s->vcnt = uint16_t((s->vcnt + total / kLinearPeriod) & 0x1FF);
    } else {
      uint64_t total = uint64_t(s->hcnt) + cycles;
      s->hcnt = uint32_t(total % kLineCycles);
      s->vcnt = uint16_t((s->vcnt + total / kLineCycles) % kLinesPerFrame);
    }
    return;
  }
  for (uint32_t i = 0; i < cycles; i++) {
    timer_tick(s);
    if (timer_matches(s)) s->r.sa1_timer_pending = 1;
  }
}

void sa1_math_start(Sa1* s) {
  Sa1Regs& r = s->r;
  const int64_t ma = int16_t(r.ma);
  if (r.math_accumulate) {
    // Adds the signed product to the 40-bit mr. overflow is recomputed on every accumulate from
    // the bits above bit 39 of the sum.
    uint64_t sum = r.mr + uint64_t(ma * int16_t(r.mb));
    r.overflow = (sum >> 40) != 0;
    r.mr = sum & kMr40;
    r.mb = 0;
  } else if (r.math_divide) {
    // Divides the signed ma by the unsigned mb, keeping the remainder non-negative and the
    // quotient rounded down. For example, -7 divided by 2 gives remainder 1 and quotient -4, so mr
    // = 0x1FFFC.
    const int64_t divisor = r.mb;  // unsigned
    if (divisor) {
      int64_t rem = ma % divisor;
      if (rem < 0) rem += divisor;
      int64_t quot = (ma - rem) / divisor;
      r.mr = (uint64_t(rem) << 16) | (uint64_t(quot) & 0xFFFF);
    } else {
      // Division by zero leaves mr at 0, and ma and mb are still cleared.
      r.mr = 0;
    }
    r.ma = r.mb = 0;
  } else {
    r.mr = uint32_t(int32_t(ma * int16_t(r.mb)));
    r.mb = 0;
  }
}

// Reads three bytes and shifts by vb_shift, so the 16-bit window starts at the current bit. In
// auto mode the high-byte read advances only after the value is taken.
uint8_t sa1_bits_read(Sa1* s, bool high) {
  const uint32_t a = s->r.vda;
  uint32_t v = uint32_t(bits_byte(s, a)) | uint32_t(bits_byte(s, (a + 1) & 0xFFFFFF)) << 8 |
               uint32_t(bits_byte(s, (a + 2) & 0xFFFFFF)) << 16;
  v >>= s->r.vb_shift;
  if (!high) return uint8_t(v);
  if (s->r.vb_auto) sa1_bits_advance(s);
  return uint8_t(v >> 8);
}

// For example, vb_bits 5 with vb_shift 6 is 11 bits: vda moves on by 1 and vb_shift becomes 3.
void sa1_bits_advance(Sa1* s) {
  Sa1Regs& r = s->r;
  uint32_t bits = uint32_t(r.vb_bits) + r.vb_shift;
  r.vda = (r.vda + (bits >> 3)) & 0xFFFFFF;
  r.vb_shift = uint8_t(bits & 7);
}

void sa1_dma_register_write(Sa1* s, uint16_t offset, uint8_t v, bool by_sa1) {
  Sa1Regs& r = s->r;
  switch (offset) {
    case 0x2231:
      r.conv_end = v >> 7;
      // Width is capped at 5, and a depth of 3 is treated as 2.
      r.conv_width = uint8_t(((v >> 2) & 7) > 5 ? 5 : (v >> 2) & 7);
      r.conv_depth = uint8_t((v & 3) == 3 ? 2 : v & 3);
      if (v & 0x80) s->conv1_active = 0;
      break;
    case 0x2232: r.sda = (r.sda & 0xFFFF00) | v; break;
    case 0x2233: r.sda = (r.sda & 0xFF00FF) | uint32_t(v) << 8; break;
    case 0x2234: r.sda = (r.sda & 0x00FFFF) | uint32_t(v) << 16; break;
    case 0x2235: r.dda = (r.dda & 0xFFFF00) | v; break;
    case 0x2236:
      r.dda = (r.dda & 0xFF00FF) | uint32_t(v) << 8;
      if (!r.dma_enable) break;
      // Writing dda's middle byte starts type-1 conversion or an I-RAM-destination transfer. A
      // BW-RAM destination waits for the top byte at 2237.
      if (r.dma_char_conv && r.dma_conv_type1) {
        s->conv1_active = 1;
        r.cpu_dma_pending = 1;
      } else if (!r.dma_char_conv && !r.dma_dest_bwram) {
        dma_run(s, by_sa1);
      }
      break;
    case 0x2237:
      r.dda = (r.dda & 0x00FFFF) | uint32_t(v) << 16;
      if (r.dma_enable && !r.dma_char_conv && r.dma_dest_bwram) dma_run(s, by_sa1);
      break;
    default: break;
  }
}

uint8_t sa1_conv1_read(Sa1* s, uint32_t a) {
  const Sa1Regs& r = s->r;
  const uint32_t d = r.conv_depth, w = r.conv_width;
  const uint32_t char_bytes = 64u >> d;
  const uint32_t len = 8u >> d;  // bytes per row = bits per pixel
  const uint32_t line_bytes = (8u << w) >> d;
  const uint32_t pos = a & (char_bytes - 1);
  if (pos == 0 && s->bwram && s->bwram_size) {
    const uint32_t size = s->bwram_size;
    const uint32_t k = (a % size + size - r.sda % size) % size;
    const uint32_t c = k >> (6 - d);
    const uint32_t pixel_mask = (1u << len) - 1;
    for (uint32_t i = 0; i < 8; i++) {
      uint32_t row_at = r.sda + ((c >> w) * 8 + i) * line_bytes + (c & ((1u << w) - 1)) * len;
      uint64_t packed = 0;
      for (uint32_t b = 0; b < len; b++) packed |= uint64_t(s->bwram[(row_at + b) % size]) << (8 * b);
      uint8_t planes[8] = {};
      for (uint32_t p = 0; p < 8; p++) {
        uint32_t pixel = uint32_t(packed >> (p * len)) & pixel_mask;
        for (uint32_t j = 0; j < len; j++) planes[j] |= uint8_t(((pixel >> j) & 1) << (7 - p));
      }
      for (uint32_t j = 0; j < len; j++) s->iram[(r.dda + (j >> 1) * 16 + i * 2 + (j & 1)) & 0x7FF] = planes[j];
    }
  }
  return s->iram[(r.dda + pos) & 0x7FF];
}

void sa1_conv2_row(Sa1* s) {
  const Sa1Regs& r = s->r;
  const uint32_t d = r.conv_depth;
  const uint32_t count = 8u >> d;
  const uint8_t* pixels = r.brf + ((s->conv_line & 1) ? 8 : 0);
  const uint32_t base = (s->conv_line & 7) * 2 + (r.dda & (~0u << (7 - d))) + (s->conv_line & 8) * count;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t plane = 0;
    for (uint32_t p = 0; p < 8; p++) plane |= uint8_t(((pixels[p] >> i) & 1) << (7 - p));
    s->iram[(base + (i & 6) * 8 + (i & 1)) & 0x7FF] = plane;
  }
  s->conv_line = uint8_t((s->conv_line + 1) & 15);
}
