#pragma once
// Building blocks of the interpreter step: bus access, addressing modes and
// the instruction families. Everything here is inlined into the one dispatch
// switch in interp.cpp; nothing allocates and nothing is virtual.
#include <cstdint>

#include "snes/cpu/decimal_sum.h"
#include "snes/cpu/interp.h"

namespace interp_ops {

#define INTERP_INLINE inline __attribute__((always_inline))

// ---- Bus ---------------------------------------------------------------------

INTERP_INLINE uint8_t rd(InterpCpu* c, uint32_t a) { return c->read(c->ctx, a); }
INTERP_INLINE void wr(InterpCpu* c, uint32_t a, uint8_t v) { c->write(c->ctx, a, v); }

INTERP_INLINE uint8_t fetch8(InterpCpu* c) {
  uint8_t v = rd(c, uint32_t(c->PB) << 16 | c->PC);
  c->PC++;
  return v;
}
INTERP_INLINE uint16_t fetch16(InterpCpu* c) {
  uint16_t lo = fetch8(c);
  return uint16_t(lo | fetch8(c) << 8);
}
INTERP_INLINE uint32_t fetch24(InterpCpu* c) {
  uint32_t lo = fetch16(c);
  return lo | uint32_t(fetch8(c)) << 16;
}

// Both byte addresses of a data word. Absolute and long modes carry into the
// next bank; direct-page and stack words wrap inside bank 0.
struct Ea {
  uint32_t lo, hi;
};
INTERP_INLINE Ea linear(uint32_t a) {
  a &= 0xFFFFFF;
  return {a, (a + 1) & 0xFFFFFF};
}
INTERP_INLINE Ea bank0(uint32_t a) {
  a &= 0xFFFF;
  return {a, (a + 1) & 0xFFFF};
}

INTERP_INLINE uint16_t read_word(InterpCpu* c, Ea ea) {
  uint16_t v;
  if (c->read16 && c->read16(c->ctx, ea.lo, ea.hi, &v)) return v;
  uint16_t lo = rd(c, ea.lo);
  return uint16_t(lo | rd(c, ea.hi) << 8);
}
INTERP_INLINE void write_word(InterpCpu* c, Ea ea, uint16_t v) {
  if (c->write16 && c->write16(c->ctx, ea.lo, ea.hi, v, 0)) return;
  wr(c, ea.lo, uint8_t(v));
  wr(c, ea.hi, uint8_t(v >> 8));
}
// Read-modify-write stores the high byte first, as the chip does; I/O
// registers with side effects on the low byte depend on that order.
INTERP_INLINE void write_word_rmw(InterpCpu* c, Ea ea, uint16_t v) {
  if (c->write16 && c->write16(c->ctx, ea.lo, ea.hi, v, 1)) return;
  wr(c, ea.hi, uint8_t(v >> 8));
  wr(c, ea.lo, uint8_t(v));
}

// ---- Stack: bank 0, confined to page 1 in emulation mode ----------------------
// The 6502's pushes and pulls (and PHB, PHK, interrupts, JSR, RTS, RTI) wrap
// in page 1 while E = 1. The 65816's own stack instructions (PEA, PEI, PER,
// PHD, PLD, PLB, JSL, RTL, JSR (a,x)) step S as sixteen bits for the whole
// instruction, so their bytes may lie outside page 1; S goes back into page
// 1 when the instruction ends.

INTERP_INLINE void push8(InterpCpu* c, uint8_t v) {
  wr(c, c->S, v);
  c->S = c->e ? uint16_t(0x100 | ((c->S - 1) & 0xFF)) : uint16_t(c->S - 1);
}
INTERP_INLINE void push16(InterpCpu* c, uint16_t v) {
  push8(c, uint8_t(v >> 8));
  push8(c, uint8_t(v));
}
INTERP_INLINE uint8_t pull8(InterpCpu* c) {
  c->S = c->e ? uint16_t(0x100 | ((c->S + 1) & 0xFF)) : uint16_t(c->S + 1);
  return rd(c, c->S);
}
INTERP_INLINE uint16_t pull16(InterpCpu* c) {
  uint16_t lo = pull8(c);
  return uint16_t(lo | pull8(c) << 8);
}

INTERP_INLINE void push8_across(InterpCpu* c, uint8_t v) {
  wr(c, c->S, v);
  c->S = uint16_t(c->S - 1);
}
INTERP_INLINE void push16_across(InterpCpu* c, uint16_t v) {
  push8_across(c, uint8_t(v >> 8));
  push8_across(c, uint8_t(v));
}
INTERP_INLINE uint8_t pull8_across(InterpCpu* c) {
  c->S = uint16_t(c->S + 1);
  return rd(c, c->S);
}
INTERP_INLINE uint16_t pull16_across(InterpCpu* c) {
  uint16_t lo = pull8_across(c);
  return uint16_t(lo | pull8_across(c) << 8);
}
INTERP_INLINE void stack_back_to_page1(InterpCpu* c) {
  if (c->e) c->S = uint16_t(0x100 | (c->S & 0xFF));
}

// ---- Flags --------------------------------------------------------------------

INTERP_INLINE void nz8(InterpCpu* c, uint32_t v) {
  c->N = (v >> 7) & 1;
  c->Z = (v & 0xFF) == 0;
}
INTERP_INLINE void nz16(InterpCpu* c, uint32_t v) {
  c->N = (v >> 15) & 1;
  c->Z = (v & 0xFFFF) == 0;
}

// ---- Addressing modes -----------------------------------------------------------

enum class Mode : uint8_t {
  Imm,
  Dp,
  DpX,
  DpY,
  DpInd,       // (dp)
  DpIndX,      // (dp,X)
  DpIndY,      // (dp),Y
  DpIndLong,   // [dp]
  DpIndLongY,  // [dp],Y
  Abs,
  AbsX,
  AbsY,
  Long,
  LongX,
  Sr,      // sr,S
  SrIndY,  // (sr,S),Y
};

INTERP_INLINE void dp_penalty(InterpCpu* c) {
  if (c->D & 0xFF) c->cycles++;
}
// Emulation mode with a page-aligned direct page keeps the 6502's zero-page
// wrap for indexed addresses: D | (offset + index) & $FF. With D's low byte
// set the sum runs on across pages.
INTERP_INLINE uint16_t dp_indexed(const InterpCpu* c, uint8_t off, uint16_t index) {
  if (c->e && (c->D & 0xFF) == 0) return uint16_t(c->D | ((off + index) & 0xFF));
  return uint16_t(c->D + off + index);
}
// The two pointer bytes of (dp), (dp,X) and (dp),Y. In emulation mode the
// second byte comes from the same 256-byte page as the first, whatever D's
// low byte: D = $011A, (dp,X) with $F7 and X = $EE reads $02FF and $0200.
INTERP_INLINE uint16_t dp_pointer(InterpCpu* c, uint16_t a) {
  uint16_t lo = rd(c, a);
  uint16_t next = c->e ? uint16_t((a & 0xFF00) | ((a + 1) & 0xFF)) : uint16_t(a + 1);
  return uint16_t(lo | rd(c, next) << 8);
}
// The 65816's own pointer forms, [dp], [dp],Y and PEI, read on across the
// page in either mode.
INTERP_INLINE uint16_t dp_word_linear(InterpCpu* c, uint16_t a) {
  uint16_t lo = rd(c, a);
  return uint16_t(lo | rd(c, uint16_t(a + 1)) << 8);
}
INTERP_INLINE uint32_t dp_pointer_long(InterpCpu* c, uint16_t a) {
  uint32_t lo = rd(c, a);
  lo |= uint32_t(rd(c, uint16_t(a + 1))) << 8;
  return lo | uint32_t(rd(c, uint16_t(a + 2))) << 16;
}
// Reads through an index pay a cycle when the index is 16-bit or the low
// byte of the address carries.
INTERP_INLINE void index_penalty(InterpCpu* c, uint16_t base, uint16_t index) {
  if (!c->x || (base & 0xFF) + index > 0xFF) c->cycles++;
}

// Operand fetch and effective address. `Read` selects the indexed-read
// penalty; stores and read-modify-write have it in their base count.
template <Mode M, bool Read>
INTERP_INLINE Ea effective(InterpCpu* c) {
  if constexpr (M == Mode::Dp) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    return bank0(c->D + o);
  } else if constexpr (M == Mode::DpX || M == Mode::DpY) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    return bank0(dp_indexed(c, o, M == Mode::DpX ? c->X : c->Y));
  } else if constexpr (M == Mode::DpInd) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    uint16_t ptr = dp_pointer(c, uint16_t(c->D + o));
    return linear(uint32_t(c->DB) << 16 | ptr);
  } else if constexpr (M == Mode::DpIndX) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    uint16_t ptr = dp_pointer(c, dp_indexed(c, o, c->X));
    return linear(uint32_t(c->DB) << 16 | ptr);
  } else if constexpr (M == Mode::DpIndY) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    uint16_t ptr = dp_pointer(c, uint16_t(c->D + o));
    if (Read) index_penalty(c, ptr, c->Y);
    return linear((uint32_t(c->DB) << 16 | ptr) + c->Y);
  } else if constexpr (M == Mode::DpIndLong || M == Mode::DpIndLongY) {
    uint8_t o = fetch8(c);
    dp_penalty(c);
    uint32_t ptr = dp_pointer_long(c, uint16_t(c->D + o));
    return linear(M == Mode::DpIndLongY ? ptr + c->Y : ptr);
  } else if constexpr (M == Mode::Abs) {
    return linear(uint32_t(c->DB) << 16 | fetch16(c));
  } else if constexpr (M == Mode::AbsX || M == Mode::AbsY) {
    uint16_t a = fetch16(c);
    uint16_t index = M == Mode::AbsX ? c->X : c->Y;
    if (Read) index_penalty(c, a, index);
    return linear((uint32_t(c->DB) << 16 | a) + index);
  } else if constexpr (M == Mode::Long) {
    return linear(fetch24(c));
  } else if constexpr (M == Mode::LongX) {
    return linear(fetch24(c) + c->X);
  } else if constexpr (M == Mode::Sr) {
    uint8_t o = fetch8(c);
    return bank0(c->S + o);
  } else if constexpr (M == Mode::SrIndY) {
    uint8_t o = fetch8(c);
    uint16_t a = uint16_t(c->S + o);
    uint16_t lo = rd(c, a);
    uint16_t ptr = uint16_t(lo | rd(c, uint16_t(a + 1)) << 8);
    return linear((uint32_t(c->DB) << 16 | ptr) + c->Y);
  } else {
    static_assert(M != Mode::Imm, "immediate operands have no address");
    return {0, 0};
  }
}

