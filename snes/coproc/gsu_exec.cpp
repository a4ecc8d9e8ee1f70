// The GSU instruction loop: one opcode per step, the prefixes (ALT1/2/3,
// WITH, FROM, TO) steering the next one, and the catch-up that runs steps
// against the master-cycle budget.
#include "snes/coproc/gsu_internal.h"

using namespace gsu_detail;

namespace {

constexpr uint16_t kFlagsSZ = kSfrS | kSfrZ;
constexpr uint16_t kPrefixBits = kSfrAlt1 | kSfrAlt2 | kSfrB;

inline void set_reg(Gsu* g, unsigned n, uint16_t v) {
  g->r[n] = v;
  g->written[n] = 1;
}

inline void set_flag(Gsu* g, uint16_t bit, bool on) { g->sfr = uint16_t(on ? (g->sfr | bit) : (g->sfr & ~bit)); }

inline void set_sz(Gsu* g, uint16_t v) {
  // S copies bit 15 and Z is set only when the whole 16-bit value is zero; for example, 0x8000
  // gives S=1 and Z=0.
  g->sfr = uint16_t((g->sfr & ~kFlagsSZ) | ((v & 0x8000) ? kSfrS : 0) | (v == 0 ? kSfrZ : 0));
}

// Runs after every instruction that is not a prefix. The prefix opcodes return from execute before
// reaching it, so sreg, dreg, ALT and B carry over to the next opcode. Zeroing sreg and dreg makes
// R0 the default source and destination again.
inline void done(Gsu* g) {
  g->sreg = g->dreg = 0;
  g->sfr &= uint16_t(~kPrefixBits);
}

// The operand of an immediate byte: the pipeline byte, with the following
// byte fetched behind it. Not a write of R15.
inline uint8_t next_byte(Gsu* g) {
  // On entry the pipeline holds the byte at R15. Afterwards it holds the byte at the incremented
  // R15, so two calls consume two operands in order, and the increment in run_instruction then
  // moves past the last one.
  uint8_t b = g->pipeline;
  g->r[15]++;
  g->pipeline = fetch(g, g->r[15]);
  return b;
}

// The high byte comes from the address with bit 0 flipped, so y=0x0011 reads 0x0011 as the low
// byte and 0x0010 as the high byte; ram_addr keeps y for SBK.
inline uint16_t ram_read_word(Gsu* g, uint16_t y) {
  g->ram_addr = y;
  uint8_t lo = ram_read(g, y);
  uint8_t hi = ram_read(g, uint16_t(y ^ 1));
  return uint16_t(lo | hi << 8);
}

inline void ram_write_word(Gsu* g, uint16_t y, uint16_t v) {
  g->ram_addr = y;
  ram_write(g, y, uint8_t(v));
  ram_write(g, uint16_t(y ^ 1), uint8_t(v >> 8));
}

// POR bit 2 moves the high nibble of b into the low nibble of COLR, and bit 3 takes only b's low
// nibble; if both are set, bit 2 wins. For example, COLR=0x35 and b=0xA7 with bit 2 give 0x3A.
inline void set_colr(Gsu* g, uint8_t b) {
  if (g->por & 0x04) g->colr = uint8_t((g->colr & 0xF0) | (b >> 4));
  else if (g->por & 0x08) g->colr = uint8_t((g->colr & 0xF0) | (b & 0x0F));
  else g->colr = b;
}

// Opcodes 0x06 and 0x07 compare S with OV, the signed greater-or-equal and less-than tests after a
// subtraction; execute calls this only for 0x05-0x0F, so the default case is 0x0F.
inline bool branch_taken(const Gsu* g, uint8_t op) {
  bool s = g->sfr & kSfrS, z = g->sfr & kSfrZ, cy = g->sfr & kSfrCy, ov = g->sfr & kSfrOv;
  switch (op) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

// OV is set when both operands have the same sign and the result's sign differs: 0x7FFF + 1 =
// 0x8000 sets OV and clears CY.
void add_op(Gsu* g, uint16_t s, uint16_t operand, bool with_carry) {
  uint32_t r = uint32_t(s) + operand + (with_carry && (g->sfr & kSfrCy) ? 1 : 0);
  set_flag(g, kSfrOv, (~(s ^ operand) & (s ^ r) & 0x8000) != 0);
  set_flag(g, kSfrCy, r > 0xFFFF);
  set_sz(g, uint16_t(r));
  set_reg(g, g->dreg, uint16_t(r));
}

// SUB, SBC and CMP; returns the 16-bit result.
uint16_t sub_op(Gsu* g, uint16_t s, uint16_t operand, bool with_borrow) {
  // CY acts as an inverted borrow: SBC subtracts one more only when CY is clear, and CY ends set
  // when no borrow occurred. For example, 0 - 1 gives 0xFFFF with CY clear and S set.
  int32_t r = int32_t(s) - int32_t(operand) - (with_borrow && !(g->sfr & kSfrCy) ? 1 : 0);
  set_flag(g, kSfrOv, ((s ^ r) & (operand ^ s) & 0x8000) != 0);
  set_flag(g, kSfrCy, r >= 0);
  set_sz(g, uint16_t(r));
  return uint16_t(r);
}

// n is the register number or 4-bit immediate. s is read before any write, so an instruction whose
// destination equals its source sees the old value.
void execute(Gsu* g, uint8_t op) {
  const unsigned n = op & 0x0F;
  const uint16_t alt = g->sfr & (kSfrAlt1 | kSfrAlt2);
  const bool alt1 = alt & kSfrAlt1, alt2 = alt & kSfrAlt2;
  const uint16_t s = g->r[g->sreg];
  switch (op) {
    case 0x00:  // STOP
      // CFGR bit 7 masks the interrupt. Clearing GO stops the catch-up loop, and the 0x01 placed
      // in the pipeline makes the first step after a restart a NOP.
      if (!(g->cfgr & 0x80)) {
        g->irq = 1;
        g->sfr |= kSfrIrq;
      }
      history_close(g);
      g->pipeline = 0x01;
      g->sfr &= uint16_t(~kSfrGo);
      break;
    case 0x01:  // NOP
      break;
    case 0x02:  // CACHE
      // Only a change of the 16-byte-aligned base empties the cache, so repeating CACHE inside the
      // same line keeps the loaded lines.
      if ((g->r[15] & 0xFFF0) != g->cbr) {
        g->cbr = uint16_t(g->r[15] & 0xFFF0);
        invalidate_cache(g);
      }
      break;
    case 0x03: {  // LSR
      set_flag(g, kSfrCy, s & 1);
      uint16_t v = uint16_t(s >> 1);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x04: {  // ROL
      uint16_t v = uint16_t(s << 1 | ((g->sfr & kSfrCy) ? 1 : 0));
      set_flag(g, kSfrCy, s & 0x8000);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    // The offset counts from R15 after the operand byte, so R15=0x1000 with offset 0xFE branches
    // to 0x0FFE. Because the write is marked through set_reg, run_instruction skips its increment,
    // and the byte already in the pipeline still runs first.
    case 0x05 ... 0x0F: {  // branches: the delay byte already sits in the pipeline
      int8_t e = int8_t(next_byte(g));
      if (branch_taken(g, op)) set_reg(g, 15, uint16_t(g->r[15] + e));
      return;
    }
    // After WITH (B set) this is MOVE, which copies the source into Rn and completes. Otherwise it
    // only picks the destination and returns, leaving the prefix state for the next opcode.
    case 0x10 ... 0x1F:  // TO / MOVE
      if (g->sfr & kSfrB) {
        set_reg(g, n, s);
        break;
      }
      g->dreg = uint8_t(n);
      return;
    case 0x20 ... 0x2F:  // WITH
      g->sreg = g->dreg = uint8_t(n);
      g->sfr |= kSfrB;
      return;
    case 0x30 ... 0x3B:  // STW / STB (Rn)
      if (alt1) ram_write(g, g->r[n], uint8_t(s));
      else ram_write_word(g, g->r[n], s);
      break;
    case 0x3C: {  // LOOP
      // R12 counts down; while it is not zero, R15 is loaded from R13, and the marked write
      // suppresses the normal increment.
      uint16_t v = uint16_t(g->r[12] - 1);
      set_reg(g, 12, v);
      set_sz(g, v);
      if (v) set_reg(g, 15, g->r[13]);
      break;
    }
    case 0x3D:  // ALT1
      // Clearing B here means a WITH before ALT1 no longer turns the next TO or FROM into MOVE or
      // MOVES.
      g->sfr = uint16_t((g->sfr | kSfrAlt1) & ~kSfrB);
      return;
    case 0x3E:  // ALT2
      g->sfr = uint16_t((g->sfr | kSfrAlt2) & ~kSfrB);
      return;
    case 0x3F:  // ALT3
      g->sfr = uint16_t((g->sfr | kSfrAlt1 | kSfrAlt2) & ~kSfrB);
      return;
    case 0x40 ... 0x4B:  // LDW / LDB (Rn)
      if (alt1) set_reg(g, g->dreg, ram_read(g, g->r[n]));
      else set_reg(g, g->dreg, ram_read_word(g, g->r[n]));
      break;
    case 0x4C:  // PLOT / RPIX
      if (alt1) {
        uint16_t v = rpix(g);
        // S is cleared instead of being taken from bit 15, because a pixel read holds at most
        // eight bits.
        set_flag(g, kSfrS, false);
        set_flag(g, kSfrZ, v == 0);
        set_reg(g, g->dreg, v);
      } else {
        plot(g);
        // R1 advances after each plot, so consecutive plots walk along a row.
        set_reg(g, 1, uint16_t(g->r[1] + 1));
      }
      break;
    case 0x4D: {  // SWAP
      uint16_t v = uint16_t(s << 8 | s >> 8);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x4E:  // COLOR / CMODE
      if (alt1) g->por = uint8_t(s & 0x1F);
      else set_colr(g, uint8_t(s));
      break;
    case 0x4F: {  // NOT
      uint16_t v = uint16_t(~s);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x50 ... 0x5F:  // ADD / ADC, register or #n
      // ALT2 uses the register number as an immediate from 0 to 15, and ALT1 adds the carry; with
      // ALT3 both apply.
      add_op(g, s, alt2 ? uint16_t(n) : g->r[n], alt1);
      break;
    case 0x60 ... 0x6F:  // SUB / SBC / SUB #n / CMP
      // ALT3 is CMP: it sets the flags and writes no register.
      if (alt1 && alt2) sub_op(g, s, g->r[n], false);
      else if (alt2) set_reg(g, g->dreg, sub_op(g, s, uint16_t(n), false));
      else set_reg(g, g->dreg, sub_op(g, s, g->r[n], alt1));
      break;
    case 0x70: {  // MERGE
      // Takes the high bytes of R7 and R8, so R7=0x12xx and R8=0x34xx give 0x1234; each flag tests
      // a bit group in both bytes.
      uint16_t v = uint16_t((g->r[7] & 0xFF00) | (g->r[8] >> 8));
      set_flag(g, kSfrOv, v & 0xC0C0);
      set_flag(g, kSfrS, v & 0x8080);
      set_flag(g, kSfrCy, v & 0xE0E0);
      set_flag(g, kSfrZ, v & 0xF0F0);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x71 ... 0x7F: {  // AND / BIC
      uint16_t operand = alt2 ? uint16_t(n) : g->r[n];
      uint16_t v = alt1 ? uint16_t(s & ~operand) : uint16_t(s & operand);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x80 ... 0x8F: {  // MULT / UMULT
      uint16_t operand = alt2 ? uint16_t(n) : g->r[n];
      // ALT1 multiplies unsigned 8x8 and otherwise signed: s=0x00FF times 2 gives 0x01FE unsigned
      // and 0xFFFE signed. When CFGR bit 5 is clear, it costs one extra fast cycle.
      uint16_t v = alt1 ? uint16_t(uint8_t(s) * uint8_t(operand))
                        : uint16_t(int16_t(int8_t(s)) * int16_t(int8_t(operand)));
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      if (!(g->cfgr & 0x20)) step(g, fast_cycles(g));
      break;
    }
    case 0x90:  // SBK
      // Writes to the address of the last RAM word load or store, which ram_addr keeps.
      ram_write_word(g, g->ram_addr, s);
      break;
    case 0x91 ... 0x94:  // LINK
      // At this point R15 already points at the byte after this opcode, so R11 becomes that
      // address plus 1 to 4.
      set_reg(g, 11, uint16_t(g->r[15] + n));
      break;
    case 0x95: {  // SEX
      uint16_t v = uint16_t(int16_t(int8_t(s)));
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x96: {  // ASR / DIV2
      set_flag(g, kSfrCy, s & 1);
      // With ALT1, 0xFFFF halves to 0, whereas the arithmetic shift would leave it at 0xFFFF.
      uint16_t v = (alt1 && s == 0xFFFF) ? 0 : uint16_t(int16_t(s) >> 1);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x97: {  // ROR
      uint16_t v = uint16_t(((g->sfr & kSfrCy) ? 0x8000 : 0) | s >> 1);
      set_flag(g, kSfrCy, s & 1);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x98 ... 0x9D:  // JMP / LJMP
      if (alt1) {
        // The bank comes from Rn and the address from the source register. The cache base is moved
        // to the target's line and emptied.
        g->pbr = uint8_t(g->r[n] & 0x7F);
        set_reg(g, 15, s);
        g->cbr = uint16_t(s & 0xFFF0);
        invalidate_cache(g);
      } else {
        set_reg(g, 15, g->r[n]);
      }
      break;
    case 0x9E: {  // LOB
      uint16_t v = uint16_t(s & 0xFF);
      set_flag(g, kSfrS, v & 0x80);
      set_flag(g, kSfrZ, v == 0);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0x9F: {  // FMULT / LMULT
      // Multiplies signed 16x16 with R6. The destination gets the upper half, and LMULT also
      // stores the lower half in R4. CY is bit 15 of the product. The cost is 3 or 7 cycles,
      // doubled when CLSR bit 0 is clear.
      int32_t p = int32_t(int16_t(s)) * int32_t(int16_t(g->r[6]));
      uint32_t u = uint32_t(p);
      if (alt1) set_reg(g, 4, uint16_t(u));
      set_reg(g, g->dreg, uint16_t(u >> 16));
      set_flag(g, kSfrS, u & 0x80000000u);
      set_flag(g, kSfrZ, (u >> 16) == 0);
      set_flag(g, kSfrCy, u & 0x8000);
      uint32_t k = (g->cfgr & 0x20) ? 3 : 7;
      if (!(g->clsr & 1)) k *= 2;
      step(g, k);
      break;
    }
    case 0xA0 ... 0xAF: {  // IBT / LMS / SMS
      uint8_t b = next_byte(g);
      // LMS and SMS use twice the byte as the address, reaching 0 to 0x1FE. IBT sign-extends, so
      // 0xFF loads 0xFFFF.
      if (alt1) set_reg(g, n, ram_read_word(g, uint16_t(b << 1)));
      else if (alt2) ram_write_word(g, uint16_t(b << 1), g->r[n]);
      else set_reg(g, n, uint16_t(int16_t(int8_t(b))));
      break;
    }
    case 0xB0 ... 0xBF:  // FROM / MOVES
      if (g->sfr & kSfrB) {
        uint16_t v = g->r[n];
        set_flag(g, kSfrOv, v & 0x80);
        set_sz(g, v);
        set_reg(g, g->dreg, v);
        break;
      }
      g->sreg = uint8_t(n);
      return;
    case 0xC0: {  // HIB
      uint16_t v = uint16_t(s >> 8);
      set_flag(g, kSfrS, v & 0x80);
      set_flag(g, kSfrZ, v == 0);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0xC1 ... 0xCF: {  // OR / XOR
      uint16_t operand = alt2 ? uint16_t(n) : g->r[n];
      uint16_t v = alt1 ? uint16_t(s ^ operand) : uint16_t(s | operand);
      set_sz(g, v);
      set_reg(g, g->dreg, v);
      break;
    }
    case 0xD0 ... 0xDE: {  // INC
      // The destination is Rn itself, not dreg. 0xDF and 0xEF fall outside this range because they
      // are GETC and GETB.
      uint16_t v = uint16_t(g->r[n] + 1);
      set_sz(g, v);
      set_reg(g, n, v);
      break;
    }
    case 0xDF:  // GETC / RAMB / ROMB
      // Each case first waits on its buffer. RAMB lets a pending RAM write land in the old bank,
      // and GETC and ROMB make sure rom_data holds the byte read for R14.
      if (alt2 && !alt1) {
        wait_ram(g);
        g->rambr = uint8_t(s & 1);
      } else if (alt2) {
        wait_rom(g);
        g->rombr = uint8_t(s & 0x7F);
      } else {
        wait_rom(g);
        set_colr(g, g->rom_data);
      }
      break;
    case 0xE0 ... 0xEE: {  // DEC
      uint16_t v = uint16_t(g->r[n] - 1);
      set_sz(g, v);
      set_reg(g, n, v);
      break;
    }
    case 0xEF: {  // GETB / GETBH / GETBL / GETBS
      wait_rom(g);
      uint8_t b = g->rom_data;
      uint16_t v;
      // ALT3 sign-extends the byte, ALT1 replaces the high byte of the source, and ALT2 replaces
      // the low byte.
      if (alt1 && alt2) v = uint16_t(int16_t(int8_t(b)));
      else if (alt1) v = uint16_t(b << 8 | (s & 0xFF));
      else if (alt2) v = uint16_t((s & 0xFF00) | b);
      else v = b;
      set_reg(g, g->dreg, v);
      break;
    }
    case 0xF0 ... 0xFF: {  // IWT / LM / SM
      // The operand is little-endian, with the low byte first.
      uint8_t lo = next_byte(g);
      uint8_t hi = next_byte(g);
      uint16_t w = uint16_t(lo | hi << 8);
      if (alt1) set_reg(g, n, ram_read_word(g, w));
      else if (alt2) ram_write_word(g, w, g->r[n]);
      else set_reg(g, n, w);
      break;
    }
  }
  done(g);
}

// The opcode comes from the pipeline while the next byte is fetched, so a jump lets one more byte
// execute. A write to R14 starts a ROM buffer read that step completes after access_cycles. R15
// advances only if the instruction did not write it.
inline void run_instruction(Gsu* g) {
  uint8_t op = g->pipeline;
  g->pipeline = fetch(g, g->r[15]);
  g->written[15] = 0;
  execute(g, op);
  if (g->written[14]) {
    g->written[14] = 0;
    g->sfr |= kSfrR;
    g->rom_wait = access_cycles(g);
  }
  if (!g->written[15]) g->r[15]++;
}

}  // namespace

// A clock behind last_clock resets the reference and drops the budget without running. Otherwise
// the elapsed cycles are added to the budget, and steps run while at least 6 cycles remain, up to
// kGsuMaxStepsPerCatchUp per call. Any leftover, possibly negative after a costly step, carries
// over to the next call.
void gsu_catch_up(Gsu* g, uint64_t clock) {
  if (clock < g->last_clock) {
    g->last_clock = clock;
    g->budget = 0;
    return;
  }
  // A budget beyond what the step cap can spend in several catch-ups only
  // comes from a damaged state or a clock jump; it is cut so it cannot overflow.
  constexpr int64_t kBudgetCap = int64_t(1) << 40;
  uint64_t delta = clock - g->last_clock;
  g->budget = delta >= uint64_t(kBudgetCap) || g->budget >= kBudgetCap - int64_t(delta) ? kBudgetCap
                                                                                        : g->budget + int64_t(delta);
  g->last_clock = clock;
  uint32_t rounds = 0;
  while (g->budget >= 6 && rounds < kGsuMaxStepsPerCatchUp) {
    if (!(g->sfr & kSfrGo)) {
      // Stopped: time passes in 6-cycle steps; taken in one go, since only
      // the buffers are waiting and they finish the same way.
      uint64_t k = uint64_t(g->budget) / 6;
      // For example, a budget of 20 gives k=3, spending 18 cycles and carrying 2.
      if (k > kGsuMaxStepsPerCatchUp - rounds) k = kGsuMaxStepsPerCatchUp - rounds;
      step(g, uint32_t(k * 6));
      rounds += uint32_t(k);
      continue;
    }
    run_instruction(g);
    rounds++;
  }
}
