#pragma once
// What the analogue inputs mean to a 12-button pad: the left stick as eight
// direction sectors, the triggers as buttons with hysteresis.
#include <cstdint>

constexpr int kTriggerPress = 16000;
constexpr int kTriggerRelease = 12000;

// Direction bits (controller-word subset) of a stick position; none inside
// the deadzone. y grows downwards, as SDL reports it.
uint16_t stick_direction_bits(int x, int y, int deadzone);
// The stick's angle in 256 steps per turn, counter-clockwise from right.
int stick_angle_steps(int x, int y);
// New pressed state of a trigger at `value`; between the thresholds nothing changes.
bool trigger_pressed(bool was_pressed, int value);
