#pragma once
// Save-state routines of the picture processor (byte tables in
// ppu_state.cpp).
#include <cstddef>
#include <cstdint>

struct Ppu;
struct StateStream;

constexpr uint32_t kPpuBlockLength = 66656;
constexpr size_t kPpuBlockSize = 8 + kPpuBlockLength;

// Tag, length, register image and video memory. Reading refuses (sets the
// stream's error) a block whose tag or length is wrong.
void ppu_state(Ppu* ppu, StateStream* s);
// Ports, latches, beam counters and the frame records (timing tail).
void ppu_timing_state(Ppu* ppu, StateStream* s);
