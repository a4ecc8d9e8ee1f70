#pragma once
// Console set-up for the runtime tests: a test ROM loaded into a fresh
// console, the runtime's state back at power-on, frames run through the
// frame step as the host runs them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_hooks.h"
#include "snes/cpu/cpu_state.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "tests/support/testdata.h"

namespace runtime_test {

// The frame hooks the player title uses.
inline const TitleHooks kFrameHooks = {.short_name = "runtime-test", .run_frame = run_frame};

inline bool load_image(const std::vector<uint8_t>& image) {
  return runtime_fresh_console(image.data(), image.size(), &kFrameHooks);
}

inline bool load_rom(const std::string& name) { return load_image(testsupport::read_file(testsupport::rom_path(name))); }

inline void run_frames(int n, uint32_t input = 0) {
  for (int i = 0; i < n; i++) frame_step(input);
}

inline uint16_t ram16(uint32_t addr) { return uint16_t(g_ram[addr] | g_ram[addr + 1] << 8); }

}  // namespace runtime_test
