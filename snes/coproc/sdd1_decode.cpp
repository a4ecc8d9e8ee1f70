// The S-DD1 decompressor: eight run-length bit generators fed by
// variable-length codewords, an adaptive probability estimate per context,
// and a context model over the bitplane history.
#include "snes/coproc/sdd1.h"

#include <cstdio>

namespace {

// code picks which of the eight generators serves a context in this state; estimate moves status
// to next_mps when a run ends on an MPS and to next_lps when it ends on an LPS.
struct Evolution {
  uint8_t code, next_mps, next_lps;
};
constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Run length of an LPS codeword: for index i with highest set bit k, the k
// low bits of ~i in reverse order.
struct RunTable {
  uint8_t v[256];
  // Example: index 4 has k = 2 and the low two bits of ~4 are 11, so v[4] = 3. Entries 0 and 1
  // stay 0, so generator 0's LPS codeword (index 1) gives no MPS bits before its LPS.
  constexpr RunTable() : v() {
    for (int i = 2; i < 256; i++) {
      int k = 0;
      while ((i >> (k + 1)) != 0) k++;
      int inv = ~i;
      int r = 0;
      for (int b = 0; b < k; b++) r |= ((inv >> b) & 1) << (k - 1 - b);
      v[i] = uint8_t(r);
    }
  }
};
constexpr RunTable kRun;
static_assert(kRun.v[2] == 1 && kRun.v[4] == 3 && kRun.v[5] == 1 && kRun.v[8] == 7 && kRun.v[9] == 3);
static_assert(kRun.v[0x80] == 0x7F && kRun.v[0xFF] == 0);

struct Decoder {
  const Sdd1* sdd1;
  uint32_t addr;
  unsigned position;
  uint8_t run[8];
  uint8_t lps[8];
  uint8_t status[32];
  uint8_t mps[32];
  uint16_t history[8];
  uint32_t bit_counter;
  unsigned plane;
  uint8_t layout, context_bits;
  bool end_of_run;
  bool trace;
  uint32_t start;

  uint8_t input(uint32_t a) const { return sdd1_map_read(sdd1, a & 0xFFFFFF); }

