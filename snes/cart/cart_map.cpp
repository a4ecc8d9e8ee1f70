// The cartridge side of the bus: ROM mapping per board, battery RAM windows
// and the coprocessor register windows.
#include "snes/cart/cart.h"
#include "snes/coproc/cx4.h"
#include "snes/coproc/dsp1.h"
#include "snes/coproc/gsu.h"
#include "snes/coproc/sa1.h"
#include "snes/coproc/sdd1.h"

namespace {

// Banks with bit 6 clear ($00-$3F and $80-$BF). In these banks the mappers below put ROM only in
// the upper half, and they use fixed windows in the lower half for RAM and chip registers.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }
inline bool upper_half(uint16_t offset) { return offset >= 0x8000; }

// LoROM gives each bank 32 KiB. For example, bank $01 offset $8123 gives $8000 | $0123 = $8123.
// The mask folds banks $80 and up onto $00 and up: $80 * $8000 = $400000, which masks to 0.
inline uint32_t lorom_linear(uint8_t bank, uint16_t offset) {
  return ((uint32_t(bank) * 0x8000u) & 0x3FFFFF) | (offset & 0x7FFF);
}
// HiROM gives each bank 64 KiB. For example, bank $C1 offset $1234 gives $C10000, which masks to
// $010000, then | $1234 = $011234.
inline uint32_t hirom_linear(uint8_t bank, uint16_t offset) {
  return ((uint32_t(bank) * 0x10000u) & 0x3FFFFF) | offset;
}

// The modulo mirrors any linear address past the ROM's end back into it. Callers must rule out a
// rom_size of zero first.
inline const uint8_t* at(const Cart* cart, uint32_t linear) {
  return cart->rom + (linear % cart->rom_size);
}

// DSP-1 ports: $6000-$7FFF in banks $00-$1F and their $80-$9F mirrors.
inline bool dsp1_port_window(uint8_t bank, uint16_t offset) {
  return (bank & 0x7F) < 0x20 && offset >= 0x6000 && offset < 0x8000;
}
// DSP-1 board RAM: $6000-$7FFF in banks $20-$3F and $A0-$BF. It exists only when the cartridge has
// RAM.
inline bool dsp1_sram_window(const Cart* cart, uint8_t bank, uint16_t offset) {
  uint8_t b = bank & 0x7F;
  return cart->sram && b >= 0x20 && b <= 0x3F && offset >= 0x6000 && offset < 0x8000;
}

// LoROM RAM is the lower half of banks $70-$7D and $F0-$FF, and only when RAM exists.
inline bool lorom_sram_window(const Cart* cart, uint8_t bank, uint16_t offset) {
  return cart->sram && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) && offset < 0x8000;
}
// The bank's low nibble picks a 32 KiB slice. The mask needs sram_size to be a power of two to
// mirror. For example, bank $71 offset $0010 with 8 KiB of RAM gives ($8000 + $10) & $1FFF =
// $0010.
inline uint32_t lorom_sram_index(const Cart* cart, uint8_t bank, uint16_t offset) {
  return ((bank & 0xF) * 0x8000u + offset) & (cart->sram_size - 1);
}
// HiROM RAM is $6000-$7FFF in every system bank.
inline bool hirom_sram_window(const Cart* cart, uint8_t bank, uint16_t offset) {
  return cart->sram && system_bank(bank) && offset >= 0x6000 && offset < 0x8000;
}
// Each of the 64 system banks adds 8 KiB, and $A1 behaves like $21 through the & $3F. For example,
// bank $21 offset $6005 with 32 KiB of RAM gives ($42000 + $0005) & $7FFF = $2005.
inline uint32_t hirom_sram_index(const Cart* cart, uint8_t bank, uint16_t offset) {
  return ((bank & 0x3F) * 0x2000u + (offset & 0x1FFF)) & (cart->sram_size - 1);
}

// Brings the cartridge up to the master clock before a chip access, so the access sees the chip as
// of now. It does nothing when no clock is attached.
void catch_up_now(Cart* cart) {
  if (cart->clock) cart_catch_up(cart, *cart->clock);
}

