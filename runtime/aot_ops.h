#pragma once
// The instruction templates the translator (regen/) expands 65816 code into.
// Generated bodies run in native mode with the widths the translator proved
// for each instruction, so every helper here takes its width as a template
// argument and reaches the console only through the CPU-side bus.
//
// Bodies keep the 65816 stack exactly as the chip would: the caller's
// return address stays on the stack while the body runs and is pulled by the
// translated RTS/RTL. A yield or a hand-over to the interpreter anywhere in a
// body therefore finds a stack the interpreter can continue on.
#include <cstdint>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/decimal_sum.h"
#include "snes/cpu_bus.h"
#include "snes/io_regs.h"
#include "snes/snes.h"

// Instructions run by generated bodies since the counter was last cleared
// (counted per block, so the cost is one add per block).
extern uint64_t g_aot_instructions;

// Hands the rest of a body to the interpreter at pc24. `depth` is how many
// bytes the body has pushed above its caller's return address; the slice
// ends at the routine's own return (or its RTI for an interrupt body).
// Returns the status the body returns.
int32_t aot_continue_interp(CpuState* c, uint32_t pc24, uint16_t depth, bool vector);
// A call whose target the translator could not bind: the return address is
// already pushed; a registered body runs when the dispatcher has one, else
// the interpreter runs the target to its return.
int32_t aot_call_dynamic(CpuState* c, uint32_t target, uint8_t entry_kind);
// An indirect jump at body depth `depth`: a body registered for the target
// takes over when nothing of ours is on the stack; otherwise the interpreter
// continues there.
int32_t aot_jump_dynamic(CpuState* c, uint32_t target, uint16_t depth, bool vector);

// The main thread's resume points (after its waits) that have bodies: the
// frame driver's main slices stop there and enter the body. Registered by
// the generated tree for its module; reported only while that module is
// the bound one.
bool aot_register_main_entries(const ProgramModule* module, const uint32_t* pcs, int count);
const uint32_t* aot_main_entries(int* count);
// A main-thread body giving way: the interpreter continues the main thread
// from pc24 in a slice of its own (a wait, a return, a yield at the
// deadline all behave as on the interpreted main thread).
int32_t aot_main_handover(CpuState* c, uint32_t pc24);
// A main-thread body reaching another resume point: the main thread
// continues there (the frame driver's next slice enters that point's body).
int32_t aot_main_resume(CpuState* c, uint32_t pc24);
// Set by aot_main_resume: the main thread's slice ended on a resume point
// while still running (not waiting), so the frame driver continues it at once
// instead of treating the rest of the line as idle. The driver clears it.
extern bool g_aot_main_resumed;
// A work-RAM body found its own bytes rewritten by what it just did: counted
// (and reported now and then) before the interpreter takes over at pc24.
void aot_note_rewrite(uint32_t entry24, uint32_t pc24);
// A call made by a main-thread body came back with `status`: a yield armed
// by a callee at the deadline becomes the main thread's resume address
// (the stack is exact, so the interpreter continues inside the callee).
int32_t aot_main_after_call(CpuState* c, int32_t status);

// The console's scheduler brought up to the CPU's clock before a body's
// I/O access.
void aot_io_catch_up(CpuState* c);

