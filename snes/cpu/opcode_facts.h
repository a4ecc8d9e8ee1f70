#pragma once
// What is known about each 65816 opcode without running it: its base cycle
// count, its length and how it moves control. The interpreter takes the
// cycles from here, the bridge the lengths (fall-through addresses) and the
// control-flow kinds (edges, bounces, returns).
#include <cstdint>

enum class OpFlow : uint8_t {
  None,
  Branch,        // conditional branches, BRA, BRL
  Jump,          // JMP/JML absolute and long
  IndirectJump,  // JMP (a), JMP (a,X), JML [a]
  Call,          // JSR, JSL, JSR (a,X)
  Return,        // RTS, RTL
  ReturnFromInterrupt,
  Vector,        // BRK, COP
};

struct OpcodeFacts {
  uint8_t cycles;  // datasheet count for 8-bit registers, no penalties
  uint8_t length;  // bytes with 8-bit immediates
  OpFlow flow;
};

namespace opcode_facts_detail {

// Row = high nibble of the opcode.
inline constexpr uint8_t kCycles[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

inline constexpr uint8_t kLengths[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1x
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3x
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4x
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5x
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7x
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ax
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Bx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Cx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Dx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ex
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Fx
};

constexpr OpFlow flow_of(int op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
    case 0x80: case 0x82:
      return OpFlow::Branch;
    case 0x4C: case 0x5C: return OpFlow::Jump;
    case 0x6C: case 0x7C: case 0xDC: return OpFlow::IndirectJump;
    case 0x20: case 0x22: case 0xFC: return OpFlow::Call;
    case 0x60: case 0x6B: return OpFlow::Return;
    case 0x40: return OpFlow::ReturnFromInterrupt;
    case 0x00: case 0x02: return OpFlow::Vector;
    default: return OpFlow::None;
  }
}

struct Table {
  OpcodeFacts facts[256];
  constexpr Table() : facts() {
    for (int op = 0; op < 256; op++) facts[op] = {kCycles[op], kLengths[op], flow_of(op)};
  }
};

}  // namespace opcode_facts_detail

inline constexpr opcode_facts_detail::Table kOpcodeTable{};
inline constexpr const OpcodeFacts (&kOpcodeFacts)[256] = kOpcodeTable.facts;
static_assert(sizeof kOpcodeFacts / sizeof kOpcodeFacts[0] == 256, "one entry per opcode");

// Bytes of the instruction at the current widths: accumulator immediates
// (x9 in the even rows) and LDY/LDX/CPY/CPX # take a second operand byte when
// their register is 16-bit.
constexpr int opcode_length(uint8_t op, uint8_t m, uint8_t x) {
  int n = kOpcodeFacts[op].length;
  if (!m && (op & 0x1F) == 0x09) n++;
  if (!x && (op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0)) n++;
  return n;
}
static_assert(opcode_length(0xA9, 0, 1) == 3 && opcode_length(0xA9, 1, 1) == 2 && opcode_length(0xA2, 1, 0) == 3 &&
                  opcode_length(0x22, 1, 1) == 4 && opcode_length(0x89, 0, 1) == 3,
              "width-dependent immediates");
