// The SA-1's memory: the ROM through its memory controller, BW-RAM and its
// bitmap views, I-RAM, and the processor's own bus with its registers.
#include "snes/coproc/sa1.h"

namespace {

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

// Bit 7 of the flag picks the layout: set means four 2-bit pixels per byte, clear means two 4-bit
// pixels. The pixel index gives both the byte and the bit offset inside it. With bbf clear, pixel
// 5 is in byte 2 at shift 4 with mask 0x0F. With bbf set, pixel 5 is in byte 1 at shift 2 with
// mask 0x03.
inline uint32_t pixel_shift(const Sa1* s, uint32_t pixel) { return s->r.bbf ? (pixel & 3) * 2 : (pixel & 1) * 4; }
inline uint8_t pixel_mask(const Sa1* s) { return s->r.bbf ? 0x03 : 0x0F; }
inline uint32_t pixel_byte(const Sa1* s, uint32_t pixel) { return s->r.bbf ? pixel >> 2 : pixel >> 1; }

// A ROM read while the console CPU also reads ROM waits for the shared bus.
inline bool cpu_on_rom(const Sa1* s) {
  uint8_t bank = uint8_t(s->cpu_address >> 16);
  uint16_t offset = uint16_t(s->cpu_address);
  // ROM is taken to be banks C0 and up, or offsets 8000 and up in any bank with bit 6 clear. Only
  // the console CPU's stored address is compared; nothing else is consulted.
  return bank >= 0xC0 || (system_bank(bank) && offset >= 0x8000);
}

// Serves the SA-1's own reads of 2200-23FF. Offsets without a case read as FF, and only 2302
// changes any state.
uint8_t status_read(Sa1* s, uint16_t offset) {
  Sa1Regs& r = s->r;
  switch (offset) {
    case 0x2301:
      // The four pending flags fill bits 7-4, and smeg fills the low nibble.
      return uint8_t(r.sa1_cpu_pending << 7 | r.sa1_timer_pending << 6 | r.sa1_dma_pending << 5 |
                     r.sa1_nmi_pending << 4 | (r.smeg & 15));
    case 0x2302:
      // Reading the low H byte latches both counters, so 2303-2305 return values from that moment.
      // Read without 2302 first, they return the previous latch. H is hcnt divided by four, so
      // hcnt 1000 latches as 250.
      r.latch_h = uint16_t(s->hcnt >> 2);
      r.latch_v = s->vcnt;
      return uint8_t(r.latch_h);
    case 0x2303: return uint8_t(r.latch_h >> 8);
    case 0x2304: return uint8_t(r.latch_v);
    case 0x2305: return uint8_t(r.latch_v >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    // mr is read one byte at a time, low byte first. 2306 gives bits 0-7 and 230A gives bits 32-39
    // of the 40-bit result.
    case 0x230A: return uint8_t(r.mr >> (8 * (offset - 0x2306)));
    case 0x230B: return uint8_t(r.overflow << 7);
    // Both halves read the same bit-stream window. Only the high-byte read can move it forward,
    // and only in auto mode.
    case 0x230C: return sa1_bits_read(s, false);
    case 0x230D: return sa1_bits_read(s, true);
    default: return 0xFF;
  }
}

// Handles the SA-1's writes to its own registers. Offsets without a case, and outside 2231-2237
// and 2240-224F, are ignored.
void register_write(Sa1* s, uint16_t offset, uint8_t v) {
  Sa1Regs& r = s->r;
  switch (offset) {
    case 0x2209:
      r.cpu_irq_req = v >> 7;
      r.ivsw = (v >> 6) & 1;
      r.nvsw = (v >> 4) & 1;
      r.cmeg = v & 15;
      // Bit 7 sets the console CPU's IRQ pending flag, and writing 0 does not clear it. Only the
      // console side's write to 2202 clears it.
      if (v & 0x80) r.cpu_irq_pending = 1;
      break;
    case 0x220A:
      r.cie_cpu = v >> 7;
      r.cie_timer = (v >> 6) & 1;
      r.cie_dma = (v >> 5) & 1;
      r.cie_nmi = (v >> 4) & 1;
      break;
    case 0x220B:
      // Acknowledge: each set bit clears its pending flag, and clear bits leave flags as they are.
      // The NMI bit also clears nmi_delivered.
      if (v & 0x80) r.sa1_cpu_pending = 0;
      if (v & 0x40) r.sa1_timer_pending = 0;
      if (v & 0x20) r.sa1_dma_pending = 0;
      if (v & 0x10) r.sa1_nmi_pending = r.nmi_delivered = 0;
      break;
    // Wide registers are built one byte per write, and each write keeps the other bytes.
    case 0x220C: r.snv = uint16_t((r.snv & 0xFF00) | v); break;
    case 0x220D: r.snv = uint16_t((r.snv & 0x00FF) | v << 8); break;
    case 0x220E: r.siv = uint16_t((r.siv & 0xFF00) | v); break;
    case 0x220F: r.siv = uint16_t((r.siv & 0x00FF) | v << 8); break;
    case 0x2210:
      r.timer_linear = v >> 7;
      r.timer_v_enable = (v >> 1) & 1;
      r.timer_h_enable = v & 1;
      break;
    // Any write to this register zeroes both timer counters, whatever the value.
    case 0x2211: s->hcnt = s->vcnt = 0; break;
    case 0x2212: r.htime = uint16_t((r.htime & 0xFF00) | v); break;
    case 0x2213: r.htime = uint16_t((r.htime & 0x00FF) | v << 8); break;
    case 0x2214: r.vtime = uint16_t((r.vtime & 0xFF00) | v); break;
    case 0x2215: r.vtime = uint16_t((r.vtime & 0x00FF) | v << 8); break;
    case 0x2225:
      r.bmap_bitmap = v >> 7;
      r.bmap = v & 0x7F;
      break;
    case 0x2227: r.cbwe = v >> 7; break;
    case 0x222A: r.ciwp = v; break;
    case 0x2230:
      r.dma_enable = v >> 7;
      r.dma_priority = (v >> 6) & 1;
      r.dma_char_conv = (v >> 5) & 1;
      r.dma_conv_type1 = (v >> 4) & 1;
      r.dma_dest_bwram = (v >> 2) & 1;
      r.dma_source = v & 3;
      if (!(v & 0x80)) s->conv_line = 0;
      break;
    case 0x2238: r.dtc = uint16_t((r.dtc & 0xFF00) | v); break;
    case 0x2239: r.dtc = uint16_t((r.dtc & 0x00FF) | v << 8); break;
    case 0x223F: r.bbf = v >> 7; break;
    case 0x2250:
      r.math_accumulate = (v >> 1) & 1;
      r.math_divide = v & 1;
      // Setting the accumulate bit also clears mr, so a run of accumulations starts from zero.
      if (v & 0x02) r.mr = 0;
      break;
    case 0x2251: r.ma = uint16_t((r.ma & 0xFF00) | v); break;
    case 0x2252: r.ma = uint16_t((r.ma & 0x00FF) | v << 8); break;
    case 0x2253: r.mb = uint16_t((r.mb & 0xFF00) | v); break;
    case 0x2254:
      r.mb = uint16_t((r.mb & 0x00FF) | v << 8);
      // Only the write of mb's high byte starts the operation, so ma and mb's low byte must be
      // written before it.
      sa1_math_start(s);
      break;
    case 0x2258:
      r.vb_auto = v >> 7;
      // A length field of 0 means 16 bits. For example, v = 0x05 gives 5-bit reads in manual mode.
      // Because bit 7 is clear, the window moves forward by those 5 bits at once.
      r.vb_bits = (v & 15) ? (v & 15) : 16;
      if (!(v & 0x80)) sa1_bits_advance(s);
      break;
    case 0x2259: r.vda = (r.vda & 0xFFFF00) | v; break;
    case 0x225A: r.vda = (r.vda & 0xFF00FF) | uint32_t(v) << 8; break;
    case 0x225B:
      // Writing the top byte of vda restarts reading at bit 0 of the new address.
      r.vda = (r.vda & 0x00FFFF) | uint32_t(v) << 16;
      r.vb_shift = 0;
      break;
    default:
      if (offset >= 0x2231 && offset <= 0x2237) {
        // The DMA setup registers are shared with the console CPU. Passing true charges any
        // transfer started here to the SA-1's cycle penalty.
        sa1_dma_register_write(s, offset, v, true);
      } else if (offset >= 0x2240 && offset <= 0x224F) {
        // brf holds two 8-pixel rows of 8 bytes each. During type-2 conversion, writing the last
        // byte of either half converts the row that conv_line selects.
        r.brf[offset & 15] = v;
        bool conv2 = r.dma_enable && r.dma_char_conv && !r.dma_conv_type1;
        if (conv2 && (offset == 0x2247 || offset == 0x224F)) sa1_conv2_row(s);
      }
      break;
  }
}

// Each bit of the protect byte guards one 256-byte page of the 2 KB I-RAM, chosen by offset bits
// 8-10. Offset 0x3520 is page 5, so it is writable only while bit 5 is set.
inline bool iram_writable(uint8_t protect_bits, uint16_t offset) { return (protect_bits >> ((offset >> 8) & 7)) & 1; }

}  // namespace

// Maps a bus address to a ROM byte offset. It returns -1 for addresses outside the ROM areas or
// when rom_size is 0. Results are reduced modulo rom_size, so they always index inside the ROM.
int64_t sa1_mmc_offset(const Sa1* s, uint8_t bank, uint16_t offset) {
  uint32_t rom;
  if (system_bank(bank)) {
    if (offset < 0x8000) return -1;
    // System banks give 32 KB per bank from bits 0-6, and bank bit 7 adds 2 MB; the top two bits
    // of the 22-bit result pick a 1 MB slot. Bank 20 offset 8000 gives 0x100000 in slot 1. Bank 81
    // offset 9000 gives 0x209000 in slot 2.
    uint32_t h = ((uint32_t(bank & 0x80) | uint32_t(bank & 0x7F) * 2) << 14) | (offset & 0x7FFF);
    uint32_t slot = h >> 20;
    // With that slot's remap bit set, its bank register picks the 1 MB block. Otherwise the fixed
    // linear layout is kept.
    rom = s->r.bank_remap[slot] ? (uint32_t(s->r.bank[slot]) << 20) | (h & 0xFFFFF) : h;
  } else if (bank >= 0xC0) {
    uint32_t slot = (bank >> 4) & 3;
    // Banks C0-FF always go through the bank registers, with bank bits 4-5 picking the slot. Bank
    // D3 uses slot 1, and its offset is bank[1] MB plus 0x30000 plus the address offset.
    rom = (uint32_t(s->r.bank[slot]) << 20) | (((uint32_t(bank) << 16) | offset) & 0xFFFFF);
  } else {
    return -1;
  }
  if (!s->rom_size) return -1;
  return int64_t(rom % s->rom_size);
}

// Indices wrap modulo the BW-RAM size. Without BW-RAM, the caller's open-bus value is returned.
uint8_t sa1_bwram_read(const Sa1* s, uint32_t index, uint8_t open_bus) {
  if (!s->bwram || !s->bwram_size) return open_bus;
  return s->bwram[index % s->bwram_size];
}

void sa1_bwram_write(Sa1* s, uint32_t index, uint8_t value) {
  if (!s->bwram || !s->bwram_size) return;
  index %= s->bwram_size;
  const Sa1Regs& r = s->r;
  // A write is dropped only when sbwe and cbwe are both clear and the index, taken within 256 KB,
  // is below 256 << bwpa. With bwpa 3, the first 2048 bytes are protected.
  if (!r.sbwe && !r.cbwe && (index & 0x3FFFF) < (256u << r.bwpa)) return;
  s->bwram[index] = value;
}

uint8_t sa1_bitmap_read(const Sa1* s, uint32_t pixel) {
  uint8_t byte = sa1_bwram_read(s, pixel_byte(s, pixel), s->open_bus);
  return uint8_t((byte >> pixel_shift(s, pixel)) & pixel_mask(s));
}

void sa1_bitmap_write(Sa1* s, uint32_t pixel, uint8_t value) {
  if (!s->bwram || !s->bwram_size) return;
  uint32_t index = pixel_byte(s, pixel);
  uint32_t shift = pixel_shift(s, pixel);
  // Read-modify-write: only the pixel's bits change, and bits of value above the pixel width are
  // masked off. The store still goes through the protection check in sa1_bwram_write.
  uint8_t mask = uint8_t(pixel_mask(s) << shift);
  uint8_t old = s->bwram[index % s->bwram_size];
  sa1_bwram_write(s, index, uint8_t((old & ~mask) | ((value << shift) & mask)));
}

uint8_t sa1_bus_read(void* ctx, uint32_t addr) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint8_t bank = uint8_t(addr >> 16);
  const uint16_t offset = uint16_t(addr);
  uint8_t v;
  // The mask matches FFEA, FFEB, FFEE and FFEF in bank 0. vector_source 1 selects cnv, and any
  // other nonzero value selects civ. An even offset gives the low byte.
  if (s->vector_source && bank == 0 && (offset & 0xFFFA) == 0xFFEA) {
    // The processor's own interrupt entry takes CNV or CIV, never SNV/SIV.
    uint16_t vector = s->vector_source == 1 ? s->r.cnv : s->r.civ;
    v = uint8_t(vector >> ((offset & 1) * 8));
  } else if (system_bank(bank) && offset >= 0x2200 && offset < 0x2400) {
    v = status_read(s, offset);
  } else if (system_bank(bank) && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))) {
    // In system banks, 0000-07FF and 3000-37FF reach the same 2 KB of I-RAM.
    v = s->iram[offset & 0x7FF];
  } else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
    // penalty collects extra cycles for the running instruction, and each BW-RAM access adds one.
    s->penalty += 1;
    // bmap picks an 8 KB block. In bitmap mode the same number counts pixels rather than bytes.
    // For example, bmap 3 at offset 6010 gives index 0x6010.
    uint32_t at = (uint32_t(s->r.bmap) << 13) | (offset & 0x1FFF);
    v = s->r.bmap_bitmap ? sa1_bitmap_read(s, at) : sa1_bwram_read(s, at, s->open_bus);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s->penalty += 1;
    // Banks 40-5F are linear BW-RAM at 64 KB per bank, and indices past the RAM's end wrap.
    v = sa1_bwram_read(s, (uint32_t(bank - 0x40) << 16) | offset, s->open_bus);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s->penalty += 1;
    v = sa1_bitmap_read(s, (uint32_t(bank - 0x60) << 16) | offset);
  } else {
    // ROM and every unmapped address land here. The extra cycle is added only when the console CPU
    // is on ROM at the same moment.
    if (cpu_on_rom(s)) s->penalty += 1;
    int64_t at = sa1_mmc_offset(s, bank, offset);
    v = at >= 0 ? s->rom[at] : s->open_bus;
  }
  // Every access, read or write, updates open_bus, so an unmapped read repeats the last value on
  // the bus.
  s->open_bus = v;
  return v;
}

