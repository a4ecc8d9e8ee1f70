// The DSP-1's instruction set: the four 24-bit formats (OP, RT, JP, LD), the
// ALU with its two flag sets, the moves and the pointer updates.
#include "snes/coproc/dsp1.h"

namespace {

// Executes one 24-bit firmware instruction per dsp1_step call. The top two bits pick the format:
// OP runs an optional ALU operation plus a bus move, RT does the same and then pops a return
// address, JP branches, calls or jumps to so, and LD stores a 16-bit immediate into a destination.
// source and destination model the internal bus; their RQM side effects are later cleared by the
// port handlers in dsp1.cpp. alu updates the chosen accumulator's flags using the other
// accumulator's carry, and after every instruction the k x l product is refreshed into m and n.
uint16_t& acc(Dsp1* d, int which) { return which ? d->b : d->a; }
Dsp1Flags& flags(Dsp1* d, int which) { return which ? d->flags_b : d->flags_a; }

// Source 7 yields 0x8000 when accumulator A's S1 flag is clear and 0x7FFF when it is set; codes 11
// and 12 both read si, and 15 reads data RAM at dp.
uint16_t source(Dsp1* d, int src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    case 7: return uint16_t(0x8000 - d->flags_a.s1);
    case 8: d->st.rqm = 1; return d->dr;  // the firmware takes the word: ask for the next
    case 9: return d->dr;
    case 10: return dsp1_sr(d);
    case 11:
    case 12: return d->si;
    case 13: return uint16_t(d->k);
    case 14: return uint16_t(d->l);
    default: return d->data_ram[d->dp & 0xFF];
  }
}

void set_sr(Dsp1* d, uint16_t v) {
  // RQM and DRS belong to the port handshake; the firmware cannot set them.
  d->st.usf1 = (v >> 14) & 1;
  d->st.usf0 = (v >> 13) & 1;
  d->st.dma = (v >> 11) & 1;
  d->st.drc = (v >> 10) & 1;
  d->st.soc = (v >> 9) & 1;
  d->st.sic = (v >> 8) & 1;
  d->st.ei = (v >> 7) & 1;
  d->st.p1 = (v >> 1) & 1;
  d->st.p0 = v & 1;
}

// Destination 11 also loads l from data ROM at rp, and 12 also loads k from data RAM at dp with
// bit 6 forced on, e.g. dp 0x05 reads word 0x45. Writing dr (6) raises RQM.
void destination(Dsp1* d, int dst, uint16_t v) {
  switch (dst) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6: d->dr = v, d->st.rqm = 1; break;
    case 7: set_sr(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = int16_t(v); break;
    case 11: d->k = int16_t(v), d->l = int16_t(d->data_rom[d->rp & 0x3FF]); break;
    case 12: d->l = int16_t(v), d->k = int16_t(d->data_ram[(d->dp | 0x40) & 0xFF]); break;
    case 13: d->l = int16_t(v); break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp & 0xFF] = v; break;
  }
}

