#pragma once
// A few SPC700 byte emitters and a busy sound program for the audio unit's
// tests and benchmark. There is no SPC700 assembler on the build machine, so
// programs are spelled out as opcode bytes with labels patched here.
#include <cstdint>
#include <initializer_list>

#include "snes/apu/apu.h"

namespace apu_test {

struct SpcAsm {
  uint8_t* ram;
  uint16_t pc;

  void b(std::initializer_list<uint8_t> bytes) {
    for (uint8_t x : bytes) ram[pc++] = x;
  }
  void mov_dp_imm(uint8_t dp, uint8_t value) { b({0x8F, value, dp}); }
  // MOV $F2,#reg ; MOV $F3,#value
  void dsp(uint8_t reg, uint8_t value) { b({0x8F, reg, 0xF2, 0x8F, value, 0xF3}); }
  uint16_t here() const { return pc; }
  void branch_to(uint8_t opcode, uint16_t target) { b({opcode, uint8_t(target - (pc + 2))}); }
  // Forward branch: emit now, land() later.
  uint16_t branch_forward(uint8_t opcode) {
    b({opcode, 0});
    return uint16_t(pc - 1);
  }
  void land(uint16_t at) { ram[at] = uint8_t(pc - (at + 1)); }
};

// One 9-byte BRR block.
inline void brr_block(uint8_t* ram, uint16_t addr, uint8_t header, const uint8_t data[8]) {
  ram[addr] = header;
  for (int k = 0; k < 8; k++) ram[uint16_t(addr + 1 + k)] = data[k];
}

// Four looping instruments at $0400, directory at $0300, echo buffer at $8000,
// all eight voices keyed on with different pitches, envelopes and modes, the
// three timers running; then a loop that mixes timer, port, arithmetic and
// S-DSP register traffic and keys all voices on again whenever timer 1 fires
// (every other frame), so that none of them fades out for good.
inline void load_busy_program(Apu* apu, uint16_t origin = 0x2000) {
  uint8_t* ram = apu->ram;
  uint32_t seed = 0x12345678;
  for (int s = 0; s < 4; s++) {
    uint16_t start = uint16_t(0x0400 + s * 0x48);
    ram[0x0300 + s * 4] = uint8_t(start);
    ram[0x0301 + s * 4] = uint8_t(start >> 8);
    ram[0x0302 + s * 4] = uint8_t(start + 9);
    ram[0x0303 + s * 4] = uint8_t((start + 9) >> 8);
    for (int k = 0; k < 8; k++) {
      uint8_t data[8];
      for (uint8_t& d : data) {
        seed = seed * 1103515245u + 12345u;
        d = uint8_t(seed >> 16);
      }
      uint8_t range = uint8_t(8 + (k + s) % 5);
      uint8_t filter = uint8_t((k + s) & 3);
      uint8_t flags = k == 7 ? 3 : 0;
      brr_block(ram, uint16_t(start + k * 9), uint8_t(range << 4 | filter << 2 | flags), data);
    }
  }

  SpcAsm a{ram, origin};
  a.dsp(0x6C, 0x20);  // no reset, no mute, echo writes off while setting up
  a.dsp(0x5D, 0x03);
  a.dsp(0x6D, 0x80);
  a.dsp(0x7D, 0x02);
  for (int v = 0; v < 8; v++) {
    uint8_t base = uint8_t(v << 4);
    a.dsp(base | 0, uint8_t(0x30 + v * 8));
    a.dsp(base | 1, uint8_t(0x50 - v * 6));
    a.dsp(base | 2, uint8_t(0x40 * v));
    a.dsp(base | 3, uint8_t(0x06 + v * 3));
    a.dsp(base | 4, uint8_t(v & 3));
    a.dsp(base | 5, v < 6 ? uint8_t(0x80 | (v * 2 + 3) | (v & 7) << 4) : 0x00);
    a.dsp(base | 6, uint8_t(0x40 | v * 3));
    a.dsp(base | 7, v == 6 ? 0xDA : 0x60);
  }
  const uint8_t fir[8] = {0x40, 0x20, 0x10, 0x08, 0xF8, 0x04, 0xFC, 0x10};
  for (int k = 0; k < 8; k++) a.dsp(uint8_t(k << 4 | 0x0F), fir[k]);
  a.dsp(0x0C, 0x60);
  a.dsp(0x1C, 0x60);
  a.dsp(0x2C, 0x30);
  a.dsp(0x3C, 0xD0);
  a.dsp(0x0D, 0x40);
  a.dsp(0x2D, 0x02);  // voice 1 modulated by voice 0
  a.dsp(0x3D, 0x80);  // voice 7 plays noise
  a.dsp(0x4D, 0x0F);
  a.dsp(0x6C, 0x0A);  // echo writes on, noise rate 10
  a.dsp(0x4C, 0xFF);
  a.mov_dp_imm(0xFA, 0x20);
  a.mov_dp_imm(0xFB, 0x00);
  a.mov_dp_imm(0xFC, 0x40);
  a.mov_dp_imm(0xF1, 0x07);  // timers on, boot ROM off

  uint16_t loop = a.here();
  a.b({0xE4, 0xFD});        // MOV A,$FD
  a.b({0x84, 0xF4});        // ADC A,$F4
  a.b({0xC4, 0xF5});        // MOV $F5,A
  a.b({0xCD, 0x20});        // MOV X,#$20
  uint16_t inner = a.here();
  a.b({0xF5, 0x00, 0x10});  // MOV A,$1000+X
  a.b({0x88, 0x13});        // ADC A,#$13
  a.b({0xD5, 0x00, 0x10});  // MOV $1000+X,A
  a.b({0x1D});              // DEC X
  a.branch_to(0xD0, inner); // BNE inner
  a.b({0x8F, 0x02, 0xF2});  // MOV $F2,#$02
  a.b({0xC4, 0xF3});        // MOV $F3,A  (voice 0 pitch)
  a.b({0xE4, 0xFE});        // MOV A,$FE
  uint16_t no_retrigger = a.branch_forward(0xF0);  // BEQ
  a.dsp(0x5C, 0x0C);        // key voices 2 and 3 off
  a.dsp(0x5C, 0x00);
  a.dsp(0x4C, 0xFF);        // and every voice on again
  a.land(no_retrigger);
  a.b({0xEB, 0xFF});        // MOV Y,$FF
  a.b({0xCF});              // MUL YA
  a.b({0xCD, 0x07});        // MOV X,#7
  a.b({0x9E});              // DIV YA,X
  a.b({0xC4, 0xF6});        // MOV $F6,A
  a.b({0xDA, 0x40});        // MOVW $40,YA
  a.b({0x3A, 0x40});        // INCW $40
  a.b({0x8F, 0x7C, 0xF2});  // MOV $F2,#$7C
  a.b({0xE4, 0xF3});        // MOV A,$F3  (ENDX)
  a.b({0xC4, 0xF7});        // MOV $F7,A
  a.branch_to(0x2F, loop);  // BRA loop

  apu->spc.PC = origin;
}

}  // namespace apu_test