void sa1_bus_write(void* ctx, uint32_t addr, uint8_t v) {
  Sa1* s = static_cast<Sa1*>(ctx);
  const uint8_t bank = uint8_t(addr >> 16);
  const uint16_t offset = uint16_t(addr);
  s->open_bus = v;
  if (system_bank(bank) && offset >= 0x2200 && offset < 0x2400) {
    register_write(s, offset, v);
  } else if (system_bank(bank) && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))) {
    // The SA-1's writes are guarded by ciwp; the console CPU's writes use siwp instead.
    if (iram_writable(s->r.ciwp, offset)) s->iram[offset & 0x7FF] = v;
  } else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
    s->penalty += 1;
    uint32_t at = (uint32_t(s->r.bmap) << 13) | (offset & 0x1FFF);
    if (s->r.bmap_bitmap) sa1_bitmap_write(s, at, v);
    else sa1_bwram_write(s, at, v);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    s->penalty += 1;
    sa1_bwram_write(s, (uint32_t(bank - 0x40) << 16) | offset, v);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    s->penalty += 1;
    sa1_bitmap_write(s, (uint32_t(bank - 0x60) << 16) | offset, v);
  } else if (cpu_on_rom(s)) {
    s->penalty += 1;
  }
}

// ---- The console CPU's side ------------------------------------------------