// Addresses without a ROM pointer read as 0.
uint8_t rom_or_zero(const Cart* cart, uint8_t bank, uint16_t offset) {
  const uint8_t* p = cart_rom_pointer(cart, bank, offset);
  return p ? *p : 0;
}

// RAM is tested before ROM. In banks $70-$7D and $F0+ the lower half is RAM whenever the cartridge
// has some.
uint8_t read_lorom(Cart* cart, uint8_t bank, uint16_t offset) {
  if (lorom_sram_window(cart, bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
  return rom_or_zero(cart, bank, offset);
}

uint8_t read_hirom(Cart* cart, uint8_t bank, uint16_t offset) {
  if (hirom_sram_window(cart, bank, offset)) return cart->sram[hirom_sram_index(cart, bank, offset)];
  return rom_or_zero(cart, bank, offset);
}

// Writes outside the RAM window are dropped, so ROM is never changed.
void write_lorom(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (lorom_sram_window(cart, bank, offset)) cart->sram[lorom_sram_index(cart, bank, offset)] = value;
}

void write_hirom(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (hirom_sram_window(cart, bank, offset)) cart->sram[hirom_sram_index(cart, bank, offset)] = value;
}

// Super FX boards: the GSU RAM is the cartridge RAM; ROM is read through the
// GSU's own ports, which hide both while the GSU owns them.
inline bool superfx_ram_bank(uint8_t bank) { return bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1; }

// The order is the GSU registers at $3000-$32FF first, then RAM, then ROM. With a GSU present, RAM
// and ROM accesses go through it, so it can hide them while it owns them.
uint8_t read_superfx(Cart* cart, uint8_t bank, uint16_t offset) {
  Gsu* gsu = static_cast<Gsu*>(cart->superfx);
  if (system_bank(bank) && offset >= 0x3000 && offset < 0x3300) return gsu ? gsu_read_reg(gsu, offset) : 0;
  int64_t ram_index = -1;
  // Banks $70/$F0 give RAM $0-$FFFF and $71/$F1 give $10000-$1FFFF. The system-bank window at
  // $6000-$7FFF shows only the first 8 KiB. A value of -1 means the address is not RAM.
  if (superfx_ram_bank(bank)) ram_index = (bank & 1) * 0x10000 + offset;
  else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) ram_index = offset & 0x1FFF;
  if (ram_index >= 0) {
    // Returns 0 without cartridge RAM, even when a GSU is attached.
    if (!cart->sram) return 0;
    if (gsu) return gsu_cpu_read_ram(gsu, uint32_t(ram_index));
    return cart->sram[uint32_t(ram_index) & (cart->sram_size - 1)];
  }
  if (!cart->rom_size) return 0;
  uint32_t linear;
  if (system_bank(bank)) {
    // In system banks, ROM appears LoROM-style in the upper half only. Lower-half offsets outside
    // the windows above read 0.
    if (!upper_half(offset)) return 0;
    linear = lorom_linear(bank, offset);
  } else {
    // Other banks map ROM at 64 KiB per bank, counted from $40 (and from $C0 through the & $7F).
    // For example, bank $41 offset $0200 gives $10200.
    linear = ((bank & 0x7F) - 0x40u) * 0x10000u + offset;
  }
  if (gsu) return gsu_cpu_read_rom(gsu, linear);
  return *at(cart, linear);
}

// Register writes reach the GSU whether or not there is RAM. RAM writes use the same index rules
// as read_superfx.
void write_superfx(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  Gsu* gsu = static_cast<Gsu*>(cart->superfx);
  if (system_bank(bank) && offset >= 0x3000 && offset < 0x3300) {
    if (gsu) gsu_write_reg(gsu, offset, value);
    return;
  }
  // Without cartridge RAM, only register writes have any effect.
  if (!cart->sram) return;
  int64_t ram_index = -1;
  if (superfx_ram_bank(bank)) ram_index = (bank & 1) * 0x10000 + offset;
  else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) ram_index = offset & 0x1FFF;
  if (ram_index < 0) return;
  if (gsu) gsu_cpu_write_ram(gsu, uint32_t(ram_index), value);
  else cart->sram[uint32_t(ram_index) & (cart->sram_size - 1)] = value;
}

