#pragma once
// A small assembler for the uPD7725 instruction set, for firmware programs
// written inside tests. Instructions are built from named fields; jumps may
// name labels that are resolved when the program is finished.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace upd77 {

enum Src : uint8_t { S_TRB, S_A, S_B, S_TR, S_DP, S_RP, S_RO, S_SGN, S_DR, S_DRNF, S_SR, S_SIM, S_SIL, S_K, S_L, S_MEM };
enum Dst : uint8_t { D_NON, D_A, D_B, D_TR, D_DP, D_RP, D_DR, D_SR, D_SOL, D_SOM, D_K, D_KLR, D_KLM, D_L, D_TRB, D_MEM };
enum Alu : uint8_t { NOP, OR, AND, XOR, SUB, ADD, SBB, ADC, DEC, INC, CMP, SHR1, SHL1, SHL2, SHL4, XCHG };
enum Psel : uint8_t { P_RAM, P_IDB, P_M, P_N };
enum DpLow : uint8_t { DP_NOP, DP_INC, DP_DEC, DP_CLR };

// Jump conditions (9-bit field).
enum Cond : uint16_t {
  JMPSO = 0x000, JMP = 0x100, CALL = 0x140,
  JNCA = 0x080, JCA = 0x082, JNCB = 0x084, JCB = 0x086,
  JNZA = 0x088, JZA = 0x08A, JNZB = 0x08C, JZB = 0x08E,
  JNOVA0 = 0x090, JOVA0 = 0x092, JNOVB0 = 0x094, JOVB0 = 0x096,
  JNOVA1 = 0x098, JOVA1 = 0x09A, JNOVB1 = 0x09C, JOVB1 = 0x09E,
  JNSA0 = 0x0A0, JSA0 = 0x0A2, JNSB0 = 0x0A4, JSB0 = 0x0A6,
  JNSA1 = 0x0A8, JSA1 = 0x0AA, JNSB1 = 0x0AC, JSB1 = 0x0AE,
  JDPL0 = 0x0B0, JDPLN0 = 0x0B1, JDPLF = 0x0B2, JDPLNF = 0x0B3,
  JNSIAK = 0x0B4, JSIAK = 0x0B6, JNSOAK = 0x0B8, JSOAK = 0x0BA,
  JNRQM = 0x0BC, JRQM = 0x0BE,
};

struct Op {
  Alu alu = NOP;
  Psel p = P_RAM;
  int acc = 0;  // 0 = A, 1 = B
  DpLow dpl = DP_NOP;
  int dphm = 0;  // XOR into the high nibble of DP
  bool rpdec = false;
  Src src = S_TRB;
  Dst dst = D_NON;
};

uint32_t op(const Op& o);
uint32_t rt(const Op& o);
uint32_t ld(uint16_t value, Dst dst);
uint32_t jp(uint16_t cond, uint16_t target);

class Assembler {
 public:
  uint16_t here() const { return uint16_t(words_.size()); }
  void label(const std::string& name) { labels_[name] = here(); }
  void emit(uint32_t word) { words_.push_back(word); }
  void jump(uint16_t cond, const std::string& target);
  // Words with every label resolved; an unknown label fails the test.
  std::vector<uint32_t> finish() const;

 private:
  std::vector<uint32_t> words_;
  std::map<std::string, uint16_t> labels_;
  std::vector<std::pair<uint16_t, std::string>> fixups_;
};

// An 8192-byte firmware image: 2,048 program words then 1,024 data words,
// stored little-endian (as the usual dumps) or byte-reversed.
std::vector<uint8_t> firmware_image(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data_rom,
                                    bool reversed = false);

}  // namespace upd77
