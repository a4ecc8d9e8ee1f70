#pragma once
// Tests change the environment and then expect the switch record to follow:
// every change reads the switches again, as a fresh start-up would.
#include <cstdlib>

#include "platform/switches.h"

inline void env_set(const char* name, const char* value) {
  setenv(name, value, 1);
  switches_reload();
}

inline void env_unset(const char* name) {
  unsetenv(name);
  switches_reload();
}