  // Returns the eight stream bits at the cursor. A leading 0 consumes one bit; a leading 1
  // consumes 1 + length bits, the rest coming from the next byte. Example: at position 6 with
  // length 2, byte0 << 6 fills the top two bits, byte1 >> 2 the rest, and position 9 moves addr on
  // with position 1.
  uint8_t codeword(unsigned length) {
    uint8_t w = uint8_t(input(addr) << position);
    if (trace)
      fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
              (addr - start) & 0xFFFFFF, input(addr), position, length, w);
    position++;
    if (w & 0x80) {
      w = uint8_t(w | (input(addr + 1) >> (9 - position)));
      if (trace)
        fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                input(addr), input(addr + 1), position - 1, length, w);
      position += length;
    } else if (trace) {
      fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", input(addr), position - 1,
              length, w);
    }
    if (position >= 8) {
      addr = (addr + 1) & 0xFFFFFF;
      position &= 7;
    }
    return w;
  }

  // A codeword is read only once the previous run, and its LPS if any, is spent. A 0 codeword
  // yields 2^g MPS bits (0) and no LPS; a 1 codeword takes its next g bits as the run length, then
  // one LPS bit (1). Example: g = 2 with bits 110 gives kRun.v[6] = 2, so the output is 0, 0, 1.
  unsigned generator_bit(unsigned g) {
    bool fresh = !run[g] && !lps[g];
    if (trace)
      fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", g,
              run[g], lps[g], fresh ? 1u : 0u);
    if (fresh) {
      uint8_t w = codeword(g);
      if (w & 0x80) {
        lps[g] = 1;
        run[g] = kRun.v[w >> (g ^ 7)];
        if (trace)
          fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", g, w,
                  run[g], unsigned(w >> (g ^ 7)));
      } else {
        run[g] = uint8_t(1u << g);
        if (trace) fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", g, w, run[g]);
      }
      if (trace) fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", g, run[g], lps[g]);
    }
    unsigned bit;
    if (run[g]) {
      run[g]--;
      bit = 0;
    } else {
      bit = 1;
      lps[g] = 0;
    }
    end_of_run = !run[g] && !lps[g];
    if (trace) {
      fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", g, run[g], lps[g], bit);
      fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", g, run[g], lps[g], bit,
              end_of_run ? 1u : 0u);
    }
    return bit;
  }

  // A generator bit of 1 means the opposite of context x's MPS. The result uses the MPS from
  // before the update, and the state moves only when this bit has just ended the run.
  unsigned estimate(unsigned x) {
    uint8_t state = status[x];
    const Evolution& e = kEvolution[state];
    unsigned old_mps = mps[x];
    unsigned bit = generator_bit(e.code);
    if (trace)
      fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", x, state,
              e.code, old_mps, bit ^ old_mps, end_of_run ? 1u : 0u);
    if (end_of_run) {
      if (bit) {
        if (state < 2) mps[x] ^= 1;
        status[x] = e.next_lps;
      } else {
        status[x] = e.next_mps;
      }
    }
    return bit ^ old_mps;
  }

  // Layout $00 alternates planes 0 and 1; $40 moves to the next pair every 128 bits (0/1, 2/3,
  // 4/5, 6/7, then 0/1 again); $80 swaps between pairs 0/1 and 2/3 every 128 bits; $C0 cycles
  // through 0-7. The context is 5 bits: plane parity in bit 4, history bits below.
  unsigned next_bit() {
    switch (layout) {
      case 0x00: plane ^= 1; break;
      case 0x40:
        plane ^= 1;
        if (!(bit_counter & 0x7F)) plane = (plane + 2) & 7;
        break;
      case 0x80:
        plane ^= 1;
        if (!(bit_counter & 0x7F)) plane ^= 2;
        break;
      default: plane = bit_counter & 7; break;
    }
    uint16_t h = history[plane];
    // Example with context_bits $00, plane 1 and h = $141: ($140 >> 5) | 1 = $B, plus $10 gives
    // context $1B.
    unsigned ctx = (plane & 1) << 4;
    switch (context_bits) {
      case 0x00: ctx |= ((h & 0x1C0) >> 5) | (h & 1); break;
      case 0x10: ctx |= ((h & 0x180) >> 5) | (h & 1); break;
      case 0x20: ctx |= ((h & 0xC0) >> 5) | (h & 1); break;
      default: ctx |= ((h & 0x180) >> 5) | (h & 3); break;
    }
    unsigned bit = estimate(ctx);
    if (trace)
      fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
              layout, context_bits, bit_counter, plane, ctx, bit);
    history[plane] = uint16_t(h << 1 | bit);
    bit_counter++;
    return bit;
  }
};

// Chosen so the first next_bit call lands on plane 0: 1 ^ 1, (7 ^ 1) + 2 mod 8, (3 ^ 1) ^ 2; $C0
// takes its plane from bit_counter instead.
constexpr uint8_t kStartPlane[4] = {1, 7, 3, 0};  // by layout $00, $40, $80, $C0

}  // namespace

// The top four bits of the first byte are the header, so codewords start at bit 4. Layout $C0
// fills byte bit k from plane k; the other layouts decode byte pairs MSB first, one bit of the
// even-plane byte and then one of the odd. With an odd n, the last pair's second byte is decoded
// but not stored. The returned address is the byte holding the cursor, which may be partly used.
uint32_t sdd1_decompress(const Sdd1* sdd1, uint32_t source, uint32_t n, uint8_t* out) {
  if (n == 0) n = kSdd1MaxOutput;
  Decoder d{};
  d.sdd1 = sdd1;
  uint8_t header = d.input(source);
  d.layout = header & 0xC0;
  d.context_bits = header & 0x30;
  d.addr = source & 0xFFFFFF;
  d.start = d.addr;
  d.trace = sdd1_debug_on();
  d.position = 4;
  d.plane = kStartPlane[d.layout >> 6];
  if (d.layout == 0xC0) {
    for (uint32_t i = 0; i < n; i++) {
      uint8_t b = 0;
      for (int k = 0; k < 8; k++) b = uint8_t(b | d.next_bit() << k);
      out[i] = b;
    }
    return d.addr;
  }
  for (uint32_t i = 0; i < n; i += 2) {
    uint8_t a = 0, b = 0;
    for (int k = 7; k >= 0; k--) {
      a = uint8_t(a | d.next_bit() << k);
      b = uint8_t(b | d.next_bit() << k);
    }
    out[i] = a;
    if (i + 1 < n) out[i + 1] = b;
  }
  return d.addr;
}
