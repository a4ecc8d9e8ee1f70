// The 65816 step: interrupt order, one 256-way dispatch, cycle accounting.
#include <cstdio>
#include <ctime>

#include "snes/cpu/interp.h"
#include "snes/cpu/interp_ops.h"
#include "snes/cpu/opcode_facts.h"

using namespace interp_ops;

// step writes this just before each instruction executes, so during execute it holds the opcode's
// own address, not the advanced PC.
uint32_t interp_current_pc;

namespace {

constexpr uint16_t kVectorCop = 0xFFE4;
constexpr uint16_t kVectorBrkNative = 0xFFE6;
constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;
constexpr uint16_t kVectorReset = 0xFFFC;
constexpr uint16_t kVectorBrkEmulation = 0xFFFE;

// Vectors are read from bank 0; the high byte comes from at + 1 wrapped to 16 bits.
uint16_t read_vector(InterpCpu* c, uint16_t at) {
  uint16_t lo = rd(c, at);
  return uint16_t(lo | rd(c, uint16_t(at + 1)) << 8);
}

void enter_vector(InterpCpu* c, uint16_t vector) {
  c->I = 1;
  c->Dflag = 0;
  c->PB = 0;
  c->PC = read_vector(c, vector);
}

// Hardware interrupts and COP: the native frame in either mode. Games never
// run the main CPU in emulation mode past reset, and a fixed frame keeps RTI
// symmetric.
void interrupt_entry(InterpCpu* c, uint16_t vector) {
  push8(c, c->PB);
  push16(c, c->PC);
  push8(c, interp_pack_p(c));
  c->cycles++;
  enter_vector(c, vector);
}

__attribute__((noinline)) void do_brk(InterpCpu* c) {
  // step has already moved PC past the opcode, so PC - 1 is the BRK itself. The report stops after
  // kInterpBrkReports lines per process, a count shared by every instance.
  uint16_t at = uint16_t(c->PC - 1);
  if (c->log_brk && g_interp_stats.brk_reported < kInterpBrkReports) {
    g_interp_stats.brk_reported++;
    fprintf(stderr,
            "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
            "that reaches BRK is off the rails\n",
            c->PB, at, c->m, c->x, c->e, c->S);
  }
  fetch8(c);  // signature byte
  // Emulation mode pushes only PC and P (with bit 4 set) and uses $FFFE; native mode pushes PB as
  // well, takes one more cycle and uses $FFE6. Either way the pushed PC points past the signature
  // byte.
  if (c->e) {
    push16(c, c->PC);
    push8(c, interp_pack_p(c) | 0x10);
    enter_vector(c, kVectorBrkEmulation);
  } else {
    push8(c, c->PB);
    push16(c, c->PC);
    push8(c, interp_pack_p(c));
    c->cycles++;
    enter_vector(c, kVectorBrkNative);
  }
}

// One byte per step; the instruction re-executes until the count wraps.
template <int Step>
INTERP_INLINE void block_move(InterpCpu* c) {
  // The first operand is the destination bank and the second the source; DB is left at the
  // destination. Each step copies one byte from source:X to destination:Y and rewinds PC over the
  // three instruction bytes until A wraps. So A = 2 copies 3 bytes over three steps and leaves A =
  // $FFFF, and step can take interrupts between bytes.
  uint8_t dst = fetch8(c);
  uint8_t src = fetch8(c);
  c->DB = dst;
  uint8_t v = rd(c, uint32_t(src) << 16 | c->X);
  wr(c, uint32_t(dst) << 16 | c->Y, v);
  c->X = uint16_t(c->X + Step);
  c->Y = uint16_t(c->Y + Step);
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
  c->A--;
  if (c->A != 0xFFFF) c->PC = uint16_t(c->PC - 3);
}

// Swaps C and e, then reloads every flag from the packed P so the width rules apply. Entering
// emulation forces m = x = 1, moves S into page 1 and clears the index high bytes; leaving it
// keeps m and x at 1 until REP clears them.
INTERP_INLINE void xce(InterpCpu* c) {
  uint8_t carry = c->C;
  c->C = c->e;
  c->e = carry;
  interp_set_flags(c, interp_pack_p(c));
}

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Counts a hit in the bucket that interp_phase_bucket picks for PB:PC and remembers the 24-bit PC
// last seen there; step calls it every kInterpPhaseEvery steps.
__attribute__((noinline)) void phase_sample(const InterpCpu* c) {
  InterpPhaseBucket& b = g_interp_stats.phase[interp_phase_bucket(c->PB, c->PC)];
  b.hits++;
  b.last_pc24 = uint32_t(c->PB) << 16 | c->PC;
}

// The eight ALU operations share their addressing-mode layout: op | 01, 03,
// 05, 07, 0D, 0F, 11, 12, 13, 15, 17, 19, 1D, 1F. Immediates are listed
// separately because STA has none.
#define ALU_MEMORY_CASES(row, FAMILY, OP)                       \
  case row | 0x01: FAMILY<Mode::DpIndX, OP>(c); break;      \
  case row | 0x03: FAMILY<Mode::Sr, OP>(c); break;          \
  case row | 0x05: FAMILY<Mode::Dp, OP>(c); break;          \
  case row | 0x07: FAMILY<Mode::DpIndLong, OP>(c); break;   \
  case row | 0x0D: FAMILY<Mode::Abs, OP>(c); break;         \
  case row | 0x0F: FAMILY<Mode::Long, OP>(c); break;        \
  case row | 0x11: FAMILY<Mode::DpIndY, OP>(c); break;      \
  case row | 0x12: FAMILY<Mode::DpInd, OP>(c); break;       \
  case row | 0x13: FAMILY<Mode::SrIndY, OP>(c); break;      \
  case row | 0x15: FAMILY<Mode::DpX, OP>(c); break;         \
  case row | 0x17: FAMILY<Mode::DpIndLongY, OP>(c); break;  \
  case row | 0x19: FAMILY<Mode::AbsY, OP>(c); break;        \
  case row | 0x1D: FAMILY<Mode::AbsX, OP>(c); break;        \
  case row | 0x1F: FAMILY<Mode::LongX, OP>(c); break;

// The shifts and INC/DEC: op | 06, 0E, 16, 1E on memory.
#define RMW_MEMORY_CASES(row, OP)                       \
  case row | 0x06: rmw_m<Mode::Dp, OP>(c); break;   \
  case row | 0x0E: rmw_m<Mode::Abs, OP>(c); break;  \
  case row | 0x16: rmw_m<Mode::DpX, OP>(c); break;  \
  case row | 0x1E: rmw_m<Mode::AbsX, OP>(c); break;

// Runs one opcode whose byte step has already fetched, with c->cycles preset to its base count
// from kOpcodeFacts; cases add the extra cycles of 16-bit widths and other variants themselves.
INTERP_INLINE void execute(InterpCpu* c, uint8_t op) {
  switch (op) {
    ALU_MEMORY_CASES(0x00, read_m, Ora)
    ALU_MEMORY_CASES(0x20, read_m, And)
    ALU_MEMORY_CASES(0x40, read_m, Eor)
    ALU_MEMORY_CASES(0x60, read_m, Adc)
    ALU_MEMORY_CASES(0x80, store_m, SrcA)
    ALU_MEMORY_CASES(0xA0, read_m, Lda)
    ALU_MEMORY_CASES(0xC0, read_m, Cmp)
    ALU_MEMORY_CASES(0xE0, read_m, Sbc)
    case 0x09: read_m<Mode::Imm, Ora>(c); break;
    case 0x29: read_m<Mode::Imm, And>(c); break;
    case 0x49: read_m<Mode::Imm, Eor>(c); break;
    case 0x69: read_m<Mode::Imm, Adc>(c); break;
    case 0x89: read_m<Mode::Imm, BitImm>(c); break;
    case 0xA9: read_m<Mode::Imm, Lda>(c); break;
    case 0xC9: read_m<Mode::Imm, Cmp>(c); break;
    case 0xE9: read_m<Mode::Imm, Sbc>(c); break;

    RMW_MEMORY_CASES(0x00, Asl)
    RMW_MEMORY_CASES(0x20, Rol)
    RMW_MEMORY_CASES(0x40, Lsr)
    RMW_MEMORY_CASES(0x60, Ror)
    RMW_MEMORY_CASES(0xC0, Dec)
    RMW_MEMORY_CASES(0xE0, Inc)
    case 0x04: rmw_m<Mode::Dp, Tsb>(c); break;
    case 0x0C: rmw_m<Mode::Abs, Tsb>(c); break;
    case 0x14: rmw_m<Mode::Dp, Trb>(c); break;
    case 0x1C: rmw_m<Mode::Abs, Trb>(c); break;
    case 0x0A: rmw_acc<Asl>(c); break;
    case 0x2A: rmw_acc<Rol>(c); break;
    case 0x4A: rmw_acc<Lsr>(c); break;
    case 0x6A: rmw_acc<Ror>(c); break;
    case 0x1A: rmw_acc<Inc>(c); break;
    case 0x3A: rmw_acc<Dec>(c); break;

    case 0x24: read_m<Mode::Dp, Bit>(c); break;
    case 0x2C: read_m<Mode::Abs, Bit>(c); break;
    case 0x34: read_m<Mode::DpX, Bit>(c); break;
    case 0x3C: read_m<Mode::AbsX, Bit>(c); break;

    case 0x64: store_m<Mode::Dp, SrcZero>(c); break;
    case 0x74: store_m<Mode::DpX, SrcZero>(c); break;
    case 0x9C: store_m<Mode::Abs, SrcZero>(c); break;
    case 0x9E: store_m<Mode::AbsX, SrcZero>(c); break;

    case 0xA0: read_x<Mode::Imm, Ldy>(c); break;
    case 0xA4: read_x<Mode::Dp, Ldy>(c); break;
    case 0xAC: read_x<Mode::Abs, Ldy>(c); break;
    case 0xB4: read_x<Mode::DpX, Ldy>(c); break;
    case 0xBC: read_x<Mode::AbsX, Ldy>(c); break;
    case 0xA2: read_x<Mode::Imm, Ldx>(c); break;
    case 0xA6: read_x<Mode::Dp, Ldx>(c); break;
    case 0xAE: read_x<Mode::Abs, Ldx>(c); break;
    case 0xB6: read_x<Mode::DpY, Ldx>(c); break;
    case 0xBE: read_x<Mode::AbsY, Ldx>(c); break;
    case 0xC0: read_x<Mode::Imm, Cpy>(c); break;
    case 0xC4: read_x<Mode::Dp, Cpy>(c); break;
    case 0xCC: read_x<Mode::Abs, Cpy>(c); break;
    case 0xE0: read_x<Mode::Imm, Cpx>(c); break;
    case 0xE4: read_x<Mode::Dp, Cpx>(c); break;
    case 0xEC: read_x<Mode::Abs, Cpx>(c); break;
    case 0x84: store_x<Mode::Dp, SrcY>(c); break;
    case 0x8C: store_x<Mode::Abs, SrcY>(c); break;
    case 0x94: store_x<Mode::DpX, SrcY>(c); break;
    case 0x86: store_x<Mode::Dp, SrcX>(c); break;
    case 0x8E: store_x<Mode::Abs, SrcX>(c); break;
    case 0x96: store_x<Mode::DpY, SrcX>(c); break;

    // Branches and jumps.
    case 0x10: branch(c, !c->N); break;
    case 0x30: branch(c, c->N); break;
    case 0x50: branch(c, !c->V); break;
    case 0x70: branch(c, c->V); break;
    case 0x90: branch(c, !c->C); break;
    case 0xB0: branch(c, c->C); break;
    case 0xD0: branch(c, !c->Z); break;
    case 0xF0: branch(c, c->Z); break;
    case 0x80: {  // BRA: its base count already includes the taken cycle
      int8_t rel = int8_t(fetch8(c));
      c->PC = uint16_t(c->PC + rel);
      break;
    }
    // The 16-bit offset is added to the PC after the operand and wraps within the program bank; PB
    // never changes.
    case 0x82: {  // BRL
      uint16_t rel = fetch16(c);
      c->PC = uint16_t(c->PC + rel);
      break;
    }
    case 0x4C: c->PC = fetch16(c); break;
    case 0x5C: {
      uint32_t a = fetch24(c);
      c->PC = uint16_t(a);
      c->PB = uint8_t(a >> 16);
      break;
    }
    case 0x6C: {  // JMP (abs): pointer in bank 0
      uint16_t a = fetch16(c);
      uint16_t lo = rd(c, a);
      c->PC = uint16_t(lo | rd(c, uint16_t(a + 1)) << 8);
      break;
    }
    case 0x7C: {  // JMP (abs,X): pointer in the program bank
      // X is added to the operand with 16-bit wrap, and the pointer's second byte also wraps
      // inside the program bank.
      uint16_t a = uint16_t(fetch16(c) + c->X);
      uint32_t bank = uint32_t(c->PB) << 16;
      uint16_t lo = rd(c, bank | a);
      c->PC = uint16_t(lo | rd(c, bank | uint16_t(a + 1)) << 8);
      break;
    }
    // The three-byte pointer is read from bank 0, so this jump can leave the current bank.
    case 0xDC: {  // JML [abs]
      uint16_t a = fetch16(c);
      uint16_t lo = rd(c, a);
      uint16_t hi = rd(c, uint16_t(a + 1));
      c->PB = rd(c, uint16_t(a + 2));
      c->PC = uint16_t(lo | hi << 8);
      break;
    }
    case 0x20: {
      uint16_t a = fetch16(c);
      // Pushes the address of the last operand byte; RTS (case $60) adds 1 back to resume after
      // it.
      push16(c, uint16_t(c->PC - 1));
      c->PC = a;
      break;
    }
    case 0xFC: {  // JSR (abs,X): the return address is pushed between the operand bytes
      uint16_t lo = fetch8(c);
      // Pushed after only the first operand byte is fetched, so PC is the second operand byte's
      // address, the same return address that JSR pushes.
      push16_across(c, c->PC);
      stack_back_to_page1(c);
      uint16_t a = uint16_t((lo | fetch8(c) << 8) + c->X);
      uint32_t bank = uint32_t(c->PB) << 16;
      uint16_t plo = rd(c, bank | a);
      c->PC = uint16_t(plo | rd(c, bank | uint16_t(a + 1)) << 8);
      break;
    }
    case 0x22: {  // JSL: PB is pushed before the bank byte is fetched
      uint16_t a = fetch16(c);
      // Stack order is PB, then the return address (the bank byte's address); RTL (case $6B) pulls
      // them in reverse and adds 1.
      push8_across(c, c->PB);
      uint8_t bank = fetch8(c);
      push16_across(c, uint16_t(c->PC - 1));
      stack_back_to_page1(c);
      c->PB = bank;
      c->PC = a;
      break;
    }
    case 0x60: c->PC = uint16_t(pull16(c) + 1); break;
    case 0x6B:
      c->PC = uint16_t(pull16_across(c) + 1);
      c->PB = pull8_across(c);
      stack_back_to_page1(c);
      break;
    case 0x40:
      // RTI pulls P, PC and then PB in either mode, which matches the frame interrupt_entry
      // pushes.
      interp_set_flags(c, pull8(c));
      c->PC = pull16(c);
      c->PB = pull8(c);
      c->cycles++;
      break;

    // Stack.
    case 0x08: push8(c, interp_pack_p(c)); break;
    case 0x28: interp_set_flags(c, pull8(c)); break;
    case 0x48:
      // The 16-bit form adds one cycle to the base count; PLA, PHX/PHY, PLX and PLY follow the
      // same rule with m or x.
      if (c->m) {
        push8(c, uint8_t(c->A));
      } else {
        c->cycles++;
        push16(c, c->A);
      }
      break;
    case 0x68:
      if (c->m) {
        // Pulled values go through the load operations, so N and Z are set as LDA, LDX and LDY set
        // them.
        Lda::op8(c, pull8(c));
      } else {
        c->cycles++;
        Lda::op16(c, pull16(c));
      }
      break;
    case 0xDA:
    case 0x5A: {
      uint16_t v = op == 0xDA ? c->X : c->Y;
      if (c->x) {
        push8(c, uint8_t(v));
      } else {
        c->cycles++;
        push16(c, v);
      }
      break;
    }
    case 0xFA:
      if (c->x) {
        Ldx::op8(c, pull8(c));
      } else {
        c->cycles++;
        Ldx::op16(c, pull16(c));
      }
      break;
    case 0x7A:
      if (c->x) {
        Ldy::op8(c, pull8(c));
      } else {
        c->cycles++;
        Ldy::op16(c, pull16(c));
      }
      break;
    case 0x8B: push8(c, c->DB); break;
    case 0xAB:
      // PLB sets N and Z from the 8-bit bank value; PLD (case $2B) sets them from the 16-bit D.
      c->DB = pull8_across(c);
      stack_back_to_page1(c);
      nz8(c, c->DB);
      break;
    // The stack instructions here that use the _across push and pull forms (PHD, PLD, PLB, PEA,
    // PEI, PER, JSL, RTL, JSR (abs,X)) each follow them with stack_back_to_page1; the other pushes
    // and pulls use the plain forms.
    case 0x0B:
      push16_across(c, c->D);
      stack_back_to_page1(c);
      break;
    case 0x2B:
      c->D = pull16_across(c);
      stack_back_to_page1(c);
      nz16(c, c->D);
      break;
    case 0x4B: push8(c, c->PB); break;
    case 0xF4:
      push16_across(c, fetch16(c));
      stack_back_to_page1(c);
      break;
    case 0xD4: {
      uint8_t o = fetch8(c);
      dp_penalty(c);
      // PEI pushes the word at D + operand, with the address wrapped to 16 bits.
      push16_across(c, dp_word_linear(c, uint16_t(c->D + o)));
      stack_back_to_page1(c);
      break;
    }
    case 0x62: {
      uint16_t rel = fetch16(c);
      // PER pushes the PC after the operand plus the 16-bit offset, wrapped in 16 bits.
      push16_across(c, uint16_t(c->PC + rel));
      stack_back_to_page1(c);
      break;
    }

    // Transfers and register steps.
    case 0xAA: c->X = transfer_x(c, c->A); break;
    case 0xA8: c->Y = transfer_x(c, c->A); break;
    case 0xBA: c->X = transfer_x(c, c->S); break;
    case 0x9B: c->Y = transfer_x(c, c->X); break;
    case 0xBB: c->X = transfer_x(c, c->Y); break;
    case 0x8A: transfer_to_a(c, c->X); break;
    case 0x98: transfer_to_a(c, c->Y); break;
    // TXS and TCS keep S in page 1 in emulation mode and change no flags; TSC, TCD and TDC below
    // always move and test all 16 bits, whatever m is.
    case 0x9A: c->S = c->e ? uint16_t(0x100 | (c->X & 0xFF)) : c->X; break;
    case 0x1B: c->S = c->e ? uint16_t(0x100 | (c->A & 0xFF)) : c->A; break;
    case 0x3B:
      c->A = c->S;
      nz16(c, c->A);
      break;
    case 0x5B:
      c->D = c->A;
      nz16(c, c->D);
      break;
    case 0x7B:
      c->A = c->D;
      nz16(c, c->A);
      break;
    case 0xEB:
      // XBA sets N and Z through nz8 even when m = 0.
      c->A = uint16_t(c->A >> 8 | c->A << 8);
      nz8(c, c->A);
      break;
    case 0xE8: c->X = step_index<Inc>(c, c->X); break;
    case 0xC8: c->Y = step_index<Inc>(c, c->Y); break;
    case 0xCA: c->X = step_index<Dec>(c, c->X); break;
    case 0x88: c->Y = step_index<Dec>(c, c->Y); break;

    // Status.
    case 0x18: c->C = 0; break;
    case 0x38: c->C = 1; break;
    case 0x58: c->I = 0; break;
    case 0x78: c->I = 1; break;
    case 0xB8: c->V = 0; break;
    case 0xD8: c->Dflag = 0; break;
    case 0xF8: c->Dflag = 1; break;
    // REP and SEP go through the packed P so the width rules hold: in emulation m and x stay 1,
    // and setting x clears the index high bytes.
    case 0xC2: {
      uint8_t mask = fetch8(c);
      interp_set_flags(c, interp_pack_p(c) & ~mask);
      break;
    }
    case 0xE2: {
      uint8_t mask = fetch8(c);
      interp_set_flags(c, interp_pack_p(c) | mask);
      break;
    }
    case 0xFB: xce(c); break;

    // Everything else.
    case 0x00: do_brk(c); break;
    // Unlike BRK, COP always uses the native frame through interrupt_entry; its pushed PC points
    // past the signature byte.
    case 0x02:
      fetch8(c);  // signature byte
      interrupt_entry(c, kVectorCop);
      break;
    case 0x42: fetch8(c); break;  // WDM
    case 0xEA: break;
    // These only set flags; step then turns them into idle one-cycle steps until an interrupt
    // request arrives or interp_reset clears them.
    case 0xCB: c->waiting = 1; break;
    case 0xDB: c->stopped = 1; break;
    case 0x44: block_move<-1>(c); break;
    case 0x54: block_move<+1>(c); break;
  }
}

#undef ALU_MEMORY_CASES
#undef RMW_MEMORY_CASES

}  // namespace