template <Mode M>
INTERP_INLINE uint8_t operand8(InterpCpu* c) {
  if constexpr (M == Mode::Imm) return fetch8(c);
  else return rd(c, effective<M, true>(c).lo);
}
template <Mode M>
INTERP_INLINE uint16_t operand16(InterpCpu* c) {
  if constexpr (M == Mode::Imm) return fetch16(c);
  else return read_word(c, effective<M, true>(c));
}

// ---- Arithmetic --------------------------------------------------------------------

template <int Bits, bool Sub>
INTERP_INLINE uint32_t add_with_carry(InterpCpu* c, uint32_t a, uint32_t v) {
  constexpr uint32_t mask = (1u << Bits) - 1;
  if (Sub) v = ~v & mask;
  if (c->Dflag) return cpu_decimal_sum<Bits, Sub>(c, a, v) & mask;
  uint32_t r = a + v + c->C;
  c->V = ((~(a ^ v) & (a ^ r)) >> (Bits - 1)) & 1;
  c->C = r > mask;
  return r & mask;
}

// ---- Instruction families ------------------------------------------------------------
// Each op type supplies op8/op16; the family templates add the width rule,
// the cycle penalties and the addressing mode.

struct Ora {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->A = uint16_t(c->A | v);
    nz8(c, c->A);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->A |= v;
    nz16(c, c->A);
  }
};
struct And {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->A = uint16_t(c->A & (0xFF00 | v));
    nz8(c, c->A);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->A &= v;
    nz16(c, c->A);
  }
};
struct Eor {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->A ^= v;
    nz8(c, c->A);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->A ^= v;
    nz16(c, c->A);
  }
};
template <bool Sub>
struct AddSub {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    uint32_t r = add_with_carry<8, Sub>(c, c->A & 0xFF, v);
    c->A = uint16_t((c->A & 0xFF00) | r);
    nz8(c, r);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->A = uint16_t(add_with_carry<16, Sub>(c, c->A, v));
    nz16(c, c->A);
  }
};
using Adc = AddSub<false>;
using Sbc = AddSub<true>;

