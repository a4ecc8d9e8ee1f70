// The runtime test title's generated tree, written the way the code
// generator emits it (one function per entry and M/X form, a sorted entry
// table, a RAM-guard table, a module record registered from static
// initialisation), and the checks of its interrupt entry.
#include <gtest/gtest.h>

#include "runtime/aot_contract.h"
#include "runtime/aot_ops.h"
#include "runtime/program_module.h"
#include "snes/snes.h"
#include "tests/runtime/generated_title.h"
#include "tests/runtime/runtime_test_util.h"

namespace test_title {

Counters g_counters;

namespace {

// ---- I_IRQ: RTI ---------------------------------------------------------------

template <int Slot>
int32_t rti_body(CpuState* cpu, const char* name) {
  if (int32_t st = aot_body_enter(cpu, name, uint16_t(kIrqEntry))) return st;
  g_counters.irq[Slot]++;
  aot_charge(cpu, 9);
  cpu_unpack_p(cpu, aot_pull8(cpu));
  if (cpu->e) cpu->m = cpu->x = 1;
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
  cpu->P = cpu_pack_p(cpu);
  cpu->S = uint16_t(cpu->S + (cpu->e ? 2 : 3));
  return aot_body_return();
}
int32_t I_IRQ_M0X0(CpuState* cpu) { return rti_body<0>(cpu, "I_IRQ_M0X0"); }
int32_t I_IRQ_M0X1(CpuState* cpu) { return rti_body<1>(cpu, "I_IRQ_M0X1"); }
int32_t I_IRQ_M1X0(CpuState* cpu) { return rti_body<2>(cpu, "I_IRQ_M1X0"); }
int32_t I_IRQ_M1X1(CpuState* cpu) { return rti_body<3>(cpu, "I_IRQ_M1X1"); }

// ---- yield_target: php / sep #$20 / lda #$11 / sta $0100, then the
// interpreter takes over at $E018 --------------------------------------------

template <int Slot>
int32_t yield_body(CpuState* cpu, const char* name) {
  if (int32_t st = aot_body_enter(cpu, name, uint16_t(kYieldTarget))) return st;
  g_counters.yield_target[Slot]++;
  uint8_t ret_lo = cpu_read8(cpu, 0, uint16_t(cpu->S - 1));
  uint8_t ret_hi = cpu_read8(cpu, 0, cpu->S);
  aot_charge(cpu, 3 + 3 + 2 + 4);
  // The routine is unfinished, so the interpreter needs the caller's return
  // address back, and the status byte the routine pushed.
  aot_push8(cpu, ret_hi);
  aot_push8(cpu, ret_lo);
  aot_push8(cpu, cpu_pack_p(cpu));
  cpu->m = 1;
  cpu->A = uint16_t((cpu->A & 0xFF00) | 0x11);
  cpu->N = 0;
  cpu->Z = 0;
  cpu->P = cpu_pack_p(cpu);
  cpu_write8(cpu, 0, 0x0100, 0x11);
  recomp_stack_pop();
  return bridge_yield_to_interpreter(cpu, uint32_t(cpu->PB) << 16 | uint16_t(kYieldResume));
}
int32_t yield_target_M0X0(CpuState* cpu) { return yield_body<0>(cpu, "yield_target_M0X0"); }
int32_t yield_target_M0X1(CpuState* cpu) { return yield_body<1>(cpu, "yield_target_M0X1"); }
int32_t yield_target_M1X0(CpuState* cpu) { return yield_body<2>(cpu, "yield_target_M1X0"); }
int32_t yield_target_M1X1(CpuState* cpu) { return yield_body<3>(cpu, "yield_target_M1X1"); }

// ---- m1x1_only: lda #$33 / sta $0103 ------------------------------------------

int32_t m1x1_only_M1X1(CpuState* cpu) {
  if (int32_t st = aot_body_enter(cpu, "m1x1_only_M1X1", uint16_t(kM1X1Only))) return st;
  g_counters.m1x1_only++;
  aot_charge(cpu, 3 + 3 + 2 + 4 + 4 + 6);
  cpu->A = uint16_t((cpu->A & 0xFF00) | 0x33);
  cpu_write8(cpu, 0, 0x0103, 0x33);
  return aot_body_return();
}

// ---- inline_args: copies the two bytes after the JSL -----------------------------

int32_t inline_args_body(CpuState* cpu, const char* name) {
  if (int32_t st = aot_body_enter(cpu, name, uint16_t(kInlineArgs))) return st;
  g_counters.inline_args++;
  uint16_t ret = uint16_t(cpu_read8(cpu, 0, uint16_t(cpu->S - 2)) | cpu_read8(cpu, 0, uint16_t(cpu->S - 1)) << 8);
  uint8_t bank = cpu_read8(cpu, 0, cpu->S);
  aot_charge(cpu, 12);
  cpu_write8(cpu, 0, 0x0106, cpu_read8(cpu, bank, uint16_t(ret + 1)));
  cpu_write8(cpu, 0, 0x0107, cpu_read8(cpu, bank, uint16_t(ret + 2)));
  return aot_body_return();
}
int32_t inline_args_M0X0(CpuState* cpu) { return inline_args_body(cpu, "inline_args_M0X0"); }
int32_t inline_args_M0X1(CpuState* cpu) { return inline_args_body(cpu, "inline_args_M0X1"); }
int32_t inline_args_M1X0(CpuState* cpu) { return inline_args_body(cpu, "inline_args_M1X0"); }
int32_t inline_args_M1X1(CpuState* cpu) { return inline_args_body(cpu, "inline_args_M1X1"); }

// ---- wram_routine at $7E:2000: lda #$44 / sta $0104 / rtl ---------------------------

int32_t wram_routine_body(CpuState* cpu, const char* name) {
  if (int32_t st = aot_body_enter(cpu, name, uint16_t(kWramRoutine))) return st;
  g_counters.wram_routine++;
  aot_charge(cpu, 2 + 4 + 6);
  cpu->A = uint16_t((cpu->A & 0xFF00) | 0x44);
  cpu_write8(cpu, 0, 0x0104, 0x44);
  return aot_body_return();
}
int32_t wram_routine_M0X0(CpuState* cpu) { return wram_routine_body(cpu, "wram_routine_M0X0"); }
int32_t wram_routine_M0X1(CpuState* cpu) { return wram_routine_body(cpu, "wram_routine_M0X1"); }
int32_t wram_routine_M1X0(CpuState* cpu) { return wram_routine_body(cpu, "wram_routine_M1X0"); }
int32_t wram_routine_M1X1(CpuState* cpu) { return wram_routine_body(cpu, "wram_routine_M1X1"); }

// ---- unguarded: a work-RAM entry the generator left without a guard row -----

int32_t unguarded_M1X1(CpuState* cpu) {
  if (int32_t st = aot_body_enter(cpu, "unguarded_M1X1", uint16_t(kUnguarded))) return st;
  return aot_body_return();
}

// ---- calls_interpreted: jsr $E190 / lda #$55 / sta $0122 / rts, with no body
// for $E190: the call goes through the dispatcher to the interpreter. Written
// as the translator writes bodies: the caller's return address stays on the
// stack until the translated RTS pulls it. --------------------------------------

int32_t calls_interpreted_M1X1(CpuState* cpu) {
  if (int32_t st = aot::enter(cpu, "calls_interpreted_M1X1", kCallsInterpreted)) return st;
  g_counters.calls_interpreted++;
  aot::block<false>(cpu, 3, 6, 1);
  aot::push16(cpu, 0xE182);
  if (int32_t st = aot_call_dynamic(cpu, kCountdown, AOT_ENTRY_JSR)) return aot::leave(st);
  aot::block<false>(cpu, 2 + 3 + 1, 2 + 4 + 6, 3);
  aot::lda<8>(cpu, 0x55);
  aot::wrv<8>(cpu, aot::abs(cpu, 0x0122), cpu->A);
  aot::pull16(cpu);
  return aot::leave(0);
}

// ---- tables -------------------------------------------------------------------

const AotEntry kEntries[] = {
    {0x000300, {wram_routine_M0X0, wram_routine_M0X1, wram_routine_M1X0, wram_routine_M1X1}, 0},
    {0x00E000, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0},
    {0x00E010, {yield_target_M0X0, yield_target_M0X1, yield_target_M1X0, yield_target_M1X1}, 0},
    {0x00E040, {nullptr, nullptr, nullptr, m1x1_only_M1X1}, 0},
    {0x00E060, {inline_args_M0X0, inline_args_M0X1, inline_args_M1X0, inline_args_M1X1}, 2},
    {0x00E180, {nullptr, nullptr, nullptr, calls_interpreted_M1X1}, 0},
    {0x7E2000, {wram_routine_M0X0, wram_routine_M0X1, wram_routine_M1X0, wram_routine_M1X1}, 0},
    {0x7F0000, {nullptr, nullptr, nullptr, unguarded_M1X1}, 0},
};

constexpr RamGuard kRamGuards[] = {
    {0x000300, 6, 0x0A4B4D49u},
    {0x7E2000, 6, 0x0A4B4D49u},
};
static_assert(kRamGuards[1].fnv1a == fnv1a(kWramRoutineBytes, sizeof kWramRoutineBytes),
              "guard digest of the work-RAM routine");

const ProgramModule kModule = {
    "main",
    "",
    kEntries,
    sizeof kEntries / sizeof kEntries[0],
    kRamGuards,
    sizeof kRamGuards / sizeof kRamGuards[0],
    0x400000,
    {0, 0, 0, 0},
    "0000000000000000000000000000000000000000000000000000000000000001",
    "0000000000000000000000000000000000000000000000000000000000000002",
};

const bool kRegistered = recomp_module_register(&kModule);

}  // namespace
}  // namespace test_title