// The S-DD1 registers are $4800-$4807 in system banks.
inline bool sdd1_register(uint8_t bank, uint16_t offset) {
  return system_bank(bank) && offset >= 0x4800 && offset < 0x4808;
}

// S-DD1 boards below bank $C0: the controller's own LoROM mapping where it
// gives an offset, plain LoROM elsewhere.
const uint8_t* sdd1_low_pointer(const Cart* cart, uint8_t bank, uint16_t offset) {
  // A nonnegative offset from the controller is used as given, without the modulo mirroring of
  // at(). A negative offset falls through to plain LoROM.
  if (const Sdd1* s = static_cast<const Sdd1*>(cart->sdd1)) {
    int32_t off = sdd1_lorom_offset(s, bank, offset);
    if (off >= 0) return cart->rom + off;
  }
  bool mapped_lo = upper_half(offset) || !system_bank(bank);
  return mapped_lo ? at(cart, lorom_linear(bank, offset)) : nullptr;
}

// The order is registers, then banks $C0-$FF through the controller, then LoROM RAM, then ROM.
uint8_t read_sdd1(Cart* cart, uint8_t bank, uint16_t offset) {
  Sdd1* s = static_cast<Sdd1*>(cart->sdd1);
  if (sdd1_register(bank, offset)) return s ? sdd1_read_reg(s, offset) : 0;
  if (bank >= 0xC0) {
    // The full 24-bit address is passed on: for example, bank $C2 offset $8000 gives $C28000.
    uint32_t a = (uint32_t(bank) << 16) | offset;
    if (!s) return rom_or_zero(cart, bank, offset);
    uint8_t v;
    // For upper-half offsets the controller is asked first. When sdd1_cpu_read returns true it
    // supplies the byte; otherwise sdd1_map_read answers.
    if (upper_half(offset) && sdd1_cpu_read(s, a, &v)) return v;
    return sdd1_map_read(s, a);
  }
  if (lorom_sram_window(cart, bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
  const uint8_t* p = sdd1_low_pointer(cart, bank, offset);
  return p ? *p : 0;
}

}  // namespace

// Returns a direct pointer to the byte a plain ROM read would give. It returns null wherever a
// read would reach RAM, registers, a chip engine or nothing. Banks $7E and $7F never give a
// pointer.
const uint8_t* cart_rom_pointer(const Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart->rom_size || bank == 0x7E || bank == 0x7F) return nullptr;
  // The address is ROM-capable when it is the upper half of any bank, or anywhere in a bank with
  // bit 6 set.
  bool mapped_lo = upper_half(offset) || !system_bank(bank);
  switch (cart->type) {
    case CART_LOROM:
      // In the RAM banks, the lower half is ROM only when the cartridge has no RAM.
      if ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) {
        if (upper_half(offset) || !cart->sram) return at(cart, lorom_linear(bank, offset));
        return nullptr;
      }
      return mapped_lo ? at(cart, lorom_linear(bank, offset)) : nullptr;
    case CART_HIROM:
      return mapped_lo ? at(cart, hirom_linear(bank, offset)) : nullptr;
    case CART_CX4:
      return mapped_lo ? at(cart, lorom_linear(bank, offset)) : nullptr;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if (dsp1_port_window(bank, offset)) return nullptr;
      if (dsp1_sram_window(cart, bank, offset)) return nullptr;
      if (!mapped_lo) return nullptr;
      return at(cart, cart->type == CART_DSP1 ? lorom_linear(bank, offset) : hirom_linear(bank, offset));
    case CART_SDD1: {
      if (sdd1_register(bank, offset)) return nullptr;
      const Sdd1* s = static_cast<const Sdd1*>(cart->sdd1);
      // With no controller attached, $C0-$FF falls back to a HiROM mapping. With a controller,
      // sdd1_map decides, and a negative result means no pointer.
      if (bank >= 0xC0) {
        if (!s) return at(cart, hirom_linear(bank, offset));
        int32_t off = sdd1_map(s, (uint32_t(bank) << 16) | offset);
        return off >= 0 ? cart->rom + off : nullptr;
      }
      return sdd1_low_pointer(cart, bank, offset);
    }
    case CART_SA1:
      return cart->sa1 ? sa1_rom_pointer(static_cast<const Sa1*>(cart->sa1), bank, offset) : nullptr;
    default:
      return nullptr;  // unknown, Super FX (served by its engine)
  }
}

