#pragma once
// Helpers shared by the S-DSP's voice and mixer files.
#include "snes/apu/sdsp.h"

inline int sdsp_clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Little-endian word in audio RAM; addresses wrap at 64 KiB.
inline uint16_t sdsp_ram_word(const uint8_t* ram, uint16_t addr) {
  return uint16_t(ram[addr] | ram[uint16_t(addr + 1)] << 8);
}

// Advances voice n by one output sample: pitch, BRR, interpolation, key
// on/off and envelope; leaves its output, ENVX and OUTX.
void sdsp_voice_step(Sdsp* dsp, int n);