namespace aot {

using C = CpuState;

// A main-thread body runs as a bounce of the slice that stopped at it:
// generated code keeps its own clock accounts (the I/O side must not wait
// for the interpreter's), and the bodies it calls see the frame's deadline.
struct NativeScope {
  bool saved_active = interp_active;
  int32_t saved_owner = g_bridge.bounce_owner_depth;
  NativeScope() {
    interp_active = false;
    g_bridge.bounce_owner_depth = g_bridge.owner_depth;
    g_bridge.deadline_fired = 0;
  }
  ~NativeScope() {
    interp_active = saved_active;
    g_bridge.bounce_owner_depth = saved_owner;
  }
  NativeScope(const NativeScope&) = delete;
  NativeScope& operator=(const NativeScope&) = delete;
};

// A main-thread loop past the frame's deadline gives the rest of the frame
// back (callee bodies never see the deadline from the main thread).
inline bool main_must_yield(const C* c) { return g_bridge.deadline && c->master_clock >= g_bridge.deadline; }

// ---- entry, blocks, loops ------------------------------------------------------

// Name, deadline, watchdog, deadline again. Nonzero: the body returns that
// status at once (a yield that resumes the interpreter at the entry, with
// the caller's return address still on the stack).
inline int32_t enter(C* c, const char* name, uint32_t entry24) {
  recomp_stack_push(name);
  if (bridge_deadline_passed(c)) {
    recomp_stack_pop();
    return bridge_yield_to_interpreter(c, entry24);
  }
  WatchdogCheck();
  if (bridge_deadline_passed(c)) {
    recomp_stack_pop();
    return bridge_yield_to_interpreter(c, entry24);
  }
  return 0;
}

// A block's time, charged as the interpreter charges its instructions:
// the opcode and operand bytes at the speed of the code's region (FastROM
// banks only when `FastCode`), every other cycle at 6 master cycles. Data
// accesses add what their region costs beyond those 6 when they are made
// (rd/wr), so the sum is the interpreter's to the cycle.
template <bool FastCode>
inline void block(C* c, uint32_t fetch_bytes, uint32_t cycles, uint32_t instructions) {
  c->cpu_cycles += cycles;
  c->coproc_clock = c->master_clock;
  c->master_clock += uint64_t(fetch_bytes) * ((FastCode && fast_rom) ? 6 : 8) + uint64_t(cycles - fetch_bytes) * 6;
  // DRAM refresh as the interpreter charges it, a block at a time. The debt
  // can stand more than a line behind the clock (a DMA started inside the
  // previous block); saved states and rollbacks carry it as it is.
  refresh_account();
  g_aot_instructions += instructions;
}

// One internal cycle the block's static count cannot know: a taken branch,
// a direct page off a page boundary, an indexed read that carries into the
// next page.
inline void extra_cycle(C* c) {
  c->cpu_cycles += 1;
  c->master_clock += 6;
}

// A backward branch: past the frame's deadline the loop continues in the
// interpreter next time the main thread runs.
inline bool loop_must_yield(C* c) {
  return g_bridge.deadline && c->master_clock >= g_bridge.deadline && bridge_deadline_passed(c);
}
inline int32_t leave(int32_t status) {
  recomp_stack_pop();
  return status;
}

// ---- bus --------------------------------------------------------------------------

struct Ea {
  uint32_t lo, hi;
};
inline Ea lin(uint32_t a) {
  a &= 0xFFFFFF;
  return {a, (a + 1) & 0xFFFFFF};
}
inline Ea b0(uint32_t a) {
  a &= 0xFFFF;
  return {a, (a + 1) & 0xFFFF};
}
// Every access pays its region's time beyond the 6 master cycles the block
// charged for it. An I/O access first brings the scan position, timers and
// interrupt flags up to the clock, as the interpreter's bus does.
inline bool io_address(uint32_t a) { return !(a & 0x400000) && uint16_t(uint16_t(a) - 0x2000) < 0x4000; }
inline void access_time(C* c, uint32_t a) {
  c->master_clock += uint32_t(access_cycles(a) - 6);
  if (io_address(a)) aot_io_catch_up(c);
}
inline uint8_t rd(C* c, uint32_t a) {
  access_time(c, a);
  return cpu_read8(c, uint8_t(a >> 16), uint16_t(a));
}
inline void wr(C* c, uint32_t a, uint8_t v) {
  access_time(c, a);
  cpu_write8(c, uint8_t(a >> 16), uint16_t(a), v);
}
template <int W>
inline uint16_t rdv(C* c, Ea ea) {
  if constexpr (W == 8) return rd(c, ea.lo);
  uint16_t lo = rd(c, ea.lo);
  return uint16_t(lo | rd(c, ea.hi) << 8);
}
template <int W>
inline void wrv(C* c, Ea ea, uint16_t v) {
  wr(c, ea.lo, uint8_t(v));
  if constexpr (W == 16) wr(c, ea.hi, uint8_t(v >> 8));
}

// ---- addressing (native mode) --------------------------------------------------------

inline uint32_t dbank(const C* c) { return uint32_t(c->DB) << 16; }
// A direct page off a page boundary costs a cycle on every direct-page form.
inline uint16_t dpa(C* c, uint32_t a) {
  if (c->D & 0xFF) extra_cycle(c);
  return uint16_t(a);
}
inline Ea dp(C* c, uint8_t o) { return b0(dpa(c, c->D + o)); }
inline Ea dpx(C* c, uint8_t o) { return b0(dpa(c, c->D + o + c->X)); }
inline Ea dpy(C* c, uint8_t o) { return b0(dpa(c, c->D + o + c->Y)); }
inline uint16_t ptr16(C* c, uint16_t a) {
  uint16_t lo = rd(c, a);
  return uint16_t(lo | rd(c, uint16_t(a + 1)) << 8);
}
inline uint32_t ptr24(C* c, uint16_t a) {
  uint32_t lo = ptr16(c, a);
  return lo | uint32_t(rd(c, uint16_t(a + 2))) << 16;
}
// An indexed read with 8-bit index registers pays a cycle when the index
// carries into the next page (with 16-bit ones the block has the cycle).
inline uint32_t carry_cycle(C* c, uint32_t base, uint16_t index) {
  if ((base & 0xFF) + index > 0xFF) extra_cycle(c);
  return base + index;
}
inline Ea dpi(C* c, uint8_t o) { return lin(dbank(c) | ptr16(c, dpa(c, c->D + o))); }
inline Ea dpix(C* c, uint8_t o) { return lin(dbank(c) | ptr16(c, dpa(c, c->D + o + c->X))); }
inline Ea dpiy(C* c, uint8_t o) { return lin((dbank(c) | ptr16(c, dpa(c, c->D + o))) + c->Y); }
inline Ea dpiy_rd(C* c, uint8_t o) { return lin(carry_cycle(c, dbank(c) | ptr16(c, dpa(c, c->D + o)), c->Y)); }
inline Ea dpil(C* c, uint8_t o) { return lin(ptr24(c, dpa(c, c->D + o))); }
inline Ea dpily(C* c, uint8_t o) { return lin(ptr24(c, dpa(c, c->D + o)) + c->Y); }
inline Ea abs(C* c, uint16_t a) { return lin(dbank(c) | a); }
inline Ea absx(C* c, uint16_t a) { return lin((dbank(c) | a) + c->X); }
inline Ea absy(C* c, uint16_t a) { return lin((dbank(c) | a) + c->Y); }
inline Ea absx_rd(C* c, uint16_t a) { return lin(carry_cycle(c, dbank(c) | a, c->X)); }
inline Ea absy_rd(C* c, uint16_t a) { return lin(carry_cycle(c, dbank(c) | a, c->Y)); }
inline Ea lng(C*, uint32_t a) { return lin(a); }
inline Ea lngx(C* c, uint32_t a) { return lin(a + c->X); }
inline Ea sr(C* c, uint8_t o) { return b0(c->S + o); }
inline Ea sriy(C* c, uint8_t o) { return lin((dbank(c) | ptr16(c, uint16_t(c->S + o))) + c->Y); }

// ---- flags and arithmetic -------------------------------------------------------------

template <int W>
inline void nz(C* c, uint32_t v) {
  if constexpr (W == 8) {
    c->N = (v >> 7) & 1;
    c->Z = (v & 0xFF) == 0;
  } else {
    c->N = (v >> 15) & 1;
    c->Z = (v & 0xFFFF) == 0;
  }
}
template <int W>
constexpr uint32_t mask() {
  return W == 8 ? 0xFFu : 0xFFFFu;
}
template <int W, bool Sub>
inline void add(C* c, uint16_t operand) {
  uint32_t a = c->A & mask<W>();
  uint32_t v = Sub ? (~uint32_t(operand) & mask<W>()) : (operand & mask<W>());
  uint32_t r;
  if (c->Dflag) {
    r = cpu_decimal_sum<W, Sub>(c, a, v) & mask<W>();
  } else {
    r = a + v + c->C;
    c->V = ((~(a ^ v) & (a ^ r)) >> (W - 1)) & 1;
    c->C = r > mask<W>();
    r &= mask<W>();
  }
  c->A = W == 8 ? uint16_t((c->A & 0xFF00) | r) : uint16_t(r);
  nz<W>(c, r);
}
template <int W>
inline void adc(C* c, uint16_t v) { add<W, false>(c, v); }
template <int W>
inline void sbc(C* c, uint16_t v) { add<W, true>(c, v); }

template <int W>
inline void lda(C* c, uint16_t v) {
  c->A = W == 8 ? uint16_t((c->A & 0xFF00) | (v & 0xFF)) : v;
  nz<W>(c, v);
}
template <int W>
inline void ldx(C* c, uint16_t v) {
  c->X = uint16_t(v & mask<W>());
  nz<W>(c, v);
}
template <int W>
inline void ldy(C* c, uint16_t v) {
  c->Y = uint16_t(v & mask<W>());
  nz<W>(c, v);
}
template <int W>
inline void ora(C* c, uint16_t v) {
  c->A = uint16_t(c->A | (v & mask<W>()));
  nz<W>(c, c->A);
}
template <int W>
inline void and_(C* c, uint16_t v) {
  c->A = uint16_t(c->A & (W == 8 ? (0xFF00 | (v & 0xFF)) : v));
  nz<W>(c, c->A);
}
template <int W>
inline void eor(C* c, uint16_t v) {
  c->A = uint16_t(c->A ^ (v & mask<W>()));
  nz<W>(c, c->A);
}
template <int W>
inline void cmp_reg(C* c, uint16_t reg, uint16_t v) {
  uint32_t r = reg & mask<W>(), o = v & mask<W>();
  c->C = r >= o;
  nz<W>(c, r - o);
}
template <int W>
inline void cmp(C* c, uint16_t v) { cmp_reg<W>(c, c->A, v); }
template <int W>
inline void cpx(C* c, uint16_t v) { cmp_reg<W>(c, c->X, v); }
template <int W>
inline void cpy(C* c, uint16_t v) { cmp_reg<W>(c, c->Y, v); }
template <int W>
inline void bit(C* c, uint16_t v) {
  c->N = (v >> (W - 1)) & 1;
  c->V = (v >> (W - 2)) & 1;
  c->Z = (c->A & v & mask<W>()) == 0;
}
template <int W>
inline void bit_imm(C* c, uint16_t v) { c->Z = (c->A & v & mask<W>()) == 0; }

// Read-modify-write operations: value in, value out, flags set.
struct Asl {
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    c->C = (v >> (W - 1)) & 1;
    return (v << 1) & mask<W>();
  }
};
struct Lsr {
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    c->C = v & 1;
    return v >> 1;
  }
};
struct Rol {
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    uint32_t r = ((v << 1) | c->C) & mask<W>();
    c->C = (v >> (W - 1)) & 1;
    return r;
  }
};
struct Ror {
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    uint32_t r = (v >> 1) | (uint32_t(c->C) << (W - 1));
    c->C = v & 1;
    return r;
  }
};
struct Inc {
  template <int W>
  static uint32_t op(C*, uint32_t v) {
    return (v + 1) & mask<W>();
  }
};
struct Dec {
  template <int W>
  static uint32_t op(C*, uint32_t v) {
    return (v - 1) & mask<W>();
  }
};
// TSB/TRB set Z from A AND memory and leave N alone.
struct Tsb {
  static constexpr bool kTestOnly = true;
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    c->Z = (c->A & v & mask<W>()) == 0;
    return v | (c->A & mask<W>());
  }
};
struct Trb {
  static constexpr bool kTestOnly = true;
  template <int W>
  static uint32_t op(C* c, uint32_t v) {
    c->Z = (c->A & v & mask<W>()) == 0;
    return v & ~uint32_t(c->A) & mask<W>();
  }
};
template <class Op, int W>
inline uint32_t modify(C* c, uint32_t v) {
  uint32_t r = Op::template op<W>(c, v);
  if constexpr (!requires { Op::kTestOnly; }) nz<W>(c, r);
  return r;
}
// Memory RMW: a 16-bit result stores its high byte first, as the chip does.
template <class Op, int W>
inline void rmw(C* c, Ea ea) {
  uint32_t r = modify<Op, W>(c, rdv<W>(c, ea));
  if constexpr (W == 16) wr(c, ea.hi, uint8_t(r >> 8));
  wr(c, ea.lo, uint8_t(r));
}
template <class Op, int W>
inline void rmw_acc(C* c) {
  if constexpr (W == 8) c->A = uint16_t((c->A & 0xFF00) | modify<Op, 8>(c, c->A & 0xFF));
  else c->A = uint16_t(modify<Op, 16>(c, c->A));
}
template <class Op, int W>
inline uint16_t step(C* c, uint16_t v) {
  return uint16_t(modify<Op, W>(c, v & mask<W>()));
}

