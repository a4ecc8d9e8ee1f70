/*
 * Routes each CPU access, by bank and 16-bit offset, to work RAM, I/O registers, coprocessor
 * regions, cartridge SRAM, ROM or an off-rails fallback. cpu_read8 and cpu_write8 try these
 * regions in a fixed order, and most accesses also record the cart's last address and the bus's
 * open-bus byte. cpu_read16 and cpu_write16 take word fast paths only when both bytes land in the
 * same region. Otherwise they fall back to two byte accesses. An optional write hook sees each
 * store once; the file-local g_in_write16 flag keeps a word store's byte halves from being
 * reported again.
 */
#include "snes/cpu_bus.h"

#include "snes/cart/cart.h"
#include "snes/chips.h"
#include "snes/io_regs.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

uint64_t g_io_access_count = 0;
uint64_t g_apu_port_access_count = 0;
const MsuPorts* g_msu_ports = nullptr;
ApuWriteFilter g_apu_write_filter = nullptr;
CpuWriteHook g_cpu_write_hook = nullptr;

namespace {

// Ignores the address: returns the first byte of g_offrails_rom when one is set, else 0.
uint8_t offrails_default(uint32_t) { return g_offrails_rom ? g_offrails_rom[0] : 0; }

// Bit 6 clear means banks $00-$3F and $80-$BF, which carry the WRAM mirror and the I/O window.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

inline void count_io(uint16_t offset) {
  // Both counters step by 256 per access. APU port accesses ($2140-$217F) are also counted in the
  // general total.
  g_io_access_count += 256;
  if (offset >= 0x2140 && offset < 0x2180) g_apu_port_access_count += 256;
}

bool g_in_write16 = false;  // the byte stores of a 16-bit store are not reported again

inline bool is_dsp1(uint8_t t) { return t == CART_DSP1 || t == CART_DSP1_HIROM; }

// Boards whose coprocessor owns part of the map beyond I/O.
inline bool cart_claims(uint8_t bank, uint16_t offset) {
  uint8_t t = g_cart.type;
  if (t == CART_SUPERFX || t == CART_SA1) return true;
  if (t == CART_SDD1) return bank >= 0xC0;  // decompression streams and the bank mapping
  // The Cx4 also answers the vector area of banks $00/$80 while it works.
  if (t == CART_CX4)
    return (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) || ((bank & 0x7F) == 0 && offset >= 0xFFC0);
  // DSP-1 boards claim $6000-$7FFF of banks $00-$1F and $80-$9F.
  if (is_dsp1(t)) return (bank & 0x7F) < 0x20 && offset >= 0x6000 && offset < 0x8000;
  return false;
}

}  // namespace

OffRailsRead g_offrails_read = offrails_default;

// Returns an index into g_cart.sram, or -1 when there is no SRAM or the address is outside the
// board's SRAM window. Masking with n - 1 mirrors a small SRAM across the window when sram_size is
// a power of two.
int32_t cpu_sram_index(uint8_t bank, uint16_t offset) {
  uint32_t n = g_cart.sram_size;
  if (!n) return -1;
  uint8_t t = g_cart.type;
  if (t == CART_LOROM) {
    uint8_t b = bank & 0x7F;
    // Only bank & 0xF enters the index, so $F1 aliases $71: $71:0010 gives (0x8000 + 0x10) & (n -
    // 1), which is 0x0010 for n = 0x2000.
    if (b >= 0x70 && b <= 0x7D && bank != 0x7E && bank != 0x7F && offset < 0x8000)
      return int32_t(((bank & 0xF) * 0x8000u + offset) & (n - 1));
    return -1;
  }
  if (is_dsp1(t)) {
    uint8_t b = bank & 0x7F;
    if (b >= 0x20 && b <= 0x3F && offset >= 0x6000 && offset < 0x8000)
      return int32_t((offset & 0x1FFF) & (n - 1));
    return -1;
  }
  if (t == CART_HIROM) {
    // Each system bank adds its own 8 KiB slot: $01:6005 gives 0x2000 + 0x0005, which is 0x2005
    // for n = 0x8000.
    if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000)
      return int32_t(((bank & 0x3F) * 0x2000u + (offset & 0x1FFF)) & (n - 1));
  }
  return -1;
}