// Zero-initialised, so the registers are zero and read16/write16 stay null until the caller sets
// them. interp_diag_init_once runs first, so the switches are settled before any step;
// interp_reset is what loads PC and enters emulation mode.
InterpCpu interp_create(void* ctx, InterpReadFn read, InterpWriteFn write) {
  interp_diag_init_once();
  InterpCpu c{};
  c.ctx = ctx;
  c.read = read;
  c.write = write;
  c.log_brk = 1;
  return c;
}

// Leaves ctx, the callbacks and log_brk untouched and clears pending requests, WAI and STP. S
// starts at $0100, and PC comes from the bank-0 reset vector read through the callbacks, so memory
// must answer before this call.
void interp_reset(InterpCpu* c) {
  c->A = c->X = c->Y = 0;
  c->S = 0x0100;
  c->D = 0;
  c->PB = c->DB = 0;
  c->C = c->Z = c->V = c->N = c->Dflag = 0;
  c->I = 1;
  c->x = c->m = 1;
  c->e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
  c->PC = read_vector(c, kVectorReset);
}

namespace {

// One step. With Diag the step also feeds the sampling diagnostics and the
// per-page tables; the plain instantiation has none of that code in it, so
// the switches cost nothing while they are off.
template <bool Diag>
INTERP_INLINE int step(InterpCpu* c) {
  c->cycles = 0;
  // steps counts every call, including idle and interrupt-entry steps that run no instruction.
  uint64_t step_no = ++g_interp_stats.steps;
  if constexpr (Diag) {
    if (g_interp_diag.phase_sampling && step_no % kInterpPhaseEvery == 0) phase_sample(c);
  }

  if (__builtin_expect(c->stopped | c->waiting | c->nmi_wanted | c->irq_wanted, 0)) {
    if (c->stopped) return 1;
    if (c->waiting) {
      if (!c->nmi_wanted && !c->irq_wanted) return 1;
      c->waiting = 0;
    }
    if (c->nmi_wanted) {
      c->nmi_wanted = 0;
      c->cycles = 7;
      interrupt_entry(c, kVectorNmi);
      // Interrupt entries add to the cycle total but not to the instruction count.
      g_interp_stats.cycles += c->cycles;
      return c->cycles;
    }
    if (c->irq_wanted && !c->I) {
      c->irq_wanted = 0;
      c->cycles = 7;
      interrupt_entry(c, kVectorIrq);
      g_interp_stats.cycles += c->cycles;
      return c->cycles;
    }
  }

  uint32_t at = uint32_t(c->PB) << 16 | c->PC;
  uint8_t op = rd(c, at);
  // PC wraps in 16 bits, so an opcode at $FFFF is followed by $0000 of the same bank.
  c->PC++;
  interp_current_pc = at;
  c->cycles = kOpcodeFacts[op].cycles;

  if constexpr (Diag) {
    // The sample is taken on every kInterpOpcodeTimeEvery-th instruction, judged by the count
    // before this one is added.
    bool timed = g_interp_diag.opcode_hist && g_interp_stats.instructions % kInterpOpcodeTimeEvery == 0;
    uint64_t t0 = timed ? now_ns() : 0;
    execute(c, op);
    if (timed) {
      g_interp_stats.opcode_timed[op]++;
      g_interp_stats.opcode_ns[op] += now_ns() - t0;
    }
    if (g_interp_diag.page_tables) {
      uint32_t page = at >> 8;
      g_interp_stats.page_instructions[page]++;
      g_interp_stats.page_cycles[page] += c->cycles;
    }
  } else {
    execute(c, op);
  }
  g_interp_stats.instructions++;
  g_interp_stats.cycles += c->cycles;
  return c->cycles;
}

}  // namespace

int interp_step_plain(InterpCpu* c) { return step<false>(c); }
int interp_step_diag(InterpCpu* c) { return step<true>(c); }

// The choice is made once: a loop holding the plain step keeps it even if diagnostics are switched
// on later.
InterpStepFn interp_step_fn() { return interp_diag_any() ? interp_step_diag : interp_step_plain; }

// Tests the switches on every call, so it follows changes at once, at the cost of one branch per
// instruction.
int interp_step(InterpCpu* c) { return interp_diag_any() ? step<true>(c) : step<false>(c); }
