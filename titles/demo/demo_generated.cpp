// The demo's generated tree "main", written the way the code generator emits
// it: one function per entry and M/X form, each translated instruction
// charging its cycles and reaching the console through the bus, a sorted
// entry table, an empty RAM-guard table, and a module record registered from
// static initialisation. Its single entry is the interrupt handler at
// $00:8000 (rom/main.s, nmi_handler); everything else runs on the
// interpreter floor.
#include "demo_rom_digest.h"
#include "runtime/aot_contract.h"
#include "runtime/program_module.h"
#include "titles/demo/demo_title.h"

namespace demo_generated {

uint64_t g_nmi_runs[4];

uint64_t nmi_runs_total() { return g_nmi_runs[0] + g_nmi_runs[1] + g_nmi_runs[2] + g_nmi_runs[3]; }

namespace {

// ---- what the generator's instruction templates expand to --------------------

inline void nz8(CpuState* c, uint8_t v) {
  c->N = v >> 7;
  c->Z = v == 0;
}
inline void nz16(CpuState* c, uint16_t v) {
  c->N = v >> 15;
  c->Z = v == 0;
}
inline void status_changed(CpuState* c) {
  if (c->e) c->m = c->x = 1;
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
  c->P = cpu_pack_p(c);
}
inline void op_rep(CpuState* c, uint8_t mask) {
  cpu_unpack_p(c, uint8_t(cpu_pack_p(c) & ~mask));
  status_changed(c);
}
inline void op_sep(CpuState* c, uint8_t mask) {
  cpu_unpack_p(c, uint8_t(cpu_pack_p(c) | mask));
  status_changed(c);
}
inline void push16(CpuState* c, uint16_t v) {
  aot_push8(c, uint8_t(v >> 8));
  aot_push8(c, uint8_t(v));
}
inline uint16_t pull16(CpuState* c) {
  uint8_t lo = aot_pull8(c);
  return uint16_t(lo | aot_pull8(c) << 8);
}
inline void lda8(CpuState* c, uint8_t v) {
  c->A = uint16_t((c->A & 0xFF00) | v);
  nz8(c, v);
}
inline uint16_t dp(const CpuState* c, uint8_t offset) { return uint16_t(c->D + offset); }
inline void sta8(CpuState* c, uint16_t addr) { cpu_write8(c, c->DB, addr, uint8_t(c->A)); }
inline void stz8(CpuState* c, uint16_t addr) { cpu_write8(c, c->DB, addr, 0); }
inline void stx16(CpuState* c, uint16_t addr) {
  cpu_write8(c, c->DB, addr, uint8_t(c->X));
  cpu_write8(c, c->DB, uint16_t(addr + 1), uint8_t(c->X >> 8));
}
inline void ldx16(CpuState* c, uint16_t v) {
  c->X = v;
  nz16(c, v);
}

// ---- I_NMI: rom/main.s nmi_handler ----------------------------------------------

template <int Slot>
int32_t nmi_body(CpuState* cpu, const char* name) {
  if (int32_t st = aot_body_enter(cpu, name, uint16_t(kNmiEntry))) return st;
  g_nmi_runs[Slot]++;
  // $8000 rep #$30 / pha / phx / phy / phb / phd
  aot_charge(cpu, 3);
  op_rep(cpu, 0x30);
  aot_charge(cpu, 4);
  push16(cpu, cpu->A);
  aot_charge(cpu, 4);
  push16(cpu, cpu->X);
  aot_charge(cpu, 4);
  push16(cpu, cpu->Y);
  aot_charge(cpu, 3);
  aot_push8(cpu, cpu->DB);
  aot_charge(cpu, 4);
  push16(cpu, cpu->D);
  // $8008 lda #$0000 / tcd / sep #$20 / lda #$00 / pha / plb
  aot_charge(cpu, 3);
  cpu->A = 0;
  nz16(cpu, 0);
  aot_charge(cpu, 2);
  cpu->D = cpu->A;
  nz16(cpu, cpu->D);
  aot_charge(cpu, 3);
  op_sep(cpu, 0x20);
  aot_charge(cpu, 2);
  lda8(cpu, 0x00);
  aot_charge(cpu, 3);
  aot_push8(cpu, uint8_t(cpu->A));
  aot_charge(cpu, 4);
  cpu->DB = aot_pull8(cpu);
  nz8(cpu, cpu->DB);
  // $8013 lda $4210 / lda NMI_READY / beq skip
  aot_charge(cpu, 4);
  lda8(cpu, cpu_read8(cpu, cpu->DB, 0x4210));
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x00)));
  if (cpu->Z) {
    aot_charge(cpu, 3);
    goto skip;
  }
  aot_charge(cpu, 2);
  // $801A OAM: stz $2102 / stz $2103 / stz $4300 / lda #$04 / sta $4301
  aot_charge(cpu, 4);
  stz8(cpu, 0x2102);
  aot_charge(cpu, 4);
  stz8(cpu, 0x2103);
  aot_charge(cpu, 4);
  stz8(cpu, 0x4300);
  aot_charge(cpu, 2);
  lda8(cpu, 0x04);
  aot_charge(cpu, 4);
  sta8(cpu, 0x4301);
  // ldx #$0300 / stx $4302 / lda #$7E / sta $4304 / ldx #544 / stx $4305
  aot_charge(cpu, 3);
  ldx16(cpu, 0x0300);
  aot_charge(cpu, 5);
  stx16(cpu, 0x4302);
  aot_charge(cpu, 2);
  lda8(cpu, 0x7E);
  aot_charge(cpu, 4);
  sta8(cpu, 0x4304);
  aot_charge(cpu, 3);
  ldx16(cpu, 544);
  aot_charge(cpu, 5);
  stx16(cpu, 0x4305);
  // lda #$01 / sta $420B
  aot_charge(cpu, 2);
  lda8(cpu, 0x01);
  aot_charge(cpu, 4);
  sta8(cpu, 0x420B);
  // lda TEXT_DIRTY / beq no_text
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x01)));
  if (cpu->Z) {
    aot_charge(cpu, 3);
    goto no_text;
  }
  aot_charge(cpu, 2);
  // text layer: lda #$80 / sta $2115 / ldx #$6800 / stx $2116 / lda #$01 / sta $4300
  aot_charge(cpu, 2);
  lda8(cpu, 0x80);
  aot_charge(cpu, 4);
  sta8(cpu, 0x2115);
  aot_charge(cpu, 3);
  ldx16(cpu, 0x6800);
  aot_charge(cpu, 5);
  stx16(cpu, 0x2116);
  aot_charge(cpu, 2);
  lda8(cpu, 0x01);
  aot_charge(cpu, 4);
  sta8(cpu, 0x4300);
  // lda #$18 / sta $4301 / ldx #$0800 / stx $4302 / lda #$7E / sta $4304
  aot_charge(cpu, 2);
  lda8(cpu, 0x18);
  aot_charge(cpu, 4);
  sta8(cpu, 0x4301);
  aot_charge(cpu, 3);
  ldx16(cpu, 0x0800);
  aot_charge(cpu, 5);
  stx16(cpu, 0x4302);
  aot_charge(cpu, 2);
  lda8(cpu, 0x7E);
  aot_charge(cpu, 4);
  sta8(cpu, 0x4304);
  // ldx #2048 / stx $4305 / lda #$01 / sta $420B / stz TEXT_DIRTY
  aot_charge(cpu, 3);
  ldx16(cpu, 2048);
  aot_charge(cpu, 5);
  stx16(cpu, 0x4305);
  aot_charge(cpu, 2);
  lda8(cpu, 0x01);
  aot_charge(cpu, 4);
  sta8(cpu, 0x420B);
  aot_charge(cpu, 3);
  cpu_write8(cpu, 0, dp(cpu, 0x01), 0);
