#pragma once
// Runs the demo ROM in this process the way the host loop does: the input
// script's buttons into the frame step, frame after frame.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/input/input_players.h"
#include "host/input/script.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "snes/cart/cart.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "tests/support/testdata.h"
#include "titles/demo/demo_title.h"

namespace demo_test {

// Work-RAM addresses of rom/vars.inc.
constexpr uint32_t kMode = 0x20;
constexpr uint32_t kScore = 0x25;
constexpr uint32_t kLives = 0x28;
constexpr uint32_t kFrameCount = 0x02;
constexpr uint32_t kHighScores = 0x0200;
constexpr uint32_t kTextShadow = 0x0800;

inline std::vector<uint8_t> rom_image() { return testsupport::read_file(TALVOR_DEMO_ROM); }
inline std::string script_path() { return std::string(TALVOR_SOURCE_DIR) + "/tests/titles/demo_play.script"; }

// A fresh console on the demo ROM. sram, when given, is loaded as the
// battery contents before the first frame.
inline bool boot(const std::vector<uint8_t>& image, const std::vector<uint8_t>* sram = nullptr) {
  if (!runtime_fresh_console(image.data(), image.size(), &kDemoHooks)) return false;
  if (sram && g_cart.sram) memcpy(g_cart.sram, sram->data(), std::min<size_t>(sram->size(), g_cart.sram_size));
  return true;
}

struct ScriptRun {
  Script script{};
  uint32_t frames = 0;
};

inline bool load_script(ScriptRun* run, const std::string& path) { return script_load(&run->script, path.c_str()); }

// One frame as the host loop runs it; false once the script has finished.
inline bool step(ScriptRun* run) {
  uint32_t buttons = script_step(&run->script, g_ram, nullptr);
  if (run->script.active && run->script.finished) return false;
  uint32_t input = input_compose_word(0, 0, buttons, true, run->script.port2_device);
  frame_step(input);
  script_apply_pokes(&run->script, g_ram);
  run->frames++;
  return true;
}

inline uint32_t bcd_score(uint32_t at) {
  uint32_t v = 0;
  for (int i = 2; i >= 0; i--) v = v * 100 + (g_ram[at + i] >> 4) * 10 + (g_ram[at + i] & 15);
  return v;
}

}  // namespace demo_test
