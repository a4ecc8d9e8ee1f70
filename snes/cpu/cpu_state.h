#pragma once
// The 65816 register file shared by generated code and the interpreter, with
// the console's time base.
#include <cstdint>

#include "snes/cpu/cpu_regs.h"

struct CpuState : CpuRegs {
  uint8_t entry_kind;  // how a generated body was entered
  uint8_t P;           // packed; kept in step with the flag bytes when pushed or pulled
  uint8_t open_bus;  // last byte that crossed the data bus
  uint8_t* wram;
  uint64_t cpu_cycles;
  uint64_t master_clock;  // the CPU's position in master cycles
  uint64_t coproc_clock;  // coprocessors catch up to this
};

extern CpuState g_cpu;

// Power-on values: A, X, Y, D = 0, S = $01FF, P = $34, m = x = e = 1, I = 1.
void cpu_state_init(CpuState* cpu, uint8_t* wram);
uint8_t cpu_pack_p(const CpuState* cpu);
// Loads the flags from P with the width rules (cpu_regs_load_p) and keeps P.
void cpu_unpack_p(CpuState* cpu, uint8_t p);

// Set by the bridge while an interpreter slice runs; cleared while generated
// code runs. Tells the I/O registers whether the running code keeps exact
// cycle accounts.
extern bool interp_active;
