/*
 * Defines the SPC700 instruction handlers as templates and inline functions, each instantiated per
 * opcode in the kOps table. A handler pulls its operand bytes with fetch, which advances PC, and
 * turns them into an address with ea<Mode>, where direct-page addresses follow the P flag. The
 * result comes from alu or rmw, which update the flag bytes in Spc700. Memory goes through
 * spc_read and spc_write, except the stack, which is indexed straight into page 1 of a->ram.
 * spc700_step presets s.cycles before the handler runs, and branch() adds to it when a branch is
 * taken.
 */
#pragma once
// SPC700 instruction handlers, one template per opcode family. Included only
// by the opcode table; every handler has the signature void(Apu*).
#include "snes/apu/apu.h"
#include "snes/apu/apu_bus.h"

namespace spc {

using Handler = void (*)(Apu*);

// ---- fetch, direct page, stack, flags -------------------------------------

inline uint8_t fetch(Apu* a) { return spc_read(a, a->spc.PC++); }
// The two fetches sit in separate statements because the order in which the operands of | are
// evaluated is unspecified; the low byte must be read first.
inline uint16_t fetch16(Apu* a) {
  uint8_t lo = fetch(a);
  return uint16_t(lo | fetch(a) << 8);
}
// P chooses page 0 or page 1. For example, with P set, offset $F4 gives $01F4.
inline uint16_t dp(const Spc700& s, uint8_t offset) { return uint16_t((s.p ? 0x100 : 0) | offset); }
// 16-bit direct-page operands wrap inside their page.
inline uint16_t read_dp_word(Apu* a, uint8_t offset) {
  // For example, offset $FF takes its high byte from $00 of the same page, not from the next page.
  uint8_t lo = spc_read(a, dp(a->spc, offset));
  return uint16_t(lo | spc_read(a, dp(a->spc, uint8_t(offset + 1))) << 8);
}
// The second address wraps at 16 bits, so a word at $FFFF takes its high byte from $0000.
inline uint16_t read_word(Apu* a, uint16_t addr) {
  uint8_t lo = spc_read(a, addr);
  return uint16_t(lo | spc_read(a, uint16_t(addr + 1)) << 8);
}
// The stack lives in page 1, which is always plain RAM.
inline void push(Apu* a, uint8_t v) { a->ram[0x100 | a->spc.SP--] = v; }
// push post-decrements and pop pre-increments, so SP points at the next free byte. SP is a
// uint8_t, so the stack wraps within $0100-$01FF.
inline uint8_t pop(Apu* a) { return a->ram[0x100 | ++a->spc.SP]; }
// High byte first, so the low byte ends up at the lower address; op_ret pops low, then high.
inline void push_pc(Apu* a) {
  push(a, uint8_t(a->spc.PC >> 8));
  push(a, uint8_t(a->spc.PC));
}
// n takes bit 7 and z is 1 only for zero; C, V and H are left alone.
inline void set_nz(Spc700& s, uint8_t v) {
  s.n = v >> 7;
  s.z = v == 0;
}
inline void set_nz16(Spc700& s, uint16_t v) {
  s.n = uint8_t(v >> 15);
  s.z = v == 0;
}
// The offset byte is fetched whether or not the branch is taken, so PC always moves past it. The
// jump is relative to the PC after the operand: a branch at $1000 with offset $FE goes from $1002
// back to $1000. The 2 extra cycles are added because the table lists branches untaken.
inline void branch(Apu* a, bool take) {
  int8_t rel = int8_t(fetch(a));
  if (take) {
    a->spc.PC = uint16_t(a->spc.PC + rel);
    a->spc.cycles += 2;
  }
}

// ---- operands ---------------------------------------------------------------

enum class Reg { A, X, Y, SP };
// Returns a reference, so the same template serves as both source and destination.
template <Reg R>
inline uint8_t& reg(Spc700& s) {
  if constexpr (R == Reg::A) return s.A;
  else if constexpr (R == Reg::X) return s.X;
  else if constexpr (R == Reg::Y) return s.Y;
  else return s.SP;
}

enum class Mode { Dp, DpX, DpY, Abs, AbsX, AbsY, IndX, IndDpX, IndDpY };
// Fetches only the operand bytes its mode needs; IndX fetches none. Direct-page indexing wraps
// inside the page, while Abs+X and Abs+Y wrap at 16 bits. IndDpY adds Y after reading the pointer:
// a pointer of $12FF with Y = 2 gives $1301.
template <Mode M>
inline uint16_t ea(Apu* a) {
  Spc700& s = a->spc;
  if constexpr (M == Mode::Dp) return dp(s, fetch(a));
  else if constexpr (M == Mode::DpX) return dp(s, uint8_t(fetch(a) + s.X));
  else if constexpr (M == Mode::DpY) return dp(s, uint8_t(fetch(a) + s.Y));
  else if constexpr (M == Mode::Abs) return fetch16(a);
  else if constexpr (M == Mode::AbsX) return uint16_t(fetch16(a) + s.X);
  else if constexpr (M == Mode::AbsY) return uint16_t(fetch16(a) + s.Y);
  else if constexpr (M == Mode::IndX) return dp(s, s.X);
  else if constexpr (M == Mode::IndDpX) return read_dp_word(a, uint8_t(fetch(a) + s.X));
  else return uint16_t(read_dp_word(a, fetch(a)) + s.Y);
}

// ---- eight-bit arithmetic ---------------------------------------------------

enum class Alu { Or, And, Eor, Cmp, Adc, Sbc };
// Cmp sets only N, Z and C (C = no borrow) and returns x unchanged. Sbc is Adc with y inverted, so
// C set means no borrow. For example, Adc of $7F + $01 with C clear gives $80 with V = 1, H = 1
// and C = 0; Cmp of $10 with $20 gives N = 1, Z = 0 and C = 0.
template <Alu OP>
inline uint8_t alu(Spc700& s, uint8_t x, uint8_t y) {
  if constexpr (OP == Alu::Cmp) {
    int r = x - y;
    s.c = r >= 0;
    set_nz(s, uint8_t(r));
    return x;
  } else if constexpr (OP == Alu::Adc || OP == Alu::Sbc) {
    if constexpr (OP == Alu::Sbc) y = uint8_t(~y);
    int r = x + y + s.c;
    // V is set when both inputs have the same sign and the result's sign differs; H is the carry
    // into bit 4.
    s.v = (~(x ^ y) & (x ^ r) & 0x80) != 0;
    s.h = ((x ^ y ^ r) & 0x10) != 0;
    s.c = r > 0xFF;
    set_nz(s, uint8_t(r));
    return uint8_t(r);
  } else {
    uint8_t r = OP == Alu::Or ? (x | y) : OP == Alu::And ? (x & y) : (x ^ y);
    set_nz(s, r);
    return r;
  }
}

template <Alu OP, Mode M>
void op_alu_a_mem(Apu* a) {
  uint8_t v = spc_read(a, ea<M>(a));
  a->spc.A = alu<OP>(a->spc, a->spc.A, v);
}
template <Alu OP>
void op_alu_a_imm(Apu* a) {
  uint8_t v = fetch(a);
  a->spc.A = alu<OP>(a->spc, a->spc.A, v);
}
template <Alu OP>
inline void alu_to_mem(Apu* a, uint16_t dst, uint8_t src) {
  uint8_t r = alu<OP>(a->spc, spc_read(a, dst), src);
  if constexpr (OP != Alu::Cmp) spc_write(a, dst, r);
}
// Operand bytes of the memory-to-memory forms come source first.
template <Alu OP>
void op_alu_dp_dp(Apu* a) {
  // The source is read before the destination's operand byte is fetched.
  uint8_t src = spc_read(a, dp(a->spc, fetch(a)));
  alu_to_mem<OP>(a, dp(a->spc, fetch(a)), src);
}
template <Alu OP>
void op_alu_dp_imm(Apu* a) {
  uint8_t imm = fetch(a);
  alu_to_mem<OP>(a, dp(a->spc, fetch(a)), imm);
}
template <Alu OP>
void op_alu_ix_iy(Apu* a) {
  // Takes no operand bytes: the source is (Y) and the destination is (X), both in the direct page.
  uint8_t src = spc_read(a, dp(a->spc, a->spc.Y));
  alu_to_mem<OP>(a, dp(a->spc, a->spc.X), src);
}
template <Reg R, Mode M>
void op_cmp_reg_mem(Apu* a) {
  uint8_t v = spc_read(a, ea<M>(a));
  alu<Alu::Cmp>(a->spc, reg<R>(a->spc), v);
}
template <Reg R>
void op_cmp_reg_imm(Apu* a) {
  uint8_t v = fetch(a);
  alu<Alu::Cmp>(a->spc, reg<R>(a->spc), v);
}

// ---- shifts, rotates, increments --------------------------------------------

enum class Rmw { Asl, Rol, Lsr, Ror, Inc, Dec };
template <Rmw OP>
inline uint8_t rmw(Spc700& s, uint8_t v) {
  uint8_t r;
  if constexpr (OP == Rmw::Asl) {
    s.c = v >> 7;
    r = uint8_t(v << 1);
  } else if constexpr (OP == Rmw::Rol) {
    r = uint8_t(v << 1 | s.c);
    s.c = v >> 7;
  } else if constexpr (OP == Rmw::Lsr) {
    s.c = v & 1;
    r = v >> 1;
  } else if constexpr (OP == Rmw::Ror) {
    r = uint8_t(v >> 1 | s.c << 7);
    s.c = v & 1;
  } else if constexpr (OP == Rmw::Inc) {
    r = uint8_t(v + 1);
  } else {
    r = uint8_t(v - 1);
  }
  set_nz(s, r);
  return r;
}
template <Rmw OP, Mode M>
void op_rmw_mem(Apu* a) {
  // The address is computed once and used for both the read and the write, so the operand bytes
  // are fetched only once.
  uint16_t addr = ea<M>(a);
  spc_write(a, addr, rmw<OP>(a->spc, spc_read(a, addr)));
}
template <Rmw OP, Reg R>
void op_rmw_reg(Apu* a) {
  reg<R>(a->spc) = rmw<OP>(a->spc, reg<R>(a->spc));
}

// ---- moves ------------------------------------------------------------------

template <Reg R, Mode M>
void op_load(Apu* a) {
  uint8_t v = spc_read(a, ea<M>(a));
  reg<R>(a->spc) = v;
  set_nz(a->spc, v);
}
template <Reg R>
void op_load_imm(Apu* a) {
  uint8_t v = fetch(a);
  reg<R>(a->spc) = v;
  set_nz(a->spc, v);
}
template <Reg R, Mode M>
void op_store(Apu* a) {
  spc_write(a, ea<M>(a), reg<R>(a->spc));
}
template <Reg D, Reg S>
void op_transfer(Apu* a) {
  // A transfer into SP leaves the flags alone; every other destination sets N and Z.
  uint8_t v = reg<S>(a->spc);
  reg<D>(a->spc) = v;
  if constexpr (D != Reg::SP) set_nz(a->spc, v);
}
inline void op_load_a_ix_inc(Apu* a) {
  // X is incremented after use and wraps within 8 bits, so the pointer stays in the direct page.
  uint8_t v = spc_read(a, dp(a->spc, a->spc.X++));
  a->spc.A = v;
  set_nz(a->spc, v);
}
inline void op_store_a_ix_inc(Apu* a) { spc_write(a, dp(a->spc, a->spc.X++), a->spc.A); }
inline void op_mov_dp_imm(Apu* a) {
  // The immediate byte comes before the destination byte.
  uint8_t imm = fetch(a);
  spc_write(a, dp(a->spc, fetch(a)), imm);
}
inline void op_mov_dp_dp(Apu* a) {
  uint8_t v = spc_read(a, dp(a->spc, fetch(a)));
  spc_write(a, dp(a->spc, fetch(a)), v);
}

// ---- bits of direct page and of absolute memory -------------------------------

template <int BIT, bool SET>
void op_set_clr1(Apu* a) {
  uint16_t addr = dp(a->spc, fetch(a));
  uint8_t v = spc_read(a, addr);
  spc_write(a, addr, SET ? uint8_t(v | 1 << BIT) : uint8_t(v & ~(1 << BIT)));
}
template <int BIT, bool SET>
void op_branch_bit(Apu* a) {
  uint8_t v = spc_read(a, dp(a->spc, fetch(a)));
  branch(a, ((v >> BIT) & 1) == SET);
}

// mem.bit operands: 13-bit address, bit number in the top three bits.
enum class Bit1 { Or, OrNot, And, AndNot, Eor, Mov };
template <Bit1 OP>
void op_bit1_to_c(Apu* a) {
  uint16_t w = fetch16(a);
  uint8_t bit = (spc_read(a, w & 0x1FFF) >> (w >> 13)) & 1;
  Spc700& s = a->spc;
  if constexpr (OP == Bit1::Or) s.c |= bit;
  else if constexpr (OP == Bit1::OrNot) s.c |= bit ^ 1;
  else if constexpr (OP == Bit1::And) s.c &= bit;
  else if constexpr (OP == Bit1::AndNot) s.c &= bit ^ 1;
  else if constexpr (OP == Bit1::Eor) s.c ^= bit;
  else s.c = bit;
}
template <bool FROM_C>  // MOV1 mem.bit,C when set; NOT1 mem.bit otherwise
void op_bit1_to_mem(Apu* a) {
  // A read-modify-write of one bit at the same 13-bit address.
  uint16_t w = fetch16(a);
  uint16_t addr = w & 0x1FFF;
  uint8_t mask = uint8_t(1 << (w >> 13));
  uint8_t v = spc_read(a, addr);
  if constexpr (FROM_C) v = a->spc.c ? (v | mask) : (v & ~mask);
  else v ^= mask;
  spc_write(a, addr, v);
}
template <bool SET>  // TSET1 / TCLR1 !abs: flags from A - mem, then mem |= A or &= ~A
void op_test_bits(Apu* a) {
  uint16_t addr = fetch16(a);
  uint8_t v = spc_read(a, addr);
  set_nz(a->spc, uint8_t(a->spc.A - v));
  spc_write(a, addr, SET ? uint8_t(v | a->spc.A) : uint8_t(v & ~a->spc.A));
}

// ---- flow -----------------------------------------------------------------------

template <uint8_t Spc700::*F, uint8_t V>
void op_branch_flag(Apu* a) {
  // Compares the chosen flag byte with V, so V = 0 branches on a clear flag.
  branch(a, a->spc.*F == V);
}
inline void op_bra(Apu* a) {
  // Adds no cycles; for this unconditional branch the table entry is used as it stands.
  int8_t rel = int8_t(fetch(a));
  a->spc.PC = uint16_t(a->spc.PC + rel);
}
template <Mode M>  // Dp or DpX
void op_cbne(Apu* a) {
  // The memory operand comes first, then the offset fetched by branch().
  uint8_t v = spc_read(a, ea<M>(a));
  branch(a, a->spc.A != v);
}
inline void op_dbnz_dp(Apu* a) {
  // Writes back before branching. A byte of $00 becomes $FF and the loop continues.
  uint16_t addr = dp(a->spc, fetch(a));
  uint8_t v = uint8_t(spc_read(a, addr) - 1);
  spc_write(a, addr, v);
  branch(a, v != 0);
}
inline void op_dbnz_y(Apu* a) {
  // Y = 1 exits the loop; Y = 0 wraps to 255 and loops again.
  a->spc.Y--;
  branch(a, a->spc.Y != 0);
}
template <int N>
void op_tcall(Apu* a) {
  push_pc(a);
  a->spc.PC = read_word(a, uint16_t(0xFFDE - 2 * N));
}
inline void op_jmp_abs(Apu* a) { a->spc.PC = fetch16(a); }
// Reads a pointer at abs+X and jumps to the address stored there, not to abs+X itself.
inline void op_jmp_abs_x(Apu* a) { a->spc.PC = read_word(a, uint16_t(fetch16(a) + a->spc.X)); }
inline void op_call(Apu* a) {
  // The target is fetched before pushing, so the pushed PC is the return address after the
  // operand.
  uint16_t target = fetch16(a);
  push_pc(a);
  a->spc.PC = target;
}
inline void op_pcall(Apu* a) {
  // The target is always in page $FF.
  uint8_t u = fetch(a);
  push_pc(a);
  a->spc.PC = uint16_t(0xFF00 | u);
}
inline void op_ret(Apu* a) {
  uint8_t lo = pop(a);
  a->spc.PC = uint16_t(lo | pop(a) << 8);
}
inline void op_reti(Apu* a) {
  // The status word is popped first because op_brk pushes it last.
  spc700_set_psw(&a->spc, pop(a));
  op_ret(a);
}
inline void op_brk(Apu* a) {
  // b is set after the push, so the pushed status word keeps the old B.
  push_pc(a);
  push(a, spc700_psw(&a->spc));
  a->spc.b = 1;
  a->spc.i = 0;
  a->spc.PC = read_word(a, 0xFFDE);
}

// ---- stack and flags ------------------------------------------------------------

template <Reg R>
void op_push(Apu* a) {
  push(a, reg<R>(a->spc));
}
template <Reg R>
void op_pop(Apu* a) {
  reg<R>(a->spc) = pop(a);
}
inline void op_push_psw(Apu* a) { push(a, spc700_psw(&a->spc)); }
inline void op_pop_psw(Apu* a) { spc700_set_psw(&a->spc, pop(a)); }
template <uint8_t Spc700::*F, uint8_t V>
void op_flag(Apu* a) {
  a->spc.*F = V;
}
// H is cleared along with V.
inline void op_clrv(Apu* a) { a->spc.v = a->spc.h = 0; }
inline void op_notc(Apu* a) { a->spc.c ^= 1; }
inline void op_nop(Apu*) {}

// ---- sixteen-bit and multiply/divide ----------------------------------------------

template <int DELTA>
void op_incw_decw(Apu* a) {
  // Reads the whole word before writing the low byte, then the high byte (which wraps within the
  // page). N and Z come from the 16-bit result.
  uint8_t d = fetch(a);
  uint16_t w = uint16_t(read_dp_word(a, d) + DELTA);
  spc_write(a, dp(a->spc, d), uint8_t(w));
  spc_write(a, dp(a->spc, uint8_t(d + 1)), uint8_t(w >> 8));
  set_nz16(a->spc, w);
}
inline uint16_t ya(const Spc700& s) { return uint16_t(s.Y << 8 | s.A); }
inline void set_ya(Spc700& s, uint16_t v) {
  s.A = uint8_t(v);
  s.Y = uint8_t(v >> 8);
}
template <bool SUB>
void op_addw_subw(Apu* a) {
  Spc700& s = a->spc;
  uint16_t w = read_dp_word(a, fetch(a));
  uint32_t x = ya(s), y = SUB ? uint16_t(~w) : w;
  uint32_t r = x + y + (SUB ? 1 : 0);
  s.c = r > 0xFFFF;
  s.v = (~(x ^ y) & (x ^ r) & 0x8000) != 0;
  s.h = ((x ^ y ^ r) & 0x1000) != 0;
  set_ya(s, uint16_t(r));
  set_nz16(s, uint16_t(r));
}
inline void op_cmpw(Apu* a) {
  // C is set when YA >= w; V and H are left alone.
  Spc700& s = a->spc;
  uint16_t w = read_dp_word(a, fetch(a));
  int r = ya(s) - w;
  s.c = r >= 0;
  set_nz16(s, uint16_t(r));
}
inline void op_movw_ya_dp(Apu* a) {
  Spc700& s = a->spc;
  set_ya(s, read_dp_word(a, fetch(a)));
  set_nz16(s, ya(s));
}
inline void op_movw_dp_ya(Apu* a) {
  uint8_t d = fetch(a);
  spc_write(a, dp(a->spc, d), a->spc.A);
  spc_write(a, dp(a->spc, uint8_t(d + 1)), a->spc.Y);
}
inline void op_mul(Apu* a) {
  // 255 × 255 = $FE01, so the product always fits in YA.
  Spc700& s = a->spc;
  set_ya(s, uint16_t(s.Y * s.A));
  set_nz(s, s.Y);  // N from bit 15, Z when the product is below 256
}
// The divider is nine rounds of shift-and-subtract on a 17-bit YA against
// X << 9. While the quotient fits in nine bits (Y < 2X) that is plain
// division with V = bit 8 of the quotient; past it, and for X = 0, the
// rounds leave the chip's own values in A and Y, which games can observe.
// H compares the low nibbles of the inputs.
inline void op_div(Apu* a) {
  Spc700& s = a->spc;
  s.h = (s.Y & 15) >= (s.X & 15);
  uint32_t work = ya(s);
  const uint32_t divisor = uint32_t(s.X) << 9;
  for (int round = 0; round < 9; round++) {
    work <<= 1;
    if (work & 0x20000) work = (work & 0x1FFFF) | 1;  // bit 16 rotates into bit 0
    if (work >= divisor) work ^= 1;
    if (work & 1) work = (work - divisor) & 0x1FFFF;
  }
  // After the rounds, the low 9 bits of work hold the quotient and bits 9-16 hold the remainder: A
  // takes bits 0-7, V bit 8, and Y the remainder.
  s.A = uint8_t(work);
  s.v = (work >> 8) & 1;
  s.Y = uint8_t(work >> 9);
  set_nz(s, s.A);
}
inline void op_daa(Apu* a) {
  // The high adjustment is checked on A before the low one. For example, A = $9A with C clear
  // becomes $FA with C = 1, then the low nibble 10 adds 6, giving $00 with Z = 1.
  Spc700& s = a->spc;
  if (s.c || s.A > 0x99) {
    s.A = uint8_t(s.A + 0x60);
    s.c = 1;
  }
  if (s.h || (s.A & 15) > 9) s.A = uint8_t(s.A + 6);
  set_nz(s, s.A);
}
inline void op_das(Apu* a) {
  // This mirrors op_daa for subtraction; C cleared means a borrow.
  Spc700& s = a->spc;
  if (!s.c || s.A > 0x99) {
    s.A = uint8_t(s.A - 0x60);
    s.c = 0;
  }
  if (!s.h || (s.A & 15) > 9) s.A = uint8_t(s.A - 6);
  set_nz(s, s.A);
}
inline void op_xcn(Apu* a) {
  // Swaps the two nibbles, so $12 becomes $21.
  Spc700& s = a->spc;
  s.A = uint8_t(s.A >> 4 | s.A << 4);
  set_nz(s, s.A);
}

// Defined in spc700.cpp; sets halted and prints the trace when one is kept.
void op_halt(Apu* a);  // SLEEP and STOP

}  // namespace spc
