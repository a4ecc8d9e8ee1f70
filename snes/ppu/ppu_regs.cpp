// Picture-processor registers and the VRAM, CGRAM and OAM ports.
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/snes.h"

Ppu g_ppu;
uint8_t g_ppu_layer_mask = 0xFF;
uint8_t g_ppu_write_source = kPpuSourceCpu;
PpuVramObserver g_ppu_vram_observer = nullptr;

void ppu_record_reset();  // ppu_record.cpp

namespace {

// Sets the renderer caches so the first drawn line rebuilds them: brightness is 0-15 and mosaic
// size 1-16, so 0xFF and 0 never match and the tables are built on first use; every sprite column
// starts empty.
void renderer_defaults(Ppu* ppu) {
  ppu->cached_bright = 0xFF;
  ppu->cached_mosaic = 0;
  for (uint16_t& e : ppu->obj_line) e = kObjLineEmpty;
}

// Remaps the word address by the $2115 setting, then masks it to 15 bits, so the index always
// falls within 0-$7FFF however far the address has stepped.
inline uint16_t vram_index(const Ppu* ppu) {
  return ppu_vram_remap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF;
}

inline void vram_changed(uint16_t word_addr) {
  if (g_ppu_vram_observer) g_ppu_vram_observer(word_addr);
}

// OAM address step after the second byte of a word. Leaving word 255 flips
// between the tables: low -> high on writes/reads of the low table, and back.
inline void oam_step(Ppu* ppu) {
  ppu->oam_second = 0;
  ppu->oam_addr = uint8_t(ppu->oam_addr + 1);
  if (ppu->oam_addr == 0) ppu->oam_high = ppu->oam_high ? 0 : 1;
}

// High-table bytes are stored one at a time at (oam_addr & 15) * 2 + oam_second, 32 bytes in all.
// A low-table byte pair is held in oam_low and stored as one word only on the second byte, so a
// lone first byte changes nothing.
void oam_write(Ppu* ppu, uint8_t value) {
  if (ppu->oam_high) {
    ppu->oam_high_table[(ppu->oam_addr & 15) * 2 + ppu->oam_second] = value;
    ppu->oam_writes += 1;
    if (ppu->oam_second) oam_step(ppu);
    else ppu->oam_second = 1;
    return;
  }
  if (!ppu->oam_second) {
    ppu->oam_low = value;
    ppu->oam_second = 1;
    return;
  }
  ppu->oam[ppu->oam_addr] = uint16_t(value << 8 | ppu->oam_low);
  ppu->oam_writes += 2;
  oam_step(ppu);
}

// The low table returns the two bytes of the stored word in turn without latching, and only the
// second read steps the address.
uint8_t oam_read(Ppu* ppu) {
  if (ppu->oam_high) {
    uint8_t v = ppu->oam_high_table[(ppu->oam_addr & 15) * 2 + ppu->oam_second];
    if (ppu->oam_second) oam_step(ppu);
    else ppu->oam_second = 1;
    return v;
  }
  uint16_t word = ppu->oam[ppu->oam_addr];
  if (!ppu->oam_second) {
    ppu->oam_second = 1;
    return uint8_t(word);
  }
  oam_step(ppu);
  return uint8_t(word >> 8);
}

// Builds bits 8-9 from the value, bits 3-7 from the previous byte and bits 0-2 from
// scroll_latch_h. Example: value $12, scroll_latch $AB, scroll_latch_h $CD gives $200 | $A8 | 5 =
// $2AD.
inline void write_hscroll(Ppu* ppu, int n, uint8_t value) {
  ppu->hscroll[n] = uint16_t(((value << 8) & 0x3FF) | (ppu->scroll_latch & 0xF8) |
                             (ppu->scroll_latch_h & 7));
  ppu->scroll_latch = value;
  ppu->scroll_latch_h = value;
}

// Vertical scroll takes the whole previous byte as its low 8 bits and the value's low two bits as
// bits 8-9.
inline void write_vscroll(Ppu* ppu, int n, uint8_t value) {
  ppu->vscroll[n] = uint16_t(((value << 8) & 0x3FF) | ppu->scroll_latch);
  ppu->scroll_latch = value;
}

// Pairs the value with the previous mode-7 byte as a 16-bit word; the latch then holds this value,
// ready as the low byte of the next write.
inline uint16_t m7_word(Ppu* ppu, uint8_t value) {
  uint16_t w = uint16_t(value << 8 | ppu->m7_latch);
  ppu->m7_latch = value;
  return w;
}

}  // namespace

