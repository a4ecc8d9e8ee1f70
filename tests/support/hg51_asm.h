/*
 * Each constexpr function builds one 16-bit instruction word with no shared state, so calls can
 * come in any order and be used in constant expressions. Most forms go through enc, which packs an
 * instruction group, a two-bit middle field holding either the accumulator shift or the far flag,
 * and an eight-bit operand. The load, store, RAM, ROM and swap forms set their high byte directly
 * instead. The register constants and gpr supply the operand byte, and place copies a finished
 * word list into a ROM image.
 */
#pragma once
// A tiny assembler for the HG51B instruction set, for Cx4 programs written
// inside tests: one function per instruction form, returning its 16-bit word.
#include <cstdint>
#include <vector>

namespace hg51 {

// Operand shift of the accumulator for the ALU forms: As = a << {0, 1, 8, 16}.
enum Shift : uint16_t { A0 = 0, A1 = 1, A8 = 2, A16 = 3 };

// Register numbers.
constexpr uint8_t MUL_HI = 0x01, MUL_LO = 0x02, MDR = 0x03, ROM_DATA = 0x08, RAM_DATA = 0x0C, MAR = 0x13,
                  DPR = 0x1C, PC = 0x20, P = 0x28, BUS_ROM = 0x2E, BUS_RAM = 0x2F;
constexpr uint8_t K_ZERO = 0x50, K_ALL = 0x51, K_SIGN = 0x56, K_MAXPOS = 0x57;
// Gives 0x60 | n with n cut to four bits, so gpr(3) is 0x63 and gpr(17) wraps to 0x61.
constexpr uint8_t gpr(int n) { return uint8_t(0x60 | (n & 15)); }

// Group goes to bits 10-15, mid to bits 8-9 and low to bits 0-7. For example, enc(18, A8, 0x63) =
// 0x4800 | 0x200 | 0x63 = 0x4A63. Group is not masked, so bits above 15 are dropped by the cast.
constexpr uint16_t enc(int group, int mid, int low) { return uint16_t(group << 10 | (mid & 3) << 8 | (low & 0xFF)); }
constexpr uint16_t nop() { return 0x0000; }
// The far flag sets the middle field to 2. For example, jmp(0x10, true) = 0x0800 | 0x200 | 0x10 =
// 0x0A10.
constexpr uint16_t jmp(uint8_t to, bool far = false) { return enc(2, far ? 2 : 0, to); }
constexpr uint16_t jz(uint8_t to) { return enc(3, 0, to); }
constexpr uint16_t jc(uint8_t to) { return enc(4, 0, to); }
constexpr uint16_t jn(uint8_t to) { return enc(5, 0, to); }
constexpr uint16_t jv(uint8_t to) { return enc(6, 0, to); }
constexpr uint16_t wait() { return enc(7, 0, 0); }
// Skips the next instruction when the flag equals `value`: flag 0 v, 1 c, 2 z, 3 n.
constexpr uint16_t skip(int flag, bool value) { return uint16_t((0x24 + flag) << 8 | value); }
constexpr uint16_t jsr(uint8_t to, bool far = false) { return enc(10, far ? 2 : 0, to); }
constexpr uint16_t jsrz(uint8_t to) { return enc(11, 0, to); }
constexpr uint16_t rts() { return enc(15, 0, 0); }
constexpr uint16_t inc_mar() { return enc(16, 0, 0); }
// The four compare forms differ only in group, and the Shift value fills the two middle bits
// exactly.
constexpr uint16_t cmp_r_a(uint8_t reg, Shift s = A0) { return enc(18, s, reg); }   // reg - As
constexpr uint16_t cmp_i_a(uint8_t imm, Shift s = A0) { return enc(19, s, imm); }   // imm - As
constexpr uint16_t cmp_a_r(uint8_t reg, Shift s = A0) { return enc(20, s, reg); }   // As - reg
constexpr uint16_t cmp_a_i(uint8_t imm, Shift s = A0) { return enc(21, s, imm); }   // As - imm
constexpr uint16_t sext8() { return 0x5900; }
constexpr uint16_t sext16() { return 0x5A00; }
constexpr uint16_t ld_a(uint8_t reg) { return 0x6000 | reg; }
constexpr uint16_t ld_mdr(uint8_t reg) { return 0x6100 | reg; }
constexpr uint16_t ld_mar(uint8_t reg) { return 0x6200 | reg; }
constexpr uint16_t ld_p_gpr(int n) { return uint16_t(0x6300 | (n & 15)); }
constexpr uint16_t ldi_a(uint8_t imm) { return 0x6400 | imm; }
constexpr uint16_t ldi_mdr(uint8_t imm) { return 0x6500 | imm; }
constexpr uint16_t ldi_mar(uint8_t imm) { return 0x6600 | imm; }
constexpr uint16_t ldi_p(uint8_t imm) { return 0x6700 | imm; }
// The byte number is added to the high byte, so bytes 0-3 give 0x6800-0x6B00. A byte of 4 would
// reach the rdram_dpr encoding.
constexpr uint16_t rdram_a(int byte) { return uint16_t((0x68 + byte) << 8); }
constexpr uint16_t rdram_dpr(int byte, uint8_t imm) { return uint16_t((0x6C + byte) << 8 | imm); }
constexpr uint16_t rdrom_a() { return 0x7000; }
// The index keeps ten bits below the 0x74 prefix, so index 0x400 wraps to 0 and the largest word
// is 0x77FF.
constexpr uint16_t rdrom(uint16_t index) { return uint16_t(0x7400 | (index & 0x3FF)); }
constexpr uint16_t ldi_pl(uint8_t imm) { return 0x7C00 | imm; }
constexpr uint16_t ldi_ph(uint8_t imm) { return 0x7D00 | imm; }
constexpr uint16_t add_r(uint8_t reg, Shift s = A0) { return enc(32, s, reg); }
constexpr uint16_t add_i(uint8_t imm, Shift s = A0) { return enc(33, s, imm); }
constexpr uint16_t rsub_r(uint8_t reg, Shift s = A0) { return enc(34, s, reg); }  // reg - As
constexpr uint16_t rsub_i(uint8_t imm, Shift s = A0) { return enc(35, s, imm); }  // imm - As
constexpr uint16_t sub_r(uint8_t reg, Shift s = A0) { return enc(36, s, reg); }   // As - reg
constexpr uint16_t sub_i(uint8_t imm, Shift s = A0) { return enc(37, s, imm); }   // As - imm
// The multiply and shift forms take no accumulator shift, so their middle field is always 0.
constexpr uint16_t mul_r(uint8_t reg) { return enc(38, 0, reg); }
constexpr uint16_t mul_i(uint8_t imm) { return enc(39, 0, imm); }
constexpr uint16_t xnor_r(uint8_t reg, Shift s = A0) { return enc(40, s, reg); }
constexpr uint16_t xnor_i(uint8_t imm, Shift s = A0) { return enc(41, s, imm); }
constexpr uint16_t xor_r(uint8_t reg, Shift s = A0) { return enc(42, s, reg); }
constexpr uint16_t xor_i(uint8_t imm, Shift s = A0) { return enc(43, s, imm); }
constexpr uint16_t and_r(uint8_t reg, Shift s = A0) { return enc(44, s, reg); }
constexpr uint16_t and_i(uint8_t imm, Shift s = A0) { return enc(45, s, imm); }
constexpr uint16_t or_r(uint8_t reg, Shift s = A0) { return enc(46, s, reg); }
constexpr uint16_t or_i(uint8_t imm, Shift s = A0) { return enc(47, s, imm); }
constexpr uint16_t shr_r(uint8_t reg) { return enc(48, 0, reg); }
constexpr uint16_t shr_i(uint8_t k) { return enc(49, 0, k); }
constexpr uint16_t asr_r(uint8_t reg) { return enc(50, 0, reg); }
constexpr uint16_t asr_i(uint8_t k) { return enc(51, 0, k); }
constexpr uint16_t ror_r(uint8_t reg) { return enc(52, 0, reg); }
constexpr uint16_t ror_i(uint8_t k) { return enc(53, 0, k); }
constexpr uint16_t shl_r(uint8_t reg) { return enc(54, 0, reg); }
constexpr uint16_t shl_i(uint8_t k) { return enc(55, 0, k); }
// The store forms are the load forms' high bytes with bit 15 set: 0x60 becomes 0xE0 and 0x68
// becomes 0xE8.
constexpr uint16_t st_a(uint8_t reg) { return 0xE000 | reg; }
constexpr uint16_t st_mdr(uint8_t reg) { return 0xE100 | reg; }
constexpr uint16_t wrram_a(int byte) { return uint16_t((0xE8 + byte) << 8); }
constexpr uint16_t wrram_dpr(int byte, uint8_t imm) { return uint16_t((0xEC + byte) << 8 | imm); }
constexpr uint16_t swap(int n) { return uint16_t(0xF000 | (n & 15)); }
constexpr uint16_t clear() { return 0xF800; }
constexpr uint16_t halt() { return 0xFC00; }

// Places a program's words (little-endian) into a ROM image at `offset`.
inline void place(std::vector<uint8_t>& rom, uint32_t offset, const std::vector<uint16_t>& words) {
  // Word i goes to offset + 2i (low byte) and offset + 2i + 1 (high byte), so 0x4A63 becomes 0x63,
  // 0x4A. The caller must size rom to at least offset + 2 * words.size(), since operator[] does
  // not check bounds.
  for (size_t i = 0; i < words.size(); i++) {
    rom[offset + i * 2] = uint8_t(words[i]);
    rom[offset + i * 2 + 1] = uint8_t(words[i] >> 8);
  }
}

}  // namespace hg51
