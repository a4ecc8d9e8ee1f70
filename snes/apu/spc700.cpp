// SPC700 opcode table, cycle counts, step, reset and the halt trace.
#include "snes/apu/spc700.h"

#include <cstdio>

#include "snes/apu/apu.h"
#include "snes/apu/spc700_ops.h"

namespace spc {
namespace {

using A_ = Alu;
using M = Mode;
using R = Reg;

// Documented cycle counts; conditional branches are listed untaken.
constexpr uint8_t kCycles[256] = {
    //0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // Fx
};

// The eight ALU columns x4-x9 and x14-x19 of one operation.
#define ALU_ROW0(OP) \
  op_alu_a_mem<OP, M::Dp>, op_alu_a_mem<OP, M::Abs>, op_alu_a_mem<OP, M::IndX>, \
      op_alu_a_mem<OP, M::IndDpX>, op_alu_a_imm<OP>, op_alu_dp_dp<OP>
// Each of ALU_ROW0 and ALU_ROW1 expands to six handlers that fill columns 4 through 9 of one row.
// ALU_ROW0 is used in the even rows (0x, 2x … Ax) with the plain modes, and ALU_ROW1 in the odd
// rows with the indexed modes, the direct-page immediate form and the (X),(Y) form.
#define ALU_ROW1(OP) \
  op_alu_a_mem<OP, M::DpX>, op_alu_a_mem<OP, M::AbsX>, op_alu_a_mem<OP, M::AbsY>, \
      op_alu_a_mem<OP, M::IndDpY>, op_alu_dp_imm<OP>, op_alu_ix_iy<OP>

// Pointers to the flag members let op_branch_flag and op_flag pick one flag byte at compile time,
// so one template covers every flag branch and every set or clear of a flag.
constexpr uint8_t Spc700::*kC = &Spc700::c;
constexpr uint8_t Spc700::*kZ = &Spc700::z;
constexpr uint8_t Spc700::*kV = &Spc700::v;
constexpr uint8_t Spc700::*kN = &Spc700::n;
constexpr uint8_t Spc700::*kI = &Spc700::i;
constexpr uint8_t Spc700::*kP = &Spc700::p;

// Indexed directly by opcode, so entries must stay in column order within each row. The assert
// below only checks the total, so two entries swapped within a row still compile. 0xEF and 0xFF
// both map to op_halt.
constexpr Handler kOps[] = {
    // 0x
    op_nop, op_tcall<0>, op_set_clr1<0, true>, op_branch_bit<0, true>, ALU_ROW0(A_::Or),
    op_bit1_to_c<Bit1::Or>, op_rmw_mem<Rmw::Asl, M::Dp>, op_rmw_mem<Rmw::Asl, M::Abs>, op_push_psw,
    op_test_bits<true>, op_brk,
    // 1x
    op_branch_flag<kN, 0>, op_tcall<1>, op_set_clr1<0, false>, op_branch_bit<0, false>, ALU_ROW1(A_::Or),
    op_incw_decw<-1>, op_rmw_mem<Rmw::Asl, M::DpX>, op_rmw_reg<Rmw::Asl, R::A>, op_rmw_reg<Rmw::Dec, R::X>,
    op_cmp_reg_mem<R::X, M::Abs>, op_jmp_abs_x,
    // 2x
    op_flag<kP, 0>, op_tcall<2>, op_set_clr1<1, true>, op_branch_bit<1, true>, ALU_ROW0(A_::And),
    op_bit1_to_c<Bit1::OrNot>, op_rmw_mem<Rmw::Rol, M::Dp>, op_rmw_mem<Rmw::Rol, M::Abs>, op_push<R::A>,
    op_cbne<M::Dp>, op_bra,
    // 3x
    op_branch_flag<kN, 1>, op_tcall<3>, op_set_clr1<1, false>, op_branch_bit<1, false>, ALU_ROW1(A_::And),
    op_incw_decw<1>, op_rmw_mem<Rmw::Rol, M::DpX>, op_rmw_reg<Rmw::Rol, R::A>, op_rmw_reg<Rmw::Inc, R::X>,
    op_cmp_reg_mem<R::X, M::Dp>, op_call,
    // 4x
    op_flag<kP, 1>, op_tcall<4>, op_set_clr1<2, true>, op_branch_bit<2, true>, ALU_ROW0(A_::Eor),
    op_bit1_to_c<Bit1::And>, op_rmw_mem<Rmw::Lsr, M::Dp>, op_rmw_mem<Rmw::Lsr, M::Abs>, op_push<R::X>,
    op_test_bits<false>, op_pcall,
    // 5x
    op_branch_flag<kV, 0>, op_tcall<5>, op_set_clr1<2, false>, op_branch_bit<2, false>, ALU_ROW1(A_::Eor),
    op_cmpw, op_rmw_mem<Rmw::Lsr, M::DpX>, op_rmw_reg<Rmw::Lsr, R::A>, op_transfer<R::X, R::A>,
    op_cmp_reg_mem<R::Y, M::Abs>, op_jmp_abs,
    // 6x
    op_flag<kC, 0>, op_tcall<6>, op_set_clr1<3, true>, op_branch_bit<3, true>, ALU_ROW0(A_::Cmp),
    op_bit1_to_c<Bit1::AndNot>, op_rmw_mem<Rmw::Ror, M::Dp>, op_rmw_mem<Rmw::Ror, M::Abs>, op_push<R::Y>,
    op_dbnz_dp, op_ret,
    // 7x
    op_branch_flag<kV, 1>, op_tcall<7>, op_set_clr1<3, false>, op_branch_bit<3, false>, ALU_ROW1(A_::Cmp),
    op_addw_subw<false>, op_rmw_mem<Rmw::Ror, M::DpX>, op_rmw_reg<Rmw::Ror, R::A>, op_transfer<R::A, R::X>,
    op_cmp_reg_mem<R::Y, M::Dp>, op_reti,
    // 8x
    op_flag<kC, 1>, op_tcall<8>, op_set_clr1<4, true>, op_branch_bit<4, true>, ALU_ROW0(A_::Adc),
    op_bit1_to_c<Bit1::Eor>, op_rmw_mem<Rmw::Dec, M::Dp>, op_rmw_mem<Rmw::Dec, M::Abs>, op_load_imm<R::Y>,
    op_pop_psw, op_mov_dp_imm,
    // 9x
    op_branch_flag<kC, 0>, op_tcall<9>, op_set_clr1<4, false>, op_branch_bit<4, false>, ALU_ROW1(A_::Adc),
    op_addw_subw<true>, op_rmw_mem<Rmw::Dec, M::DpX>, op_rmw_reg<Rmw::Dec, R::A>, op_transfer<R::X, R::SP>,
    op_div, op_xcn,
    // Ax
    op_flag<kI, 1>, op_tcall<10>, op_set_clr1<5, true>, op_branch_bit<5, true>, ALU_ROW0(A_::Sbc),
    op_bit1_to_c<Bit1::Mov>, op_rmw_mem<Rmw::Inc, M::Dp>, op_rmw_mem<Rmw::Inc, M::Abs>,
    op_cmp_reg_imm<R::Y>, op_pop<R::A>, op_store_a_ix_inc,
    // Bx
    op_branch_flag<kC, 1>, op_tcall<11>, op_set_clr1<5, false>, op_branch_bit<5, false>, ALU_ROW1(A_::Sbc),
    op_movw_ya_dp, op_rmw_mem<Rmw::Inc, M::DpX>, op_rmw_reg<Rmw::Inc, R::A>, op_transfer<R::SP, R::X>,
    op_das, op_load_a_ix_inc,
    // Cx
    op_flag<kI, 0>, op_tcall<12>, op_set_clr1<6, true>, op_branch_bit<6, true>, op_store<R::A, M::Dp>,
    op_store<R::A, M::Abs>, op_store<R::A, M::IndX>, op_store<R::A, M::IndDpX>, op_cmp_reg_imm<R::X>,
    op_store<R::X, M::Abs>, op_bit1_to_mem<true>, op_store<R::Y, M::Dp>, op_store<R::Y, M::Abs>,
    op_load_imm<R::X>, op_pop<R::X>, op_mul,
    // Dx
    op_branch_flag<kZ, 0>, op_tcall<13>, op_set_clr1<6, false>, op_branch_bit<6, false>, op_store<R::A, M::DpX>,
    op_store<R::A, M::AbsX>, op_store<R::A, M::AbsY>, op_store<R::A, M::IndDpY>, op_store<R::X, M::Dp>,
    op_store<R::X, M::DpY>, op_movw_dp_ya, op_store<R::Y, M::DpX>, op_rmw_reg<Rmw::Dec, R::Y>,
    op_transfer<R::A, R::Y>, op_cbne<M::DpX>, op_daa,
    // Ex
    op_clrv, op_tcall<14>, op_set_clr1<7, true>, op_branch_bit<7, true>, op_load<R::A, M::Dp>,
    op_load<R::A, M::Abs>, op_load<R::A, M::IndX>, op_load<R::A, M::IndDpX>, op_load_imm<R::A>,
    op_load<R::X, M::Abs>, op_bit1_to_mem<false>, op_load<R::Y, M::Dp>, op_load<R::Y, M::Abs>, op_notc,
    op_pop<R::Y>, op_halt,
    // Fx
    op_branch_flag<kZ, 1>, op_tcall<15>, op_set_clr1<7, false>, op_branch_bit<7, false>, op_load<R::A, M::DpX>,
    op_load<R::A, M::AbsX>, op_load<R::A, M::AbsY>, op_load<R::A, M::IndDpY>, op_load<R::X, M::Dp>,
    op_load<R::X, M::DpY>, op_mov_dp_dp, op_load<R::Y, M::DpX>, op_rmw_reg<Rmw::Inc, R::Y>,
    op_transfer<R::Y, R::A>, op_dbnz_y, op_halt,
};

// With exactly 256 entries, spc700_step can index kOps with any uint8_t opcode without a bounds
// check.
static_assert(sizeof kOps / sizeof kOps[0] == 256, "one handler per opcode");

#undef ALU_ROW0
#undef ALU_ROW1

// The trace is a ring of kSpcTraceCapacity entries, and trace_count counts every instruction ever
// recorded. kept is the number of entries still in the ring. For example, with a capacity of 4 and
// a count of 10, kept is 4, k runs 6 to 9, and slots 2, 3, 0 and 1 are printed oldest first.
void report_halt(Apu* a, uint16_t pc, uint8_t opcode) {
  uint32_t count = a->trace_count;
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode,
               opcode == 0xEF ? "SLEEP" : "STOP", count);
  uint32_t kept = count < kSpcTraceCapacity ? count : kSpcTraceCapacity;
  // count is never below kept, so the unsigned start value cannot wrap.
  for (uint32_t k = count - kept; k != count; k++) {
    const SpcTraceEntry& e = a->trace[k % kSpcTraceCapacity];
    std::fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
  // Clearing the count makes a later halt report only instructions traced after this one.
  a->trace_count = 0;
}

}  // namespace

// Called after fetch has already advanced PC, so PC - 1 is the opcode's own address. The byte is
// re-read to tell 0xEF from 0xFF. halted stays set until spc700_reset clears it.
void op_halt(Apu* a) {
  a->spc.halted = 1;
  if (a->trace) report_halt(a, uint16_t(a->spc.PC - 1), spc_read(a, uint16_t(a->spc.PC - 1)));
}

}  // namespace spc

