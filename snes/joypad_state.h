#pragma once
// The controller-port block of a save state (joypad_state.cpp).
#include <cstddef>

struct PortState;
struct StateStream;

constexpr size_t kPortBlockSize = 58;
void joypad_ports_state(PortState* ports, StateStream* s);
