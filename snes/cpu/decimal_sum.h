#pragma once
// The 65816's decimal add and subtract, shared by the interpreter and by
// generated code so the two can never disagree on a flag.
#include <cstdint>

// Nibble by nibble over Bits bits. V comes from the sum before the top
// nibble is adjusted, which is what the chip reports for invalid BCD operands
// as well. `v` is already complemented for SBC. Regs is any register record
// with C and V fields.
template <int Bits, bool Sub, class Regs>
inline __attribute__((always_inline)) uint32_t cpu_decimal_sum(Regs* c, uint32_t a, uint32_t v) {
  int32_t r = 0;
  int32_t carry = c->C;
  for (int shift = 0; shift < Bits; shift += 4) {
    int32_t mask = 0xF << shift;
    r = int32_t(a & mask) + int32_t(v & mask) + (carry << shift) + (r & ((1 << shift) - 1));
    if (shift == Bits - 4) c->V = ((~(a ^ v) & (a ^ uint32_t(r))) >> (Bits - 1)) & 1;
    if (Sub) {
      if (r < (0x10 << shift)) r -= 6 << shift;
    } else {
      if (r >= (0xA << shift)) r += 6 << shift;
    }
    carry = r >= (0x10 << shift);
  }
  c->C = uint8_t(carry);
  return uint32_t(r);
}
