#pragma once
// What every generated body does around its translated instructions. A
// code generator emits calls to these; the bodies stay free of state.
//
//   int32_t NAME_M1X1(CpuState* cpu) {
//     if (int32_t st = aot_body_enter(cpu, "NAME_M1X1", 0xE040)) return st;
//     aot_charge(cpu, 7);
//     ... translated instructions through cpu_read8/cpu_write8 ...
//     return aot_body_return();
//   }
#include <cstdint>

#include "runtime/bridge.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "snes/cpu_bus.h"
#include "snes/io_regs.h"

// Bytes of the caller's return address the entry kind leaves on the stack.
inline int aot_return_bytes(uint8_t entry_kind) {
  return entry_kind == AOT_ENTRY_JSL ? 3 : entry_kind == AOT_ENTRY_JSR ? 2 : 0;
}

// Name on the call stack, deadline, return address, watchdog, deadline
// again. Returns 0 to run the body, else the status the body returns at
// once (the yield that resumes the interpreter at the entry).
inline int32_t aot_body_enter(CpuState* cpu, const char* name, uint16_t entry_pc16) {
  recomp_stack_push(name);
  uint32_t entry = uint32_t(cpu->PB) << 16 | entry_pc16;
  if (bridge_deadline_passed(cpu)) {
    recomp_stack_pop();
    return bridge_yield_to_interpreter(cpu, entry);
  }
  int n = aot_return_bytes(cpu->entry_kind);
  for (int i = 1; i <= n; i++) cpu_read8(cpu, 0, uint16_t(cpu->S + i));
  cpu->S = uint16_t(cpu->S + n);
  WatchdogCheck();
  if (bridge_deadline_passed(cpu)) {
    // The interpreter resumes at the entry, where the routine's own return
    // will want the caller's address back on the stack.
    cpu->S = uint16_t(cpu->S - n);
    recomp_stack_pop();
    return bridge_yield_to_interpreter(cpu, entry);
  }
  return 0;
}

// One translated block's time.
inline void aot_charge(CpuState* cpu, uint32_t cpu_cycles) {
  cpu->cpu_cycles += cpu_cycles;
  cpu->coproc_clock = cpu->master_clock;
  cpu->master_clock += uint64_t(cpu_cycles) * ((fast_rom && cpu->PB >= 0x80) ? 6 : 8);
}

inline int32_t aot_body_return() {
  recomp_stack_pop();
  return 0;
}

// Stack helpers in bank 0 (no page wrap; generated code runs native).
inline void aot_push8(CpuState* cpu, uint8_t v) {
  cpu_write8(cpu, 0, cpu->S, v);
  cpu->S = uint16_t(cpu->S - 1);
}
inline uint8_t aot_pull8(CpuState* cpu) {
  cpu->S = uint16_t(cpu->S + 1);
  return cpu_read8(cpu, 0, cpu->S);
}