// Transfers: the destination's width decides.
template <int W>
inline uint16_t to_index(C* c, uint16_t v) {
  nz<W>(c, v);
  return uint16_t(v & mask<W>());
}
template <int W>
inline void to_a(C* c, uint16_t v) { lda<W>(c, v); }

// ---- stack (native mode: bank 0, sixteen-bit S) ------------------------------------------

inline void push8(C* c, uint8_t v) {
  wr(c, c->S, v);
  c->S = uint16_t(c->S - 1);
}
inline void push16(C* c, uint16_t v) {
  push8(c, uint8_t(v >> 8));
  push8(c, uint8_t(v));
}
inline uint8_t pull8(C* c) {
  c->S = uint16_t(c->S + 1);
  return rd(c, c->S);
}
inline uint16_t pull16(C* c) {
  uint16_t lo = pull8(c);
  return uint16_t(lo | pull8(c) << 8);
}
template <int W>
inline void push(C* c, uint16_t v) {
  if constexpr (W == 16) push8(c, uint8_t(v >> 8));
  push8(c, uint8_t(v));
}
template <int W>
inline uint16_t pull(C* c) {
  if constexpr (W == 8) return pull8(c);
  return pull16(c);
}
inline void set_p(C* c, uint8_t p) { cpu_unpack_p(c, p); }
inline void php(C* c) {
  c->P = cpu_pack_p(c);
  push8(c, c->P);
}