// Expects every flag byte to hold 0 or 1; a larger value would spill into neighbouring bits of the
// status word.
uint8_t spc700_psw(const Spc700* s) {
  return uint8_t(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 | s->z << 1 | s->c);
}

// Each bit is masked to 0 or 1, which keeps spc700_psw's packing exact after a status pop.
void spc700_set_psw(Spc700* s, uint8_t psw) {
  s->n = (psw >> 7) & 1;
  s->v = (psw >> 6) & 1;
  s->p = (psw >> 5) & 1;
  s->b = (psw >> 4) & 1;
  s->h = (psw >> 3) & 1;
  s->i = (psw >> 2) & 1;
  s->z = (psw >> 1) & 1;
  s->c = psw & 1;
}

// The vector is read through the same bus reads as instructions, so it comes from whatever
// spc_read maps at $FFFE-$FFFF.
void spc700_reset(Apu* apu) {
  Spc700& s = apu->spc;
  s.A = 0;
  spc700_set_psw(&s, 0);
  s.halted = 0;
  s.cycles = 0;
  s.PC = spc::read_word(apu, 0xFFFE);
}

// The trace entry is recorded before execution, so a halting instruction appears in its own
// report. s.cycles is set from the table before the handler runs, because branch() adds 2 to it
// for a taken branch; the handler's final value is what gets returned.
int spc700_step(Apu* apu) {
  Spc700& s = apu->spc;
  // A halted processor still reports one cycle per call, so a caller that advances time by the
  // return value keeps moving.
  if (s.halted) return 1;
  uint16_t at = s.PC;
  uint8_t op = spc::fetch(apu);
  if (apu->trace) [[unlikely]] {
    // trace_count is taken modulo the capacity, so the oldest entry is overwritten once the ring
    // is full.
    apu->trace[apu->trace_count % kSpcTraceCapacity] = {at, op};
    apu->trace_count++;
  }
  s.cycles = spc::kCycles[op];
  spc::kOps[op](apu);
  return s.cycles;
}