// psel picks the P operand (0 data RAM at dp, 1 the bus value, 2 m, 3 n); carry-in for the carry
// ops comes from the other accumulator's C flag.
void alu(Dsp1* d, int op, int psel, int which, uint16_t idb) {
  uint16_t p;
  switch (psel) {
    case 0: p = d->data_ram[d->dp & 0xFF]; break;
    case 1: p = idb; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
  }
  uint16_t& q_ref = acc(d, which);
  Dsp1Flags& f = flags(d, which);
  const uint16_t q = q_ref;
  const uint16_t cin = flags(d, which ^ 1).c;
  uint16_t r;
  switch (op) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = uint16_t(q - p); break;
    case 5: r = uint16_t(q + p); break;
    case 6: r = uint16_t(q - p - cin); break;
    case 7: r = uint16_t(q + p + cin); break;
    // Decrement and increment zero P, so the overflow and carry formulas below see only Q and the
    // result.
    case 8: r = uint16_t(q - 1), p = 0; break;
    case 9: r = uint16_t(q + 1), p = 0; break;
    case 10: r = uint16_t(~q); break;
    case 11: r = uint16_t((q >> 1) | (q & 0x8000)); break;
    case 12: r = uint16_t((q << 1) | cin); break;
    case 13: r = uint16_t((q << 2) | 3); break;
    case 14: r = uint16_t((q << 4) | 15); break;
    default: r = uint16_t((q >> 8) | (q << 8)); break;
  }
  // S1 follows S0 only while OV1 was clear, so it holds the sign of the result that first
  // overflowed.
  const uint8_t old_ov1 = f.ov1;
  f.s0 = (r >> 15) & 1;
  f.z = r == 0;
  if (!old_ov1) f.s1 = f.s0;
  if (op >= 4 && op <= 9) {
    const bool adding = op & 1;
    // Example: adding 0x0001 to 0x7FFF gives 0x8000; (q^r)&(p^r) = 0xFFFF & 0x8001 has bit 15 set,
    // so OV0 = 1, and C = bit 15 of q^r^p (1) xor OV0 = 0.
    const uint16_t ov = adding ? uint16_t((q ^ r) & (p ^ r)) : uint16_t((q ^ r) & (p ^ q));
    f.ov0 = (ov >> 15) & 1;
    f.c = (((q ^ r ^ p) >> 15) & 1) ^ f.ov0;
    // A further overflow while OV1 is set leaves OV1 set only if the new sign equals S1; otherwise
    // OV1 accumulates OV0.
    if (f.ov0 && old_ov1) f.ov1 = f.s0 == f.s1;
    else f.ov1 = old_ov1 | f.ov0;
  } else if (op == 11) {
    f.c = q & 1, f.ov0 = f.ov1 = 0;
  } else if (op == 12) {
    f.c = (q >> 15) & 1, f.ov0 = f.ov1 = 0;
  } else {
    f.c = f.ov0 = f.ov1 = 0;
  }
  q_ref = r;
}

void exec_op(Dsp1* d, uint32_t w) {
  // Field layout: psel bits 20-21, ALU op 16-19 (0 means none), accumulator 15, dp low-nibble mode
  // 13-14, dp high-nibble xor 9-12, rp decrement 8, source 4-7, destination 0-3. The bus value is
  // read before the ALU runs, so moving the accumulator being operated on transfers its old value.
  const int psel = (w >> 20) & 3, op = (w >> 16) & 15, which = (w >> 15) & 1;
  const int dp_low = (w >> 13) & 3, dp_high = (w >> 9) & 15, rp_dec = (w >> 8) & 1;
  const int src = (w >> 4) & 15, dst = w & 15;
  const uint16_t idb = source(d, src);
  if (op) alu(d, op, psel, which, idb);
  destination(d, dst, idb);
  // An instruction that writes dp (destination 4) or rp (5) keeps the written value and skips that
  // pointer's update. Example: dp 0x3F with low mode 1 becomes 0x30, since only the low nibble
  // counts and wraps; a high field of 1 then xors it to 0x20.
  if (dst != 4) {
    uint16_t dp = d->dp;
    switch (dp_low) {
      case 1: dp = uint16_t((dp & 0xF0) | ((dp + 1) & 0x0F)); break;
      case 2: dp = uint16_t((dp & 0xF0) | ((dp - 1) & 0x0F)); break;
      case 3: dp &= 0xF0; break;
      default: break;
    }
    d->dp = uint16_t((dp ^ (dp_high << 4)) & 0xFF);
  }
  if (dst != 5 && rp_dec) d->rp = (d->rp - 1) & 0x3FF;
}

