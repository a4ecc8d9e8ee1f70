#include "host/input/gamepad_axes.h"

#include <cmath>

#include "host/input/input_controls.h"

int stick_angle_steps(int x, int y) {
  // A rational stand-in for atan2: a runs 0..1 across each quadrant, from the
  // horizontal axis to the vertical one, close enough for 45-degree sectors.
  double fx = x, fy = -double(y);  // up is positive from here on
  double k = std::fabs(0.596227 * fx * fy);
  double a = (fy * fy + k) / (fx * fx + fy * fy + 2 * k + 1e-6);
  double steps;
  if (fx >= 0 && fy >= 0)
    steps = a * 64;
  else if (fx < 0 && fy >= 0)
    steps = 128 - a * 64;
  else if (fx < 0)
    steps = 128 + a * 64;
  else
    steps = 256 - a * 64;
  return int(std::lround(steps)) & 255;
}

uint16_t stick_direction_bits(int x, int y, int deadzone) {
  int64_t r2 = int64_t(x) * x + int64_t(y) * y;
  if (r2 < int64_t(deadzone) * deadzone) return 0;
  // Sectors of 32 steps centred on right, up-right, up, ... going round.
  static const uint16_t kSectors[8] = {kPadRight,          kPadUp | kPadRight, kPadUp,   kPadUp | kPadLeft,
                                       kPadLeft,           kPadDown | kPadLeft, kPadDown, kPadDown | kPadRight};
  return kSectors[((stick_angle_steps(x, y) + 16) / 32) & 7];
}

bool trigger_pressed(bool was_pressed, int value) {
  if (value >= kTriggerPress) return true;
  if (value < kTriggerRelease) return false;
  return was_pressed;
}