namespace {

// Handles the console CPU's writes to 2200-23FF. Offsets without a case, outside 2231-2237, are
// ignored.
void cpu_register_write(Sa1* s, uint16_t offset, uint8_t v) {
  Sa1Regs& r = s->r;
  switch (offset) {
    case 0x2200:
      // Writing bit 5 as 0 while reset_hold is set releases the SA-1. Its processor restarts at
      // crv in bank 0 with waiting and stopped cleared, and ciwp goes back to 0. The old
      // reset_hold must be tested before it is overwritten below.
      if (r.reset_hold && !(v & 0x20)) {
        interp_reset(&s->cpu);
        s->cpu.log_brk = 0;
        s->cpu.PC = r.crv;
        s->cpu.PB = s->cpu.DB = 0;
        s->cpu.waiting = s->cpu.stopped = 0;
        r.ciwp = 0;
      }
      r.irq_req = v >> 7;
      r.ready_wait = (v >> 6) & 1;
      r.reset_hold = (v >> 5) & 1;
      r.nmi_req = (v >> 4) & 1;
      r.smeg = v & 15;
      // Bit 7 sets the SA-1's IRQ flag, and bit 4 sets its NMI flag and clears nmi_delivered.
      // Writing 0 clears neither; the SA-1's own write to 220B does that.
      if (v & 0x80) r.sa1_cpu_pending = 1;
      if (v & 0x10) {
        r.sa1_nmi_pending = 1;
        r.nmi_delivered = 0;
      }
      break;
    case 0x2201:
      r.cpu_irq_enable = v >> 7;
      r.cpu_dma_irq_enable = (v >> 5) & 1;
      break;
    case 0x2202:
      if (v & 0x80) r.cpu_irq_pending = 0;
      if (v & 0x20) r.cpu_dma_pending = 0;
      break;
    case 0x2203: r.crv = uint16_t((r.crv & 0xFF00) | v); break;
    case 0x2204: r.crv = uint16_t((r.crv & 0x00FF) | v << 8); break;
    case 0x2205: r.cnv = uint16_t((r.cnv & 0xFF00) | v); break;
    case 0x2206: r.cnv = uint16_t((r.cnv & 0x00FF) | v << 8); break;
    case 0x2207: r.civ = uint16_t((r.civ & 0xFF00) | v); break;
    case 0x2208: r.civ = uint16_t((r.civ & 0x00FF) | v << 8); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      // There is one register per 1 MB slot: bit 7 is the remap switch and the low three bits
      // choose the block.
      r.bank_remap[offset & 3] = v >> 7;
      r.bank[offset & 3] = v & 7;
      break;
    case 0x2224: r.bmaps = v & 0x1F; break;
    case 0x2226: r.sbwe = v >> 7; break;
    case 0x2228: r.bwpa = v & 0x0F; break;
    case 0x2229: r.siwp = v; break;
    default:
      // Transfers started from the console side cost the SA-1 no cycles.
      if (offset >= 0x2231 && offset <= 0x2237) sa1_dma_register_write(s, offset, v, false);
      break;
  }
}

// The BW-RAM index a console CPU address selects, or -1.
int64_t cpu_bwram_index(const Sa1* s, uint8_t bank, uint16_t offset) {
  // The console side sees only the 8 KB window picked by bmaps and banks 40-4F. Banks 50-5F and
  // the bitmap banks then fall through to ROM mapping, which returns -1 for them.
  if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000)
    return (uint32_t(s->r.bmaps) << 13) | (offset & 0x1FFF);
  if (bank >= 0x40 && bank <= 0x4F) return (uint32_t(bank & 0x0F) << 16) | offset;
  return -1;
}

