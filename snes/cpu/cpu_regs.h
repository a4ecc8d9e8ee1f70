#pragma once
// The 65816 register file as both the interpreter and generated code see it.
// CpuState and InterpCpu both start with this record, so the bridge hands
// the registers over in one assignment and the flags have one spelling.
#include <cstdint>

struct CpuRegs {
  uint16_t A, X, Y;  // X and Y high bytes stay zero while x = 1
  uint16_t S;        // high byte stays $01 while e = 1
  uint16_t D;
  uint8_t DB, PB;
  uint8_t m, x, e;                // accumulator width, index width, emulation mode
  uint8_t N, V, Z, C, I, Dflag;   // unpacked status flags, each 0 or 1
};

// P bit masks.
enum : uint8_t {
  P_N = 0x80, P_V = 0x40, P_M = 0x20, P_X = 0x10, P_D = 0x08, P_I = 0x04, P_Z = 0x02, P_C = 0x01,
};

inline uint8_t cpu_regs_pack_p(const CpuRegs& r) {
  return uint8_t(r.N << 7 | r.V << 6 | r.m << 5 | r.x << 4 | r.Dflag << 3 | r.I << 2 | r.Z << 1 | r.C);
}

// Every flag from a status byte, then the width rules: in emulation mode m
// and x stay 1 and S stays in page 1; with x = 1 the index high bytes are
// cleared. PLP, RTI, REP, SEP and XCE all load P this way.
inline void cpu_regs_load_p(CpuRegs& r, uint8_t p) {
  r.N = (p >> 7) & 1;
  r.V = (p >> 6) & 1;
  r.m = (p >> 5) & 1;
  r.x = (p >> 4) & 1;
  r.Dflag = (p >> 3) & 1;
  r.I = (p >> 2) & 1;
  r.Z = (p >> 1) & 1;
  r.C = p & 1;
  if (r.e) {
    r.m = 1;
    r.x = 1;
    r.S = uint16_t(0x100 | (r.S & 0xFF));
  }
  if (r.x) {
    r.X &= 0xFF;
    r.Y &= 0xFF;
  }
}