INTERP_INLINE void compare8(InterpCpu* c, uint8_t reg, uint8_t v) {
  c->C = reg >= v;
  nz8(c, uint32_t(reg - v));
}
INTERP_INLINE void compare16(InterpCpu* c, uint16_t reg, uint16_t v) {
  c->C = reg >= v;
  nz16(c, uint32_t(reg - v));
}
struct Cmp {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) { compare8(c, uint8_t(c->A), v); }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) { compare16(c, c->A, v); }
};
struct Cpx {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) { compare8(c, uint8_t(c->X), v); }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) { compare16(c, c->X, v); }
};
struct Cpy {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) { compare8(c, uint8_t(c->Y), v); }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) { compare16(c, c->Y, v); }
};
struct Lda {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->A = uint16_t((c->A & 0xFF00) | v);
    nz8(c, v);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->A = v;
    nz16(c, v);
  }
};
struct Ldx {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->X = v;
    nz8(c, v);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->X = v;
    nz16(c, v);
  }
};
struct Ldy {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->Y = v;
    nz8(c, v);
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->Y = v;
    nz16(c, v);
  }
};
struct Bit {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) {
    c->N = v >> 7;
    c->V = (v >> 6) & 1;
    c->Z = (c->A & v & 0xFF) == 0;
  }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) {
    c->N = v >> 15;
    c->V = (v >> 14) & 1;
    c->Z = (c->A & v) == 0;
  }
};
// BIT # only tests; N and V keep their values.
struct BitImm {
  static INTERP_INLINE void op8(InterpCpu* c, uint8_t v) { c->Z = (c->A & v & 0xFF) == 0; }
  static INTERP_INLINE void op16(InterpCpu* c, uint16_t v) { c->Z = (c->A & v) == 0; }
};