// Unmatched offsets return the caller's open_bus. The SA-1 and SuperFX ranges are tested before
// the generic ranges, and their cart is caught up to the CPU clock first.
uint8_t io_read(uint16_t o, uint8_t open_bus) {
  Snes* snes = &g_snes;
  uint8_t t = g_cart.type;
  if (t == CART_SA1 && g_cart.sa1 && ((o >= 0x2200 && o < 0x2400) || (o >= 0x3000 && o < 0x3800))) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    return cart_read(&g_cart, 0, o);
  }
  if (o >= 0x2000 && o < 0x2008) return g_msu_ports ? g_msu_ports->read(o) : open_bus;
  // Only $2137 brings the whole system up to the CPU's clock before reading; the other PPU
  // registers are read without catching up.
  if (o == 0x2137) {
    snes_catch_up(snes, g_cpu.master_clock);
    return ppu_read(snes->ppu, 0x37);
  }
  if (t == CART_SUPERFX && o >= 0x3000 && o < 0x3300) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    return cart_read(&g_cart, 0, o);
  }
  if (o >= 0x2100 && o < 0x2140) return ppu_read(snes->ppu, uint8_t(o));
  if (o >= 0x2140 && o < 0x2180) return snes_read(snes, o);
  if (o == 0x2180) return snes_read_b(snes, 0x80);
  if (o == 0x4016 || o == 0x4017 || (o >= 0x4200 && o < 0x4220)) return snes_read_reg(snes, o);
  if (o >= 0x4300 && o < 0x4380) return dma_read(snes->dma, o);
  if (t == CART_SDD1 && o >= 0x4800 && o < 0x4808) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    return cart_read(&g_cart, 0, o);
  }
  return open_bus;
}

void io_write(uint16_t o, uint8_t value) {
  Snes* snes = &g_snes;
  // Unlike io_read, every write first brings the system up to the CPU's clock, so the register
  // change lands at the current time.
  snes_catch_up(snes, g_cpu.master_clock);
  uint8_t t = g_cart.type;
  if (t == CART_SA1 && g_cart.sa1 && ((o >= 0x2200 && o < 0x2400) || (o >= 0x3000 && o < 0x3800))) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    cart_write(&g_cart, 0, o, value);
  } else if (o >= 0x2000 && o < 0x2008) {
    if (g_msu_ports) g_msu_ports->write(o, value);
  } else if (t == CART_SUPERFX && o >= 0x3000 && o < 0x3300) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    cart_write(&g_cart, 0, o, value);
  } else if (o >= 0x2100 && o < 0x2140) {
    ppu_write(snes->ppu, uint8_t(o), value);
  } else if (o >= 0x2140 && o < 0x2180) {
    // An installed filter that returns true consumes the write, and the port never sees it.
    if (!(g_apu_write_filter && g_apu_write_filter(o, value))) apu_port_write(o, value);
  } else if (o >= 0x2180 && o < 0x2184) {
    snes_write_b(snes, uint8_t(o), value);
  } else if (o >= 0x4200 && o < 0x4220) {
    // Recorded before snes_write_reg runs; fast_rom keeps only bit 0.
    if (o == 0x420C) hdmaen_last = value;
    if (o == 0x420D) fast_rom = value & 1;
    snes_write_reg(snes, o, value);
  } else if (o == 0x4016) {
    // The console bus routes $4016 to the strobe; the CPU side does the same.
    snes_write_reg(snes, o, value);
  } else if (o >= 0x4300 && o < 0x4380) {
    dma_write(snes->dma, o, value);
    // The S-DD1 observer sees each DMA register write after the DMA unit has taken it.
    if (t == CART_SDD1 && g_sdd1_dma_observer) g_sdd1_dma_observer(o, value);
  } else if (t == CART_SDD1 && o >= 0x4800 && o < 0x4808) {
    cart_catch_up(&g_cart, g_cpu.master_clock);
    cart_write(&g_cart, 0, o, value);
  }
}

// The value read becomes the new open_bus, except for LoROM's unmapped $6000-$7FFF in system
// banks, which returns the old open_bus unchanged.
uint8_t cpu_read8(CpuState* cpu, uint8_t bank, uint16_t offset) {
  cart_set_last_address(&g_cart, bank, offset);
  uint8_t v;
  if (bank == 0x7E || bank == 0x7F) {
    // Bit 0 of the bank picks the 64 KiB half of work RAM: $7F:1234 reads wram[0x11234].
    v = cpu->wram[((bank & 1) << 16) | offset];
  } else if (system_bank(bank) && offset < 0x2000) {
    v = cpu->wram[offset];
  } else if (system_bank(bank) && offset < 0x6000) {
    count_io(offset);
    v = io_read(offset, cpu->open_bus);
  } else if (cart_claims(bank, offset)) {
    v = cart_read(&g_cart, bank, offset);
  } else {
    int32_t s = cpu_sram_index(bank, offset);
    if (s >= 0) {
      v = g_cart.sram[s];
    } else if (const uint8_t* p = cart_rom_pointer(&g_cart, bank, offset)) {
      v = *p;
    } else if ((g_cart.type == CART_LOROM) && system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
      return cpu->open_bus;
    } else {
      // Anything no region claims goes to g_offrails_read with the full 24-bit address.
      v = g_offrails_read((uint32_t(bank) << 16) | offset);
    }
  }
  cpu->open_bus = v;
  return v;
}