// ---- block moves ---------------------------------------------------------------------------

// MVN (Step = +1) and MVP (-1): the whole move at once, 7 cycles a byte,
// each byte charged as the interpreter's re-executed instruction is.
template <int Step, int XW, bool FastCode>
inline void block_move(C* c, uint8_t dst, uint8_t src) {
  c->DB = dst;
  do {
    uint8_t v = rd(c, uint32_t(src) << 16 | c->X);
    wr(c, uint32_t(dst) << 16 | c->Y, v);
    c->X = uint16_t((c->X + Step) & mask<XW>());
    c->Y = uint16_t((c->Y + Step) & mask<XW>());
    c->A = uint16_t(c->A - 1);
    block<FastCode>(c, 3, 7, 0);
  } while (c->A != 0xFFFF);
}

// ---- work-RAM bodies that may rewrite themselves ------------------------------------
//
// The guard is checked when a work-RAM body is entered; a body that then
// writes into its own bytes (or calls something that does) must not go on
// with the translation of the old ones. After every store that may reach
// them, and after every call, such a body compares its bytes with the
// digest it was made from and hands the rest to the interpreter when they
// differ. `at` is the g_ram index of the body's entry; ROM bodies carry
// none of these checks.

// Can a write at `a` change g_ram[at, at + len)? Also true for the
// registers through which a write reaches work RAM: the WRAM port and the
// DMA and HDMA starts.
inline bool may_reach(uint32_t a, uint32_t at, uint32_t len) {
  int32_t i = wram_index(a);
  if (i >= 0) return uint32_t(i) - at < len;
  if (a & 0x400000) return false;
  uint32_t reg = a & 0xFFFF;
  return reg == 0x2180 || reg == 0x420B || reg == 0x420C;
}
// The translator keeps a guard row inside its bank (or the low-RAM
// mirror), so the bytes never run past the end of work RAM.
inline bool bytes_differ(uint32_t at, uint32_t len, uint32_t fnv) { return fnv1a(g_ram + at, len) != fnv; }
// After a store through `ea` (an 8-bit store leaves ea.hi alone; testing it
// costs at most a needless comparison).
inline bool rewrote(Ea ea, uint32_t at, uint32_t len, uint32_t fnv) {
  return (may_reach(ea.lo, at, len) || may_reach(ea.hi, at, len)) && bytes_differ(at, len, fnv);
}
// After a push of `n` bytes: the stack is in bank 0, whose first $2000
// bytes are work RAM.
inline bool pushed_into(const C* c, int n, uint32_t at, uint32_t len, uint32_t fnv) {
  for (int k = 1; k <= n; k++)
    if (may_reach(uint16_t(c->S + k), at, len)) return bytes_differ(at, len, fnv);
  return false;
}

}  // namespace aot