// The vectors the SA-1 may put in place of the ROM's for the console CPU.
bool switched_vector(const Sa1* s, uint8_t bank, uint16_t offset, uint16_t* vector) {
  // Accepts banks 00 and 80 only.
  if ((bank & 0x7F) != 0) return false;
  // With nvsw set, FFEA-FFEB give snv instead of ROM; with ivsw set, FFEE-FFEF give siv.
  if (s->r.nvsw && (offset == 0xFFEA || offset == 0xFFEB)) {
    *vector = s->r.snv;
    return true;
  }
  if (s->r.ivsw && (offset == 0xFFEE || offset == 0xFFEF)) {
    *vector = s->r.siv;
    return true;
  }
  return false;
}

}  // namespace

// Checks regions in order: registers, I-RAM, BW-RAM, switched vectors, then ROM. In 2200-23FF only
// 2300 is readable; the rest return the caller's open-bus value.
uint8_t sa1_cpu_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
  if (system_bank(bank) && offset >= 0x2200 && offset < 0x2400) {
    if (offset != 0x2300) return open_bus;
    const Sa1Regs& r = s->r;
    return uint8_t(r.cpu_irq_pending << 7 | r.ivsw << 6 | r.cpu_dma_pending << 5 | r.nvsw << 4 | (r.cmeg & 15));
  }
  if (system_bank(bank) && offset >= 0x3000 && offset < 0x3800) return s->iram[offset & 0x7FF];
  int64_t bw = cpu_bwram_index(s, bank, offset);
  if (bw >= 0) {
    // While type-1 conversion is active, every BW-RAM read goes to the converter, which answers
    // from I-RAM.
    if (s->conv1_active) return sa1_conv1_read(s, uint32_t(bw));
    return sa1_bwram_read(s, uint32_t(bw), open_bus);
  }
  uint16_t vector;
  if (switched_vector(s, bank, offset, &vector)) return uint8_t(vector >> ((offset & 1) * 8));
  int64_t at = sa1_mmc_offset(s, bank, offset);
  return at >= 0 ? s->rom[at] : open_bus;
}