namespace {

using namespace test_title;

TEST(GeneratedTitle, RegistersAsTheMainModule) {
  ASSERT_TRUE(kRegistered);
  const ProgramModule* m = recomp_module_primary();
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->id, "main");
  EXPECT_EQ(aot_bound_module(), m);
}

// The interrupt entry in each M/X form: the frame the frame driver builds,
// then the dispatcher picks the exact form and the body unwinds it.
TEST(GeneratedTitle, InterruptEntryPicksTheExactFormAndReturns) {
  struct Case {
    uint8_t m, x, e;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, 0, "M0X0"}, {0, 1, 0, "M0X1"}, {1, 0, 0, "M1X0"}, {1, 1, 0, "M1X1"}, {1, 1, 1, "emulation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(runtime_test::load_rom("frame_bridge.sfc"));
    CpuState* cpu = &g_cpu;
    cpu->e = c.e;
    cpu_unpack_p(cpu, uint8_t(0x80 | (c.m ? P_M : 0) | (c.x ? P_X : 0) | P_C));
    cpu->X = 0x1234;
    cpu->Y = 0xABCD;
    const uint16_t s_before = c.e ? 0x01F0 : 0x1FF0;  // emulation mode keeps S in page 1
    cpu->S = s_before;
    uint8_t pushed_p = cpu_pack_p(cpu);
    // Frame as the hardware pushes it: PB (native only), PC, P.
    if (!c.e) aot_push8(cpu, 0x00);
    aot_push8(cpu, 0x81);
    aot_push8(cpu, 0x23);
    aot_push8(cpu, pushed_p);
    // The handler runs with the interrupt's own status.
    cpu->I = 1;
    cpu->N = 0;
    cpu->C = 0;
    Counters before = g_counters;
    bridge_dispatch_vector(cpu, kIrqEntry);
    int slot = c.m * 2 + c.x;
    EXPECT_EQ(g_counters.irq[slot], before.irq[slot] + 1);
    EXPECT_EQ(cpu->S, s_before);
    EXPECT_EQ(cpu->N, 1);
    EXPECT_EQ(cpu->C, 1);
    EXPECT_EQ(cpu->I, 0);
    EXPECT_EQ(cpu->X, c.x ? 0x34 : 0x1234);
    EXPECT_EQ(cpu->Y, c.x ? 0xCD : 0xABCD);
    EXPECT_EQ(recomp_stack_depth(), 0);
    EXPECT_EQ(cpu->entry_kind, AOT_ENTRY_VECTOR);
  }
}

}  // namespace
