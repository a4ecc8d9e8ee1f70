// The Cx4's processor: its view of the cartridge bus with wait states, the
// instruction cache, DMA, the instruction set and the catch-up loop.
#include <cstdio>

#include "snes/coproc/cx4.h"

namespace {

// Same master rate as the state code. Catch-up converts master-clock ticks to Cx4 cycles at
// kCx4ClockHz / kMasterHz.
constexpr uint32_t kMasterHz = 21477272;
// Rounds allowed beyond the budget in one cx4_run, because some rounds spend no cycles.
constexpr int64_t kRoundSlack = 4096;

enum class Area { None, Rom, Ram, DataRam, Io };

// Banks with bit 6 clear: 0x00-0x3F and 0x80-0xBF.
bool system_bank(uint8_t bank) { return !(bank & 0x40); }

// Classifies a 24-bit bus address. Banks 0xC0-0xFF and the upper half of system banks are ROM.
// Banks 0x70-0x77 below 0x8000 are cartridge RAM. 0x6000-0x7FFF of system banks is the Cx4's own
// window, split at 0xC00 like the console side. Everything else is None, which reads 0 and ignores
// writes.
Area area_of(uint32_t x) {
  const uint8_t bank = uint8_t(x >> 16);
  const uint16_t off = uint16_t(x);
  if (bank >= 0xC0) return Area::Rom;
  if (system_bank(bank) && off >= 0x8000) return Area::Rom;
  if (bank >= 0x70 && bank <= 0x77 && off < 0x8000) return Area::Ram;
  if (system_bank(bank) && off >= 0x6000 && off < 0x8000) return (off & 0xFFF) < 0xC00 ? Area::DataRam : Area::Io;
  return Area::None;
}

// Folds a 12-bit index into the 3 KiB data RAM: 0xC00-0xFFF land on 0x800-0xBFF, so 0xC10 becomes
// 0x810. Addressing through a and dpr relies on this to stay in range.
uint32_t ram_index(uint32_t i) {
  i &= 0xFFF;
  return i >= 0xC00 ? i - 0x400 : i;
}

// Cycles per access: ROM and RAM cost their wait-state count plus one, and every other area costs
// one.
uint32_t wait_of(const Cx4* c, uint32_t x) {
  switch (area_of(x)) {
    case Area::Rom: return c->io.wait_rom + 1u;
    case Area::Ram: return c->io.wait_ram + 1u;
    default: return 1;
  }
}

uint8_t bus_read(Cx4* c, uint32_t x) {
  x &= 0xFFFFFF;
  switch (area_of(x)) {
    case Area::Rom:
      // Each bank's 32 KiB upper half follows the previous bank's, so 0x018000 maps to ROM offset
      // 0x8000. The modulo mirrors smaller ROMs, and an empty ROM reads 0.
      return c->rom_size ? c->rom[(((x >> 1) & 0x1F8000) | (x & 0x7FFF)) % c->rom_size] : 0;
    case Area::Ram:
      // Same packing for cartridge RAM over banks 0x70-0x77: 0x710000 maps to offset 0x8000.
      return c->sram_size ? c->sram[(((x >> 1) & 0x38000) | (x & 0x7FFF)) % c->sram_size] : 0;
    case Area::DataRam: return c->data_ram[ram_index(x)];
    case Area::Io: return cx4_io_read(c, uint16_t(x & 0x3FF));
    default: return 0;
  }
}

// Only cartridge RAM, data RAM and I/O accept writes; ROM and unmapped writes are dropped.
void bus_write(Cx4* c, uint32_t x, uint8_t v) {
  x &= 0xFFFFFF;
  switch (area_of(x)) {
    case Area::Ram:
      if (c->sram_size) c->sram[(((x >> 1) & 0x38000) | (x & 0x7FFF)) % c->sram_size] = v;
      break;
    case Area::DataRam: c->data_ram[ram_index(x)] = v; break;
    case Area::Io: cx4_io_write(c, uint16_t(x & 0x3FF), v); break;
    default: break;
  }
}

// Charges n cycles against the budget and moves a pending bus transfer on by the same amount. When
// n covers what remains, the transfer completes here: a read lands in mdr, and a write sends mdr's
// low byte. Example: with 4 pending, spend(1) leaves 3, and spend(3) then completes it.
void spend(Cx4* c, uint32_t n) {
  c->budget -= n;
  Cx4Io& io = c->io;
  if (!io.bus_enable) return;
  if (io.bus_pending > n) {
    io.bus_pending = uint8_t(io.bus_pending - n);
    return;
  }
  io.bus_enable = io.bus_pending = 0;
  if (io.bus_reading) c->r.mdr = bus_read(c, io.bus_address);
  if (io.bus_writing) bus_write(c, io.bus_address, uint8_t(c->r.mdr));
  io.bus_reading = io.bus_writing = 0;
}

// Stops the program. Unless interrupts are disabled, it also sets i and raises the line seen by
// the console.
void halt(Cx4* c) {
  c->io.halt = 1;
  if (!c->io.irq_disable) c->r.i = 1, c->irq_line = 1;
}

// Loads 256 words from address into the page, charging one access wait per word. It records the
// address so cache_load can recognise a hit.
void fill_page(Cx4* c, int page, uint32_t address) {
  c->io.cache_address[page] = address;
  for (int i = 0; i < kCx4PageWords; i++) {
    spend(c, wait_of(c, address));
    const uint8_t lo = bus_read(c, address), hi = bus_read(c, address + 1);
    c->program_cache[page][i] = uint16_t(lo | hi << 8);
    address = (address + 2) & 0xFFFFFF;
  }
}

// Each page holds 512 bytes, so pb selects 512-byte steps above cache_base: base 0x008000 with pb
// 3 gives 0x008600.
uint32_t page_address(const Cx4* c) { return (c->io.cache_base + uint32_t(c->r.pb) * 512) & 0xFFFFFF; }

// Makes the page of pb current, loading it into a free page when neither
// holds it. False when both pages are locked.
bool cache_load(Cx4* c) {
  Cx4Io& io = c->io;
  // Clears the one-shot request made by writing 0x348, so the load is not repeated.
  io.cache_enable = 0;
  const uint32_t address = page_address(c);
  if (io.cache_address[io.cache_page] == address) return true;
  // Tries the other page next. On a double miss, that other page is refilled unless it is locked;
  // in that case the current page is refilled instead. A hit spends no cycles.
  io.cache_page ^= 1;
  if (io.cache_address[io.cache_page] == address) return true;
  if (io.cache_lock[io.cache_page]) {
    io.cache_page ^= 1;
    if (io.cache_lock[io.cache_page]) return false;
  }
  fill_page(c, io.cache_page, address);
  return true;
}

// Running off the end of page 0 goes on in page 1 with the bank of p;
// running off page 1 stops the program.
void advance(Cx4* c) {
  // pc is 8 bits, so 255 wraps to 0, which marks the end of a page.
  c->r.pc = uint8_t(c->r.pc + 1);
  if (c->r.pc) return;
  Cx4Io& io = c->io;
  if (io.cache_page == 1) return halt(c);
  io.cache_page = 1;
  if (io.cache_lock[1]) return halt(c);
  // The new bank comes from p. The fill is skipped when page 1 already holds that address.
  c->r.pb = c->r.p;
  const uint32_t address = page_address(c);
  if (io.cache_address[1] != address) fill_page(c, 1, address);
}

// Copies dma_length bytes from dma_source to dma_target within one round, charging source and
// destination waits separately. Length 0 copies nothing and just ends the DMA. A ROM-to-ROM or
// RAM-to-RAM pair sets lock and returns with dma_enable still set.
void run_dma(Cx4* c) {
  Cx4Io& io = c->io;
  for (uint32_t off = 0; off < io.dma_length; off++) {
    const uint32_t src = (io.dma_source + off) & 0xFFFFFF, dst = (io.dma_target + off) & 0xFFFFFF;
    const Area a = area_of(src), b = area_of(dst);
    if ((a == Area::Rom && b == Area::Rom) || (a == Area::Ram && b == Area::Ram)) {
      io.lock = 1;
      return;
    }
    spend(c, wait_of(c, src));
    const uint8_t v = bus_read(c, src);
    spend(c, wait_of(c, dst));
    bus_write(c, dst, v);
  }
  io.dma_enable = 0;
}

// Eight-entry shift stack: a push moves every entry down one and drops the oldest.
void push(Cx4* c) {
  for (int i = kCx4StackDepth - 1; i > 0; i--) c->stack[i] = c->stack[i - 1];
  c->stack[0] = (uint32_t(c->r.pb) << 8 | c->r.pc) & 0x7FFFFF;
}

// Pops the newest entry, shifts the rest up and fills the bottom with 0. Pulling past the last
// push therefore returns to pb 0, pc 0.
void pull(Cx4* c) {
  const uint32_t v = c->stack[0];
  for (int i = 0; i < kCx4StackDepth - 1; i++) c->stack[i] = c->stack[i + 1];
  c->stack[kCx4StackDepth - 1] = 0;
  c->r.pc = uint8_t(v);
  c->r.pb = uint16_t((v >> 8) & 0x7FFF);
}

// Register 0x2E uses ROM wait states and 0x2F RAM wait states. The transfer takes wait + 1 cycles
// at address mar and is finished by spend, not here.
void start_bus(Cx4* c, uint8_t reg, bool writing) {
  Cx4Io& io = c->io;
  io.bus_enable = 1;
  io.bus_reading = !writing;
  io.bus_writing = writing;
  io.bus_pending = uint8_t((reg == 0x2E ? io.wait_rom : io.wait_ram) + 1);
  io.bus_address = c->r.mar & 0xFFFFFF;
}

// Reads a 7-bit register number. Reading 0x2E or 0x2F starts a bus read and returns 0; its byte
// arrives in mdr later. Numbers not handled read 0.
uint32_t read_reg(Cx4* c, uint8_t n) {
  static const uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                          0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                          0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  const Cx4Regs& r = c->r;
  switch (n) {
    // 0x01 is the upper 24 bits of the 48-bit product, and 0x02 the lower 24.
    case 0x01: return uint32_t(r.mul >> 24) & 0xFFFFFF;
    case 0x02: return uint32_t(r.mul) & 0xFFFFFF;
    case 0x03: return r.mdr;
    case 0x08: return r.rom_data;
    case 0x0C: return r.ram_data;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    case 0x2E:
    case 0x2F: start_bus(c, n, false); return 0;
    default: break;
  }
  if (n >= 0x50 && n <= 0x5F) return kConstants[n & 15];
  // 0x60-0x6F and 0x70-0x7F reach the same sixteen registers.
  if (n >= 0x60 && n <= 0x7F) return r.gpr[n & 15];
  return 0;
}

// Values are cut to 24 bits first. Writing 0x2E or 0x2F starts a bus write of mdr's low byte; the
// value passed in is not used.
void write_reg(Cx4* c, uint8_t n, uint32_t v) {
  Cx4Regs& r = c->r;
  v &= 0xFFFFFF;
  switch (n) {
    case 0x01: r.mul = (r.mul & 0xFFFFFF) | uint64_t(v) << 24; return;
    case 0x02: r.mul = (r.mul & 0xFFFFFF000000ull) | v; return;
    case 0x03: r.mdr = v; return;
    case 0x08: r.rom_data = v; return;
    case 0x0C: r.ram_data = v; return;
    case 0x13: r.mar = v; return;
    case 0x1C: r.dpr = v; return;
    case 0x20: r.pc = uint8_t(v); return;
    case 0x28: r.p = uint16_t(v & 0x7FFF); return;
    case 0x2E:
    case 0x2F: start_bus(c, n, true); return;
    default: break;
  }
  if (n >= 0x60 && n <= 0x7F) r.gpr[n & 15] = v;
}

// Sets a, with n from bit 23 and z; c and v keep their values.
void result(Cx4* c, uint32_t v) {
  c->r.a = v & 0xFFFFFF;
  c->r.n = (c->r.a >> 23) & 1;
  c->r.z = c->r.a == 0;
}

// The sum of two 24-bit values fits in 32 bits, so bit 24 is the carry. Overflow needs equal
// operand signs and a different result sign: 0x7FFFFF + 1 gives 0x800000 with n 1, v 1, c 0.
void add_flags(Cx4* c, uint32_t x, uint32_t y) {
  const uint32_t r = x + y;
  c->r.n = (r >> 23) & 1;
  c->r.z = (r & 0xFFFFFF) == 0;
  c->r.c = r > 0xFFFFFF;
  c->r.v = (((x ^ r) & ~(x ^ y)) >> 23) & 1;
  c->r.a = r & 0xFFFFFF;
}

// Subtractions and compares: x - y in 32 bits. Returns the result.
// Signed overflow of a 24-bit difference needs operands of opposite signs
// and a result whose sign differs from the minuend's.
uint32_t sub_flags(Cx4* c, uint32_t x, uint32_t y) {
  const int32_t r = int32_t(x) - int32_t(y);
  c->r.n = (uint32_t(r) >> 23) & 1;
  c->r.z = (uint32_t(r) & 0xFFFFFF) == 0;
  // Carry means no borrow: 5 - 7 gives -2, so c is 0, n is 1, and 0xFFFFFE is returned.
  c->r.c = r >= 0;
  c->r.v = (((x ^ y) & (x ^ uint32_t(r))) >> 23) & 1;
  return uint32_t(r) & 0xFFFFFF;
}

// Sign-extends bit 23: 0x800000 becomes -8388608, and 0x7FFFFF stays 8388607.
int64_t sext24(uint32_t v) { return int64_t(int32_t(v << 8) >> 8); }

// A far jump takes its bank from p. Either kind costs two cycles on top of the fetch cycle.
void jump(Cx4* c, bool far, uint8_t imm) {
  if (far) c->r.pb = c->r.p;
  c->r.pc = imm;
  spend(c, 2);
}

bool flag_of(const Cx4* c, int which) {  // 0 z, 1 c, 2 n, 3 v
  switch (which) {
    case 0: return c->r.z;
    case 1: return c->r.c;
    case 2: return c->r.n;
    default: return c->r.v;
  }
}

uint8_t ram_data_byte(const Cx4* c, int byte) { return uint8_t(c->r.ram_data >> (8 * byte)); }

void set_ram_data_byte(Cx4* c, int byte, uint8_t v) {
  c->r.ram_data = (c->r.ram_data & ~(0xFFu << (8 * byte))) | uint32_t(v) << (8 * byte);
}

// The top six bits pick the group; the low eight bits are the immediate and the low seven a
// register number. Bits 8-9 choose how far a is shifted left before use: 0, 1, 8 or 16. With a =
// 0x123456 and selector 2, as is 0x345600. Bit 9 also marks jumps as far.
void execute(Cx4* c, uint16_t op) {
  Cx4Regs& r = c->r;
  const int group = op >> 10;
  const uint8_t imm = uint8_t(op);
  const uint8_t reg = op & 0x7F;
  static const int kShift[4] = {0, 1, 8, 16};
  const uint32_t as = (r.a << kShift[(op >> 8) & 3]) & 0xFFFFFF;
  const bool far = (op >> 9) & 1;
  const int hi = op >> 8;
  switch (group) {
    case 2: jump(c, far, imm); break;
    case 3: case 4: case 5: case 6:
      if (flag_of(c, group - 3)) jump(c, far, imm);
      break;
    case 7:
      // Waits out a pending bus transfer by spending its remaining cycles, which completes it.
      if (c->io.bus_enable) spend(c, c->io.bus_pending);
      break;
    case 9: {
      static const int kFlag[4] = {3, 1, 0, 2};  // $24 v, $25 c, $26 z, $27 n
      // Skips the next instruction when the chosen flag equals bit 0: advance moves pc past it,
      // and one more cycle is charged.
      if (flag_of(c, kFlag[hi & 3]) == bool(op & 1)) advance(c), spend(c, 1);
      break;
    }
    // The pushed address already points past this instruction, because round advances before
    // executing.
    case 10: push(c), jump(c, far, imm); break;
    case 11: case 12: case 13: case 14:
      if (flag_of(c, group - 11)) push(c), jump(c, far, imm);
      break;
    // A return costs two cycles on top of the fetch.
    case 15: pull(c), spend(c, 2); break;
    case 16: r.mar = (r.mar + 1) & 0xFFFFFF; break;
    // Groups 18-21 compare: only the flags change and the difference is discarded. 18 and 20
    // differ only in operand order.
    case 18: sub_flags(c, read_reg(c, reg), as); break;
    case 19: sub_flags(c, imm, as); break;
    case 20: sub_flags(c, as, read_reg(c, reg)); break;
    case 21: sub_flags(c, as, imm); break;
    case 22:
      // Sign-extends the low 8 bits (0x59) or 16 bits (0x5A) of a: 0x000080 becomes 0xFFFF80.
      if (hi == 0x59) result(c, uint32_t(int32_t(int8_t(r.a))));
      else if (hi == 0x5A) result(c, uint32_t(int32_t(int16_t(r.a))));
      break;
    case 24:
      // These loads set no flags. The last form copies a general register into p.
      if (hi == 0x60) r.a = read_reg(c, reg);
      else if (hi == 0x61) r.mdr = read_reg(c, reg);
      else if (hi == 0x62) r.mar = read_reg(c, reg);
      else r.p = uint16_t(r.gpr[op & 15] & 0x7FFF);
      break;
    case 25:
      if (hi == 0x64) r.a = imm;
      else if (hi == 0x65) r.mdr = imm;
      else if (hi == 0x66) r.mar = imm;
      else r.p = imm;
      break;
    case 26:
      // Fills ram_data byte 0-2, chosen by hi, from data RAM at a; hi 0x6B does nothing.
      if (hi <= 0x6A) set_ram_data_byte(c, hi - 0x68, c->data_ram[ram_index(r.a)]);
      break;
    case 27:
      // Same with address dpr + imm. Both paths go through ram_index, so they stay inside data
      // RAM.
      if (hi <= 0x6E) set_ram_data_byte(c, hi - 0x6C, c->data_ram[ram_index(r.dpr + imm)]);
      break;
    // Group 28 indexes the data ROM with the low 10 bits of a, and group 29 with the low 10 bits
    // of the opcode.
    case 28: r.rom_data = c->data_rom[r.a & 0x3FF]; break;
    case 29: r.rom_data = c->data_rom[op & 0x3FF]; break;
    case 31:
      // Sets the low byte of p, or its high seven bits.
      if (hi == 0x7C) r.p = uint16_t((r.p & 0x7F00) | imm);
      else if (hi == 0x7D) r.p = uint16_t((r.p & 0x00FF) | (imm & 0x7F) << 8);
      break;
    case 32: add_flags(c, as, read_reg(c, reg)); break;
    case 33: add_flags(c, as, imm); break;
    case 34: r.a = sub_flags(c, read_reg(c, reg), as); break;
    case 35: r.a = sub_flags(c, imm, as); break;
    case 36: r.a = sub_flags(c, as, read_reg(c, reg)); break;
    case 37: r.a = sub_flags(c, as, imm); break;
    // Signed 24 x 24 product kept to 48 bits and read back through registers 0x01 and 0x02. Group
    // 39 treats the immediate as unsigned.
    case 38: r.mul = uint64_t(sext24(r.a) * sext24(read_reg(c, reg))) & 0xFFFFFFFFFFFFull; break;
    case 39: r.mul = uint64_t(int64_t(imm) * sext24(r.a)) & 0xFFFFFFFFFFFFull; break;
    // Groups 40-41 give XNOR, 42-43 XOR, 44 AND and 46-47 OR. result masks the inverted form back
    // to 24 bits.
    case 40: result(c, ~(read_reg(c, reg) ^ as)); break;
    case 41: result(c, ~(uint32_t(imm) ^ as)); break;
    case 42: result(c, read_reg(c, reg) ^ as); break;
    case 43: result(c, imm ^ as); break;
    case 44: result(c, read_reg(c, reg) & as); break;
    case 45:
      // imm is at most 0xFF, so this result never has bit 23 set and n is cleared directly; c and
      // v are kept.
      r.a = as & imm;
      r.n = 0;
      r.z = r.a == 0;
      break;
    case 46: result(c, read_reg(c, reg) | as); break;
    case 47: result(c, imm | as); break;
    case 48: case 49: {
      // Logical right shift by the low five bits of a register or of the opcode, with counts 25-31
      // acting as 0. a = 0x800000 shifted by 4 gives 0x080000.
      uint32_t k = (group == 48 ? read_reg(c, reg) : op) & 31;
      if (k > 24) k = 0;
      result(c, r.a >> k);
      break;
    }
    case 50: case 51: {
      uint32_t k = (group == 50 ? read_reg(c, reg) : op) & 31;
      // Arithmetic right shift copies bit 23 down. Counts above 24 leave a unchanged but still set
      // n and z.
      if (k <= 24) result(c, uint32_t(sext24(r.a) >> k));
      else result(c, r.a);
      break;
    }
    case 52: case 53: {
      uint32_t k = (group == 52 ? read_reg(c, reg) : op) & 31;
      // 24-bit rotate right: a = 0x000001 rotated by 1 gives 0x800000. result masks off the bits
      // moved above bit 23.
      if (k == 0 || k >= 24) result(c, r.a);
      else result(c, (r.a >> k) | (r.a << (24 - k)));
      break;
    }
    case 54: case 55: {
      uint32_t k = (group == 54 ? read_reg(c, reg) : op) & 31;
      if (k > 24) k = 0;
      // Left shift; bits moved past bit 23 are removed by result's mask.
      result(c, r.a << k);
      break;
    }
    case 56:
      // Stores a or mdr into a register. Targets 0x2E and 0x2F start a bus write instead.
      if (hi == 0xE0) write_reg(c, reg, r.a);
      else if (hi == 0xE1) write_reg(c, reg, r.mdr);
      break;
    case 58:
      // Stores ram_data byte hi & 3 into data RAM at a, or at dpr + imm in group 59.
      if (hi <= 0xEA) c->data_ram[ram_index(r.a)] = ram_data_byte(c, hi & 3);
      break;
    case 59:
      if (hi <= 0xEE) c->data_ram[ram_index(r.dpr + imm)] = ram_data_byte(c, hi & 3);
      break;
    case 60: {
      const uint32_t t = r.a;
      // Swaps a with a general register.
      r.a = r.gpr[op & 15] & 0xFFFFFF;
      r.gpr[op & 15] = t;
      break;
    }
    case 62: r.a = r.p = 0, r.ram_data = r.dpr = 0; break;
    case 63: halt(c); break;
    default: break;
  }
}

// True when nothing can change until the console writes a register: halted, with no cache load,
// DMA, bus transfer, lock or suspend pending.
bool idle(const Cx4* c) {
  const Cx4Io& io = c->io;
  return io.halt && !io.cache_enable && !io.dma_enable && !io.bus_pending && !io.lock && !io.suspend_enable;
}

// One processor step in priority order: lock, suspend, requested cache load, DMA, halt, and only
// then one fetched instruction. A cache hit, a zero-length DMA or a halt after a failed cache load
// spends no cycles, which cx4_run's allowance accounts for.
void round(Cx4* c) {
  Cx4Io& io = c->io;
  if (io.lock) return spend(c, 1);
  if (io.suspend_enable) {
    if (io.suspend_duration) {
      spend(c, io.suspend_duration);
      io.suspend_enable = 0;
      io.suspend_duration = 0;
    } else {
      spend(c, 1);
    }
    return;
  }
  if (io.cache_enable) return void(cache_load(c));
  if (io.dma_enable) return run_dma(c);
  if (io.halt) return spend(c, 1);
  // Both pages are locked and neither holds pb's page, so the program stops with an interrupt.
  if (!cache_load(c)) return halt(c);
  const uint16_t op = c->program_cache[io.cache_page][c->r.pc];
  // pc moves on before execute, so jumps overwrite it and calls push the next address.
  advance(c);
  spend(c, 1);
  execute(c, op);
}

}  // namespace