bool condition(const Dsp1* d, int cond) {
  const Dsp1Flags& fa = d->flags_a;
  const Dsp1Flags& fb = d->flags_b;
  const int dpl = d->dp & 0x0F;
  switch (cond) {
    case 0x100: case 0x101: return true;
    case 0x080: return !fa.c;    case 0x082: return fa.c;
    case 0x084: return !fb.c;    case 0x086: return fb.c;
    case 0x088: return !fa.z;    case 0x08A: return fa.z;
    case 0x08C: return !fb.z;    case 0x08E: return fb.z;
    case 0x090: return !fa.ov0;  case 0x092: return fa.ov0;
    case 0x094: return !fb.ov0;  case 0x096: return fb.ov0;
    case 0x098: return !fa.ov1;  case 0x09A: return fa.ov1;
    case 0x09C: return !fb.ov1;  case 0x09E: return fb.ov1;
    case 0x0A0: return !fa.s0;   case 0x0A2: return fa.s0;
    case 0x0A4: return !fb.s0;   case 0x0A6: return fb.s0;
    case 0x0A8: return !fa.s1;   case 0x0AA: return fa.s1;
    case 0x0AC: return !fb.s1;   case 0x0AE: return fb.s1;
    case 0x0B0: return dpl == 0;
    case 0x0B1: return dpl != 0;
    case 0x0B2: return dpl == 0xF;
    case 0x0B3: return dpl != 0xF;
    case 0x0B4: return !d->siack; case 0x0B6: return d->siack;
    case 0x0B8: return !d->soack; case 0x0BA: return d->soack;
    case 0x0BC: return !d->st.rqm; case 0x0BE: return d->st.rqm;
    default: return false;
  }
}

void exec_jump(Dsp1* d, uint32_t w) {
  // The 9-bit condition sits at bits 13-21 and the 11-bit target at bits 2-12; condition 0 jumps
  // to so, 0x140/0x141 call, and any code condition() does not list falls through.
  const int cond = (w >> 13) & 0x1FF;
  const uint16_t target = (w >> 2) & 0x7FF;
  if (cond == 0x000) {
    d->pc = d->so & 0x7FF;
    return;
  }
  if (cond == 0x140 || cond == 0x141) {
    // pc was already advanced by dsp1_step, so the saved address is the instruction after the
    // call; the 16-entry stack wraps rather than stopping.
    d->stack[d->sp & 15] = d->pc;
    d->sp = (d->sp + 1) & 15;
    d->pc = target;
    return;
  }
  if (condition(d, cond)) d->pc = target;
}

}  // namespace

// DRS is reported only in 16-bit mode, where DRC is clear; in 8-bit mode it reads as 0.
uint16_t dsp1_sr(const Dsp1* d) {
  const Dsp1Status& s = d->st;
  uint16_t sr = 0;
  if (s.rqm) sr |= kDsp1SrRqm;
  if (s.usf1) sr |= kDsp1SrUsf1;
  if (s.usf0) sr |= kDsp1SrUsf0;
  if (s.drs && !s.drc) sr |= kDsp1SrDrs;
  if (s.dma) sr |= kDsp1SrDma;
  if (s.drc) sr |= kDsp1SrDrc;
  if (s.soc) sr |= kDsp1SrSoc;
  if (s.sic) sr |= kDsp1SrSic;
  if (s.ei) sr |= kDsp1SrEi;
  if (s.p1) sr |= kDsp1SrP1;
  if (s.p0) sr |= kDsp1SrP0;
  return sr;
}

// pc is advanced before execution, so jumps and returns overwrite it, and an RT pops only after
// its own operation has run.
void dsp1_step(Dsp1* d) {
  const uint32_t w = d->program[d->pc & 0x7FF];
  d->pc = (d->pc + 1) & 0x7FF;
  switch (w >> 22) {
    case 0: exec_op(d, w); break;
    case 1:
      exec_op(d, w);
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2: exec_jump(d, w); break;
    default: destination(d, w & 15, uint16_t((w >> 6) & 0xFFFF)); break;
  }
  // m receives product bits 15-30 and n the product shifted left by one, low 16 bits. Example: k =
  // l = 0x4000 gives 0x10000000, so m = 0x2000 and n = 0; k = -1, l = 1 gives m = 0xFFFF and n =
  // 0xFFFE.
  const int32_t product = int32_t(d->k) * int32_t(d->l);
  d->m = uint16_t(product >> 15);
  d->n = uint16_t(uint32_t(product) << 1);
}
