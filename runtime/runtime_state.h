#pragma once
// The timing tail of a save state: what a frame-exact continuation needs
// beyond the console's devices and memory (runtime_state.cpp).
#include <cstddef>

struct StateStream;

// Writes the tail, or reads it when the stream holds one (tag "RBRS");
// returns whether a tail was there. A tail with the tag but the wrong
// version or length sets the stream's error.
bool runtime_state(StateStream* s);
// Bytes the tail takes now (the frame records' used entries vary), and the
// most it can take in this build.
size_t runtime_state_size();
size_t runtime_state_max_size();
