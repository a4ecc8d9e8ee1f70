#pragma once
// Save-state routines of the audio unit (see the byte tables in
// apu_state.cpp, sdsp_state.cpp and apu_sync_state.cpp).
#include <cstddef>

struct Apu;
struct Sdsp;
struct StateStream;

constexpr size_t kApuMemoryBlockSize = 65576;
constexpr size_t kSdspImageSize = 33664;
constexpr size_t kSpcBlockSize = 15;

// APU RAM and register block, the S-DSP image, the SPC700 block.
void apu_state(Apu* apu, StateStream* s);
void sdsp_state(Sdsp* dsp, StateStream* s);
// The port queue and the unit's clock (timing tail).
void apu_queue_state(Apu* apu, StateStream* s);
// The CPU-APU clock sync record (timing tail).
void apu_sync_state(StateStream* s);