// Loads, ALU and compares on the accumulator width.
template <Mode M, class Op>
INTERP_INLINE void read_m(InterpCpu* c) {
  if (c->m) {
    Op::op8(c, operand8<M>(c));
  } else {
    c->cycles++;
    Op::op16(c, operand16<M>(c));
  }
}
// Loads and compares on the index width.
template <Mode M, class Op>
INTERP_INLINE void read_x(InterpCpu* c) {
  if (c->x) {
    Op::op8(c, operand8<M>(c));
  } else {
    c->cycles++;
    Op::op16(c, operand16<M>(c));
  }
}

struct SrcA {
  static INTERP_INLINE uint16_t get(const InterpCpu* c) { return c->A; }
};
struct SrcZero {
  static INTERP_INLINE uint16_t get(const InterpCpu*) { return 0; }
};
struct SrcX {
  static INTERP_INLINE uint16_t get(const InterpCpu* c) { return c->X; }
};
struct SrcY {
  static INTERP_INLINE uint16_t get(const InterpCpu* c) { return c->Y; }
};

template <Mode M, class Src>
INTERP_INLINE void store_m(InterpCpu* c) {
  Ea ea = effective<M, false>(c);
  if (c->m) {
    wr(c, ea.lo, uint8_t(Src::get(c)));
  } else {
    c->cycles++;
    write_word(c, ea, Src::get(c));
  }
}
template <Mode M, class Src>
INTERP_INLINE void store_x(InterpCpu* c) {
  Ea ea = effective<M, false>(c);
  if (c->x) {
    wr(c, ea.lo, uint8_t(Src::get(c)));
  } else {
    c->cycles++;
    write_word(c, ea, Src::get(c));
  }
}