// Rotates the low 8, 9 or 10 address bits left by 3 and keeps the rest. Example, remap 1: $0123
// has low byte $23 rotated to $19, giving $0119.
uint16_t ppu_vram_remap(uint16_t a, uint8_t remap) {
  switch (remap & 3) {
    case 1: return uint16_t((a & 0xFF00) | ((a << 3) & 0xFF) | ((a >> 5) & 7));
    case 2: return uint16_t((a & 0xFE00) | ((a << 3) & 0x1FF) | ((a >> 6) & 7));
    case 3: return uint16_t((a & 0xFC00) | ((a << 3) & 0x3FF) | ((a >> 7) & 7));
    default: return a;
  }
}

const char* ppu_source_name(uint8_t source) {
  switch (source) {
    case kPpuSourceCpu: return "cpu";
    case kPpuSourceDma: return "dma";
    case kPpuSourceHdma: return "hdma";
    case kPpuSourceReplay: return "replay";
    default: return "?";
  }
}

Ppu* ppu_create() {
  std::memset(&g_ppu, 0, sizeof g_ppu);
  renderer_defaults(&g_ppu);
  return &g_ppu;
}

// Everything else returns to zero with a VRAM step of 1; the frame record is reset only for the
// console's own PPU, so a second PPU leaves the record alone.
void ppu_reset(Ppu* ppu) {
  // Keep the machine type and everything the host configured.
  uint8_t pal = ppu->pal;
  uint8_t* out = ppu->out;
  uint32_t pitch = ppu->out_pitch, options = ppu->options;
  uint16_t ext_left = ppu->ext_left, ext_right = ppu->ext_right, ext_margin = ppu->ext_margin;
  std::memset(ppu, 0, sizeof *ppu);
  ppu->pal = pal;
  ppu->out = out;
  ppu->out_pitch = pitch;
  ppu->options = options;
  ppu->ext_left = ext_left;
  ppu->ext_right = ext_right;
  ppu->ext_margin = ext_margin;
  ppu->vram_step = 1;
  renderer_defaults(ppu);
  if (ppu == &g_ppu || ppu == g_snes.ppu) ppu_record_reset();
}

// Stores the whole word at the remapped index and steps the address whatever the $2115
// increment-after-high bit says.
void ppu_write_vram_word(Ppu* ppu, uint16_t value) {
  uint16_t a = vram_index(ppu);
  ppu->vram[a] = value;
  ppu->vram_writes += 1;
  vram_changed(a);
  ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_step);
}

// Clears both byte flip-flops so the next $213C and $213D reads start with the low byte.
void ppu_latch_counters(Ppu* ppu) {
  ppu->h_count = uint16_t(g_snes.hpos / 4);
  ppu->v_count = g_snes.vpos;
  ppu->h_count_second = 0;
  ppu->v_count_second = 0;
  ppu->counters_latched = 1;
}

void ppu_frame_wrap(Ppu* ppu) { ppu->field_odd ^= 1; }

// Overscan and interlace are taken once per frame from $2133. Outside forced blank, the OAM
// address goes back to the $2102/$2103 values.
void ppu_frame_begin(Ppu* ppu) {
  ppu->frame_overscan = (ppu->setini >> 2) & 1;
  ppu->frame_interlace = ppu->setini & 1;
  if (!(ppu->inidisp & 0x80)) {
    ppu->oam_addr = ppu->oamadd_low;
    ppu->oam_high = ppu->oamadd_high & 1;
    ppu->oam_second = 0;
  }
}