int spc700_base_cycles(uint8_t opcode) { return spc::kCycles[opcode]; }

namespace {

constexpr uint8_t kBootWaitCode[5] = {0x78, 0xCC, 0xF4, 0xD0, 0xFB};  // CMP $F4,#$CC; BNE -5
// The port index and the value the loop compares against; the loop exits once the port holds that
// value.
constexpr uint8_t kBootWaitPort = 0;
constexpr uint8_t kBootWaitWord = 0xCC;

}  // namespace

// Lets a caller skip whole passes of the boot wait loop. Each pass only reads the port and sets
// flags, so many passes in a row are equivalent to one. The guards reject every case where that
// equivalence might fail: another PC, the IPL not mapped, flat memory, P set, or tracing on (a
// skipped pass would leave no trace entries).
uint32_t spc700_boot_wait_pass(const Apu* apu) {
  const Spc700& s = apu->spc;
  // With P set the operand would be RAM at $01F4, not the port.
  if (s.PC != kSpc700BootWaitPc || !apu->ipl_enabled || apu->flat_memory || s.p || apu->trace) return 0;
  // If the port already holds the awaited value, the next pass leaves the loop, so it must run
  // normally.
  if (apu->in_ports[kBootWaitPort] == kBootWaitWord) return 0;
  // Checks that the mapped ROM really contains the loop code at that address.
  for (int i = 0; i < 5; i++)
    if (kApuIplRom[kSpc700BootWaitPc - kApuIplBase + i] != kBootWaitCode[i]) return 0;
  // From the table, 5 cycles for 0x78 plus 2 for 0xD0 plus the 2 a taken branch adds gives 9.
  return uint32_t(spc::kCycles[0x78] + spc::kCycles[0xD0] + 2);  // the branch is taken
}

// Runs the compare once to set the flags that any pass would leave. PC is untouched, so the
// processor stays at the loop's start. cycles becomes the taken branch's cost (2 + 2 = 4), as
// after a real pass.
void spc700_boot_wait_passes_done(Apu* apu) {
  spc::alu<spc::Alu::Cmp>(apu->spc, apu->in_ports[kBootWaitPort], kBootWaitWord);
  apu->spc.cycles = uint8_t(spc::kCycles[0xD0] + 2);
}