// Dispatches on the board type. Every coprocessor board except Super FX calls catch_up_now before
// touching the chip.
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset) {
  switch (cart->type) {
    case CART_LOROM: return read_lorom(cart, bank, offset);
    case CART_HIROM: return read_hirom(cart, bank, offset);
    case CART_SUPERFX: return read_superfx(cart, bank, offset);
    case CART_CX4:
      catch_up_now(cart);
      if (cart->cx4) {
        Cx4* c = static_cast<Cx4*>(cart->cx4);
        // The whole $6000-$7FFF window of system banks goes to the Cx4, not to LoROM RAM.
        if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) return cx4_cpu_read(c, offset);
        // While it works, the processor answers the vector fetches.
        if ((bank & 0x7F) == 0 && offset >= 0xFFC0 && cx4_busy(c)) return cx4_vector_read(c, offset);
      } else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
        return 0;
      }
      return read_lorom(cart, bank, offset);
    case CART_DSP1:
    case CART_DSP1_HIROM:
      catch_up_now(cart);
      if (dsp1_port_window(bank, offset))  // offset bit 12: status port, else data port
        return cart->dsp1 ? dsp1_read(static_cast<Dsp1*>(cart->dsp1), offset & 0x1000) : 0;
      // Only 13 offset bits form the index, so the same 8 KiB appears in every bank of the window.
      if (dsp1_sram_window(cart, bank, offset))
        return cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)];
      return cart->type == CART_DSP1 ? read_lorom(cart, bank, offset) : read_hirom(cart, bank, offset);
    case CART_SA1:
      catch_up_now(cart);  // everything belongs to the SA-1 engine
      return cart->sa1 ? sa1_cpu_read(static_cast<Sa1*>(cart->sa1), bank, offset, 0xFF) : 0;
    case CART_SDD1:
      catch_up_now(cart);
      return read_sdd1(cart, bank, offset);
    default: return 0;
  }
}

// Writes mirror the read dispatch. Each board's chip window is handled first, and the rest goes to
// the board's LoROM or HiROM RAM.
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  switch (cart->type) {
    case CART_LOROM: write_lorom(cart, bank, offset, value); break;
    case CART_HIROM: write_hirom(cart, bank, offset, value); break;
    case CART_SUPERFX: write_superfx(cart, bank, offset, value); break;
    case CART_CX4:
      catch_up_now(cart);
      // Outside the Cx4 window, writes go to LoROM RAM. Inside it, they go to the Cx4, or are
      // dropped when no Cx4 is attached.
      if (!(system_bank(bank) && offset >= 0x6000 && offset < 0x8000)) write_lorom(cart, bank, offset, value);
      else if (cart->cx4) cx4_cpu_write(static_cast<Cx4*>(cart->cx4), offset, value);
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      catch_up_now(cart);
      if (dsp1_port_window(bank, offset)) {
        if (cart->dsp1) dsp1_write(static_cast<Dsp1*>(cart->dsp1), offset & 0x1000, value);
        break;
      }
      if (dsp1_sram_window(cart, bank, offset)) {
        cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)] = value;
        break;
      }
      if (cart->type == CART_DSP1) write_lorom(cart, bank, offset, value);
      else write_hirom(cart, bank, offset, value);
      break;
    case CART_SA1:
      catch_up_now(cart);
      if (cart->sa1) sa1_cpu_write(static_cast<Sa1*>(cart->sa1), bank, offset, value);
      break;
    case CART_SDD1:
      catch_up_now(cart);
      // Apart from the registers, writes reach only LoROM RAM. Writes to banks $C0-$FF store
      // nothing except in the lower half of $F0-$FF.
      if (sdd1_register(bank, offset)) {
        if (cart->sdd1) sdd1_write_reg(static_cast<Sdd1*>(cart->sdd1), offset, value);
      } else {
        write_lorom(cart, bank, offset, value);
      }
      break;
    default: break;
  }
}