// Converts the master-clock time since the last call into Cx4 cycles, carrying the fraction in
// remainder. 21477272 ticks add exactly 20000000 cycles; a single tick adds none and grows
// remainder by 20000000. A clock that did not move forward only resets the reference point. When
// idle, the owed cycles are dropped rather than spent one per round.
void cx4_catch_up(Cx4* c, uint64_t clock) {
  // Skipped entirely while a run is in progress, last_clock included, so that time is counted at
  // the next call.
  if (c->running) return;
  const uint64_t prev = c->last_clock;
  c->last_clock = clock;
  if (clock <= prev) return;
  const uint64_t t = (clock - prev) * kCx4ClockHz + c->remainder;
  c->budget += int64_t(t / kMasterHz);
  c->remainder = uint32_t(t % kMasterHz);
  if (c->budget < 1) return;
  if (idle(c)) {
    c->budget = 0;
    return;
  }
  cx4_run(c, 0);
}

// allowance caps the rounds at the budget plus kRoundSlack, so zero-cycle rounds cannot loop
// forever. When it runs out, the budget is dropped and the condition is reported once per Cx4. A
// budget driven below zero by a long DMA or cache fill is kept and repaid on the next call.
void cx4_run(Cx4* c, int64_t cycles) {
  // Returns at once while a run is in progress, without adding cycles.
  if (c->running) return;
  c->budget += cycles;
  c->running = 1;
  int64_t allowance = c->budget + kRoundSlack;
  while (c->budget >= 1) {
    if (allowance-- <= 0) {
      if (!c->guard_reported) fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
      c->guard_reported = 1;
      c->budget = 0;
      break;
    }
    round(c);
  }
  c->running = 0;
}