// Each fast path records the high byte's address and value as last address and open bus. That is
// what two cpu_read8 calls would leave.
uint16_t cpu_read16(CpuState* cpu, uint8_t bank, uint16_t offset) {
  uint16_t next = uint16_t(offset + 1);
  if (bank == 0x7E || bank == 0x7F) {
    uint32_t base = uint32_t(bank & 1) << 16;
    cart_set_last_address(&g_cart, bank, next);
    uint8_t hi = cpu->wram[base | next];
    cpu->open_bus = hi;
    return uint16_t(cpu->wram[base | offset] | (hi << 8));
  }
  // The bound is $1FFF, not $2000, so the high byte stays in the mirror; a read at $1FFF would
  // cross into I/O and takes the byte path instead.
  if (system_bank(bank) && offset < 0x1FFF) {
    cart_set_last_address(&g_cart, bank, next);
    uint8_t hi = cpu->wram[next];
    cpu->open_bus = hi;
    return uint16_t(cpu->wram[offset] | (hi << 8));
  }
  // Stopping at $217F keeps both bytes inside the APU ports; both addresses are counted.
  if (system_bank(bank) && offset >= 0x2140 && offset < 0x217F) {
    cart_set_last_address(&g_cart, bank, next);
    count_io(offset);
    count_io(next);
    uint16_t v = apu_port_read16(offset);
    cpu->open_bus = uint8_t(v >> 8);
    return v;
  }
  if (!cart_claims(bank, offset)) {
    int32_t s0 = cpu_sram_index(bank, offset);
    int32_t s1 = cpu_sram_index(bank, next);
    // The fast path needs both bytes in SRAM: a LoROM read at $70:7FFF has its high byte at $8000,
    // in ROM, so it takes the byte path.
    if (s0 >= 0 && s1 >= 0) {
      cart_set_last_address(&g_cart, bank, next);
      uint8_t hi = g_cart.sram[s1];
      cpu->open_bus = hi;
      return uint16_t(g_cart.sram[s0] | (hi << 8));
    }
  }
  // Low byte first, then high, each through the full byte decode.
  uint8_t lo = cpu_read8(cpu, bank, offset);
  uint8_t hi = cpu_read8(cpu, bank, next);
  return uint16_t(lo | (hi << 8));
}

void cpu_write8(CpuState* cpu, uint8_t bank, uint16_t offset, uint8_t value) {
  // Byte stores report to the hook with size 1, except the halves of a word store.
  if (g_cpu_write_hook && !g_in_write16) g_cpu_write_hook(bank, offset, value, 1);
  cart_set_last_address(&g_cart, bank, offset);
  // open_bus takes the stored value for every write, even to regions that drop it.
  cpu->open_bus = value;
  if (bank == 0x7E || bank == 0x7F) {
    cpu->wram[((bank & 1) << 16) | offset] = value;
  } else if (system_bank(bank) && offset < 0x2000) {
    cpu->wram[offset] = value;
  } else if (system_bank(bank) && offset < 0x6000) {
    count_io(offset);
    io_write(offset, value);
  } else if (cart_claims(bank, offset)) {
    cart_write(&g_cart, bank, offset, value);
  } else {
    int32_t s = cpu_sram_index(bank, offset);
    // Writes that match neither SRAM nor any earlier region, such as ROM, are dropped.
    if (s >= 0) g_cart.sram[s] = value;
  }
}

namespace {

void write16_stores(CpuState* cpu, uint8_t bank, uint16_t offset, uint16_t value) {
  // A word store to $2118 goes to VRAM as one word after a system catch-up; both addresses are
  // counted.
  if (system_bank(bank) && offset == 0x2118) {
    cart_set_last_address(&g_cart, bank, uint16_t(offset + 1));
    count_io(offset);
    count_io(uint16_t(offset + 1));
    snes_catch_up(&g_snes, g_cpu.master_clock);
    ppu_write_vram_word(g_snes.ppu, value);
    cpu->open_bus = uint8_t(value >> 8);
    return;
  }
  if (system_bank(bank) && offset >= 0x2140 && offset < 0x2180) {
    // APU port words store the high byte first, then the low byte.
    cpu_write8(cpu, bank, uint16_t(offset + 1), uint8_t(value >> 8));
    cpu_write8(cpu, bank, offset, uint8_t(value));
    cpu->open_bus = uint8_t(value >> 8);
    return;
  }
  cpu_write8(cpu, bank, offset, uint8_t(value));
  cpu_write8(cpu, bank, uint16_t(offset + 1), uint8_t(value >> 8));
}

}  // namespace

void cpu_write16(CpuState* cpu, uint8_t bank, uint16_t offset, uint16_t value) {
  // Without a hook the store goes straight through. With one, the hook sees the word once with
  // size 2, and the flag hides the two byte stores inside.
  if (!g_cpu_write_hook) return write16_stores(cpu, bank, offset, value);
  g_cpu_write_hook(bank, offset, value, 2);
  g_in_write16 = true;
  write16_stores(cpu, bank, offset, value);
  g_in_write16 = false;
}
