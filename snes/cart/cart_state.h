#pragma once
// The cartridge's part of a save state: battery RAM, then the block of the
// board's coprocessor engine (through the attachment's state calls). A
// state from a board with another engine, or none where this one has one,
// is refused (the stream's error is set), so no chip state is ever silently
// dropped or handed to the wrong engine.
#include <cstddef>

struct Cart;
struct StateStream;

// Room for one engine's block.
constexpr size_t kCoprocStateMax = 8192;

void cart_state(Cart* cart, StateStream* s);
// "SLP1" for a board with a DSP-1, else "SLTR".
const char* cart_state_magic(const Cart* cart);
