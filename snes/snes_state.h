#pragma once
// The console's save-state routines (byte tables in snes_state.cpp).
#include <cstddef>

struct Snes;
struct StateStream;

constexpr size_t kCpuImageSize = 24;
constexpr size_t kConsoleRegImageSize = 96;
constexpr size_t kLegacyRegImageSize = 40;

// The console's part of a state, from the legacy CPU image to nmi_flag,
// with the fields the stream's version carries. Reads refuse a file whose
// layout does not hold together (the stream's error is set).
void snes_state(Snes* snes, StateStream* s);
// The console's timing that a frame-exact continuation needs beyond that:
// the scheduler's clock, the I/O latches the bus keeps, the DMA unit's
// frame-start state, the picture processor's ports and frame records, the
// audio unit's port queue and the clock sync.
void snes_timing_state(Snes* snes, StateStream* s);