no_text:
  // scroll: BG2 horizontal from BG2_HOFS, both vertical from BG_VOFS
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x04)));
  aot_charge(cpu, 4);
  sta8(cpu, 0x210F);
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x05)));
  aot_charge(cpu, 4);
  sta8(cpu, 0x210F);
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x06)));
  aot_charge(cpu, 4);
  sta8(cpu, 0x210E);
  aot_charge(cpu, 4);
  stz8(cpu, 0x210E);
  aot_charge(cpu, 4);
  sta8(cpu, 0x2110);
  aot_charge(cpu, 4);
  stz8(cpu, 0x2110);
  // lda INIDISP_SH / sta $2100 / stz NMI_READY
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x07)));
  aot_charge(cpu, 4);
  sta8(cpu, 0x2100);
  aot_charge(cpu, 3);
  cpu_write8(cpu, 0, dp(cpu, 0x00), 0);
skip:
  // lda HDMAEN_SH / sta $420C
  aot_charge(cpu, 3);
  lda8(cpu, cpu_read8(cpu, 0, dp(cpu, 0x08)));
  aot_charge(cpu, 4);
  sta8(cpu, 0x420C);
  // rep #$20 / inc FRAME_COUNT
  aot_charge(cpu, 3);
  op_rep(cpu, 0x20);
  aot_charge(cpu, 7);
  {
    uint16_t at = dp(cpu, 0x02);
    uint16_t v = uint16_t(cpu_read8(cpu, 0, at) | cpu_read8(cpu, 0, uint16_t(at + 1)) << 8);
    v = uint16_t(v + 1);
    cpu_write8(cpu, 0, uint16_t(at + 1), uint8_t(v >> 8));
    cpu_write8(cpu, 0, at, uint8_t(v));
    nz16(cpu, v);
  }
  // pld / plb / ply / plx / pla
  aot_charge(cpu, 5);
  cpu->D = pull16(cpu);
  nz16(cpu, cpu->D);
  aot_charge(cpu, 4);
  cpu->DB = aot_pull8(cpu);
  nz8(cpu, cpu->DB);
  aot_charge(cpu, 5);
  cpu->Y = pull16(cpu);
  nz16(cpu, cpu->Y);
  aot_charge(cpu, 5);
  cpu->X = pull16(cpu);
  nz16(cpu, cpu->X);
  aot_charge(cpu, 5);
  cpu->A = pull16(cpu);
  nz16(cpu, cpu->A);
  // rti: the status, then the return address the interrupt pushed
  aot_charge(cpu, 7);
  cpu_unpack_p(cpu, aot_pull8(cpu));
  status_changed(cpu);
  cpu->S = uint16_t(cpu->S + (cpu->e ? 2 : 3));
  return aot_body_return();
}

int32_t I_NMI_M0X0(CpuState* cpu) { return nmi_body<0>(cpu, "I_NMI_M0X0"); }
int32_t I_NMI_M0X1(CpuState* cpu) { return nmi_body<1>(cpu, "I_NMI_M0X1"); }
int32_t I_NMI_M1X0(CpuState* cpu) { return nmi_body<2>(cpu, "I_NMI_M1X0"); }
int32_t I_NMI_M1X1(CpuState* cpu) { return nmi_body<3>(cpu, "I_NMI_M1X1"); }

// ---- tables ------------------------------------------------------------------------

const AotEntry kEntries[] = {
    {kNmiEntry, {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1}, 0},
};

// No routine of this program runs from work RAM: the sentinel row only.
const RamGuard kRamGuards[] = {
    {0xFFFFFFFFu, 0, 0},
};

const ProgramModule kModule = {
    "main",
    "",
    kEntries,
    sizeof kEntries / sizeof kEntries[0],
    kRamGuards,
    1,
    0x400000,
    {0, 0, 0, 0},
    kDemoRomSha256,
    "0000000000000000000000000000000000000000000000000000000000000000",
};

const bool kRegistered = recomp_module_register(&kModule);

}  // namespace
}  // namespace demo_generated