// The data-port writes $2104, $2118, $2119 and $2122 stay out of the history, and ppu_record_write
// filters the record itself; both run before the write takes effect.
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (reg <= 0x33) {
    if (reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22)
      ppu_history_add(uint16_t(0x2100 + reg), value, g_ppu_write_source);
    ppu_record_write(ppu, reg, value);
  }
  switch (reg) {
    case 0x00: ppu->inidisp = value; break;
    case 0x01: ppu->obsel = value; break;
    case 0x02:
      ppu->oamadd_low = value;
      ppu->oam_addr = value;
      ppu->oam_high = ppu->oamadd_high & 1;
      ppu->oam_second = 0;
      break;
    case 0x03:
      ppu->oamadd_high = value;
      ppu->oam_high = value & 1;
      ppu->oam_addr = ppu->oamadd_low;
      ppu->oam_second = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: ppu->bgmode = value; break;
    case 0x06:
      ppu->mosaic = value;
      ppu->mosaic_start = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: ppu->bgsc[reg - 0x07] = value; break;
    case 0x0B: ppu->bg_tile_adr = uint16_t((ppu->bg_tile_adr & 0xFF00) | value); break;
    case 0x0C: ppu->bg_tile_adr = uint16_t((ppu->bg_tile_adr & 0x00FF) | value << 8); break;
    case 0x0D:
      // BG1 horizontal scroll and the mode-7 H offset share the address but
      // not the latch.
      ppu->m7matrix[6] = m7_word(ppu, value) & 0x1FFF;
      write_hscroll(ppu, 0, value);
      break;
    case 0x0E:
      ppu->m7matrix[7] = m7_word(ppu, value) & 0x1FFF;
      write_vscroll(ppu, 0, value);
      break;
    case 0x0F: write_hscroll(ppu, 1, value); break;
    case 0x10: write_vscroll(ppu, 1, value); break;
    case 0x11: write_hscroll(ppu, 2, value); break;
    case 0x12: write_vscroll(ppu, 2, value); break;
    case 0x13: write_hscroll(ppu, 3, value); break;
    case 0x14: write_vscroll(ppu, 3, value); break;
    // Bits 0-1 pick the step in words (1, 32, 128, 128), bit 7 picks which byte's write or read
    // advances the address, and bits 2-3 pick the remap.
    case 0x15: {
      static const uint8_t steps[4] = {1, 32, 128, 128};
      ppu->vram_step = steps[value & 3];
      ppu->vram_inc_high = (value >> 7) & 1;
      ppu->vram_remap = (value >> 2) & 3;
      break;
    }
    // Setting either address byte refills the read latch from the new address, which is what the
    // first $2139/$213A read returns.
    case 0x16:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0xFF00) | value);
      ppu->vram_latch = ppu->vram[vram_index(ppu)];
      break;
    case 0x17:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0x00FF) | value << 8);
      ppu->vram_latch = ppu->vram[vram_index(ppu)];
      break;
    // The address advances after a low-byte write only when the increment-after-high bit is clear;
    // $2119 below is the mirror case.
    case 0x18: {
      uint16_t a = vram_index(ppu);
      ppu->vram[a] = uint16_t((ppu->vram[a] & 0xFF00) | value);
      ppu->vram_writes += 1;
      vram_changed(a);
      if (!ppu->vram_inc_high) ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_step);
      break;
    }
    case 0x19: {
      uint16_t a = vram_index(ppu);
      ppu->vram[a] = uint16_t((ppu->vram[a] & 0x00FF) | value << 8);
      ppu->vram_writes += 1;
      vram_changed(a);
      if (ppu->vram_inc_high) ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_step);
      break;
    }
    case 0x1A: ppu->m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
      ppu->m7matrix[reg - 0x1B] = m7_word(ppu, value);
      break;
    case 0x1F: case 0x20:
      ppu->m7matrix[reg - 0x1F + 4] = m7_word(ppu, value) & 0x1FFF;
      break;
    case 0x21:
      ppu->cg_addr = value;
      ppu->cg_second = 0;
      break;
    // The first byte waits in cg_low; the second stores the word, records it for the frame replay
    // with its resolved index, and steps cg_addr, which wraps from 255 to 0.
    case 0x22:
      if (!ppu->cg_second) {
        ppu->cg_low = value;
        ppu->cg_second = 1;
      } else {
        ppu->cgram[ppu->cg_addr] = uint16_t(value << 8 | ppu->cg_low);
        ppu_record_cgram(ppu, ppu->cg_addr, ppu->cgram[ppu->cg_addr]);
        ppu->cg_addr = uint8_t(ppu->cg_addr + 1);
        ppu->cg_second = 0;
        ppu->oam_writes += 1;
      }
      break;
    // $2123-$2125 each fill one byte of the 24-bit windowsel. Example: $2124 replaces bits 8-15.
    case 0x23: case 0x24: case 0x25: {
      int shift = (reg - 0x23) * 8;
      ppu->windowsel = (ppu->windowsel & ~(0xFFu << shift)) | uint32_t(value) << shift;
      break;
    }
    case 0x26: case 0x27: case 0x28: case 0x29: ppu->window[reg - 0x26] = value; break;
    case 0x2A: ppu->wbgobjlog = uint16_t((ppu->wbgobjlog & 0xFF00) | value); break;
    case 0x2B: ppu->wbgobjlog = uint16_t((ppu->wbgobjlog & 0x00FF) | value << 8); break;
    case 0x2C: ppu->tm = value; break;
    case 0x2D: ppu->ts = value; break;
    case 0x2E: ppu->tmw = value; break;
    case 0x2F: ppu->tsw = value; break;
    case 0x30: ppu->cgwsel = value; break;
    case 0x31: ppu->cgadsub = value; break;
    // Bits 5-7 choose which channels take the 5-bit intensity. Example: $E3 sets all three to 3,
    // giving $0C63.
    case 0x32: {
      uint16_t i = value & 0x1F, c = ppu->fixed_color;
      if (value & 0x20) c = uint16_t((c & ~0x001F) | i);
      if (value & 0x40) c = uint16_t((c & ~0x03E0) | i << 5);
      if (value & 0x80) c = uint16_t((c & ~0x7C00) | i << 10);
      ppu->fixed_color = c;
      break;
    }
    case 0x33: ppu->setini = value; break;
    default: break;  // $34-$3F are read-only
  }
}

