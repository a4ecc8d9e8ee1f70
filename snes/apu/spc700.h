#pragma once
// The SPC700 register file and its single-instruction step.
#include <cstdint>

struct Apu;

struct Spc700 {
  uint8_t A, X, Y, SP;
  uint16_t PC;
  // Flags as separate bytes, in saved order.
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t halted;
  uint8_t cycles;  // cycle count of the instruction being executed
};

// Status word N V P B H I Z C, bit 7 to bit 0.
uint8_t spc700_psw(const Spc700* spc);
void spc700_set_psw(Spc700* spc, uint8_t psw);

// A = 0, flags clear, not halted, PC from the reset vector; X, Y, SP kept.
void spc700_reset(Apu* apu);

// One instruction; returns its cycle count (1 while halted).
int spc700_step(Apu* apu);

// Documented base cycle count of an opcode (branches not taken).
int spc700_base_cycles(uint8_t opcode);

// The boot program's wait for the CPU's first word ("CMP $F4,#$CC; BNE" at
// $FFCF): a pass reads port 0 and sets N, Z and C, nothing else. Returns the
// cycles of one pass when the processor is at the start of such a pass that
// goes round again (port 0 is not $CC, no instruction trace), else 0.
uint32_t spc700_boot_wait_pass(const Apu* apu);
constexpr uint16_t kSpc700BootWaitPc = 0xFFCF;  // where such a pass starts
// Leaves the processor as any number of those passes would: at the loop's
// start with the compare's flags.
void spc700_boot_wait_passes_done(Apu* apu);