// ROM, vector and unmapped writes are dropped, and no wait cycle is counted for the console side.
void sa1_cpu_write(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
  if (system_bank(bank) && offset >= 0x2200 && offset < 0x2400) {
    cpu_register_write(s, offset, value);
    return;
  }
  if (system_bank(bank) && offset >= 0x3000 && offset < 0x3800) {
    if (iram_writable(s->r.siwp, offset)) s->iram[offset & 0x7FF] = value;
    return;
  }
  int64_t bw = cpu_bwram_index(s, bank, offset);
  if (bw >= 0) sa1_bwram_write(s, uint32_t(bw), value);
}

// Returns a pointer to the byte a console read would give at that address. It returns nullptr
// where that byte has no fixed place in memory: registers, switched vectors, BW-RAM during type-1
// conversion or when absent, and unmapped addresses.
const uint8_t* sa1_rom_pointer(const Sa1* s, uint8_t bank, uint16_t offset) {
  if (system_bank(bank) && offset >= 0x3000 && offset < 0x3800) return s->iram + (offset & 0x7FF);
  if (system_bank(bank) && offset >= 0x2200 && offset < 0x2400) return nullptr;
  int64_t bw = cpu_bwram_index(s, bank, offset);
  if (bw >= 0) {
    if (!s->bwram || !s->bwram_size || s->conv1_active) return nullptr;
    return s->bwram + uint32_t(bw) % s->bwram_size;
  }
  uint16_t vector;
  if (switched_vector(s, bank, offset, &vector)) return nullptr;
  int64_t at = sa1_mmc_offset(s, bank, offset);
  return at >= 0 ? s->rom + at : nullptr;
}

// This is a level, not an edge. It stays true until 2202 clears the pending flag or the matching
// enable bit is cleared.
bool sa1_cpu_irq(const Sa1* s) {
  return (s->r.cpu_irq_enable && s->r.cpu_irq_pending) || (s->r.cpu_dma_irq_enable && s->r.cpu_dma_pending);
}