// Read-modify-write operations: value in, value out, flags set.
struct Asl {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    c->C = (v >> (Bits - 1)) & 1;
    return (v << 1) & ((1u << Bits) - 1);
  }
};
struct Lsr {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    c->C = v & 1;
    return v >> 1;
  }
};
struct Rol {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    uint32_t r = ((v << 1) | c->C) & ((1u << Bits) - 1);
    c->C = (v >> (Bits - 1)) & 1;
    return r;
  }
};
struct Ror {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    uint32_t r = (v >> 1) | (uint32_t(c->C) << (Bits - 1));
    c->C = v & 1;
    return r;
  }
};
struct Inc {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu*, uint32_t v) {
    return (v + 1) & ((1u << Bits) - 1);
  }
};
struct Dec {
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu*, uint32_t v) {
    return (v - 1) & ((1u << Bits) - 1);
  }
};
// TSB/TRB set Z from A AND memory and leave N alone; the shift and step
// operations take N and Z from their result.
struct Tsb {
  static constexpr bool kTestOnly = true;
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    c->Z = (c->A & v & ((1u << Bits) - 1)) == 0;
    return v | (c->A & ((1u << Bits) - 1));
  }
};
struct Trb {
  static constexpr bool kTestOnly = true;
  template <int Bits>
  static INTERP_INLINE uint32_t op(InterpCpu* c, uint32_t v) {
    c->Z = (c->A & v & ((1u << Bits) - 1)) == 0;
    return v & ~uint32_t(c->A) & ((1u << Bits) - 1);
  }
};

template <class Op>
constexpr bool test_only() {
  if constexpr (requires { Op::kTestOnly; }) return Op::kTestOnly;
  else return false;
}

template <class Op, int Bits>
INTERP_INLINE uint32_t modify(InterpCpu* c, uint32_t v) {
  uint32_t r = Op::template op<Bits>(c, v);
  if constexpr (!test_only<Op>()) {
    if (Bits == 8) nz8(c, r);
    else nz16(c, r);
  }
  return r;
}

template <Mode M, class Op>
INTERP_INLINE void rmw_m(InterpCpu* c) {
  Ea ea = effective<M, false>(c);
  if (c->m) {
    uint8_t v = rd(c, ea.lo);
    wr(c, ea.lo, uint8_t(modify<Op, 8>(c, v)));
  } else {
    c->cycles += 2;
    uint16_t v = read_word(c, ea);
    write_word_rmw(c, ea, uint16_t(modify<Op, 16>(c, v)));
  }
}
template <class Op>
INTERP_INLINE void rmw_acc(InterpCpu* c) {
  if (c->m) c->A = uint16_t((c->A & 0xFF00) | modify<Op, 8>(c, c->A & 0xFF));
  else c->A = uint16_t(modify<Op, 16>(c, c->A));
}
// INX/DEX/INY/DEY on the index width.
template <class Op>
INTERP_INLINE uint16_t step_index(InterpCpu* c, uint16_t v) {
  if (c->x) return uint16_t(modify<Op, 8>(c, v & 0xFF));
  return uint16_t(modify<Op, 16>(c, v));
}

// Register transfers: the destination's width decides.
INTERP_INLINE uint16_t transfer_x(InterpCpu* c, uint16_t v) {
  if (c->x) {
    nz8(c, v);
    return v & 0xFF;
  }
  nz16(c, v);
  return v;
}
INTERP_INLINE void transfer_to_a(InterpCpu* c, uint16_t v) {
  if (c->m) {
    c->A = uint16_t((c->A & 0xFF00) | (v & 0xFF));
    nz8(c, v);
  } else {
    c->A = v;
    nz16(c, v);
  }
}

INTERP_INLINE void branch(InterpCpu* c, bool taken) {
  int8_t rel = int8_t(fetch8(c));
  if (taken) {
    c->PC = uint16_t(c->PC + rel);
    c->cycles++;
  }
}

}  // namespace interp_ops