uint8_t ppu_read(Ppu* ppu, uint8_t reg) {
  switch (reg) {
    // Signed 16-bit m7matrix[0] times the signed high byte of m7matrix[1]; $2134-$2136 return
    // bytes 0-2. Example: $0100 times $FF (-1) is -256, read as $00, $FF, $FF.
    case 0x34: case 0x35: case 0x36: {
      int32_t product = int32_t(int16_t(ppu->m7matrix[0])) * int8_t(ppu->m7matrix[1] >> 8);
      return uint8_t(uint32_t(product) >> ((reg - 0x34) * 8));
    }
    case 0x37:
      ppu_latch_counters(ppu);
      return 0;
    case 0x38: return oam_read(ppu);
    // Returns the byte already latched, then refills the latch from the current address and steps
    // it, so reads trail the address by one word.
    case 0x39: {
      uint8_t v = uint8_t(ppu->vram_latch);
      if (!ppu->vram_inc_high) {
        ppu->vram_latch = ppu->vram[vram_index(ppu)];
        ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_step);
      }
      return v;
    }
    case 0x3A: {
      uint8_t v = uint8_t(ppu->vram_latch >> 8);
      if (ppu->vram_inc_high) {
        ppu->vram_latch = ppu->vram[vram_index(ppu)];
        ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_step);
      }
      return v;
    }
    // Reads move cg_second and cg_addr just as writes do; the high byte keeps only 7 bits.
    case 0x3B: {
      uint16_t c = ppu->cgram[ppu->cg_addr];
      if (!ppu->cg_second) {
        ppu->cg_second = 1;
        return uint8_t(c);
      }
      ppu->cg_second = 0;
      ppu->cg_addr = uint8_t(ppu->cg_addr + 1);
      return uint8_t((c >> 8) & 0x7F);
    }
    // Alternate reads give the low byte, then bit 8 alone.
    case 0x3C: {
      uint8_t v = ppu->h_count_second ? uint8_t((ppu->h_count >> 8) & 1) : uint8_t(ppu->h_count);
      ppu->h_count_second ^= 1;
      return v;
    }
    case 0x3D: {
      uint8_t v = ppu->v_count_second ? uint8_t((ppu->v_count >> 8) & 1) : uint8_t(ppu->v_count);
      ppu->v_count_second ^= 1;
      return v;
    }
    case 0x3E: return uint8_t(ppu->time_over * 0x80 + ppu->range_over * 0x40 + 1);
    // Bit 7 is the field, bit 6 the latched flag, and $10 is added for PAL; the read also clears
    // the latch flag and both counter flip-flops.
    case 0x3F: {
      uint8_t v = uint8_t((ppu->pal ? 0x13 : 0x03) + ppu->field_odd * 0x80 +
                          ppu->counters_latched * 0x40);
      ppu->h_count_second = 0;
      ppu->v_count_second = 0;
      ppu->counters_latched = 0;
      return v;
    }
    default: return 0;
  }
}
