#pragma once
// Save-state routines of the DMA unit (byte tables in dma_state.cpp).
#include <cstddef>

struct Dma;
struct StateStream;

constexpr size_t kDmaBlockSize = 222;
constexpr size_t kDmaShortBlockSize = 216;

// The channel block. Reading accepts both forms (the earlier 216-byte one is
// recognised by the picture processor's tag right after it); *out_short_form
// says which one was met. False on a stream error.
bool dma_state(Dma* dma, StateStream* s, bool* out_short_form);
// hdma_init_pending and the frame-start HDMA enable (timing tail).
void dma_timing_state(Dma* dma, StateStream* s);
