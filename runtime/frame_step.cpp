// The host's frame step around the frame driver: input, the watchdog's
// recovery point, end-of-frame bookkeeping and the APU frame target; also
// the console reset, a fresh console for repeated runs and the multitap
// switch.
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_hooks.h"
#include "snes/apu/apu_sync.h"
#include "snes/cart/cart.h"
#include "snes/cpu/cpu_state.h"
#include "snes/joypad.h"
#include "snes/ppu/ppu.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "platform/switches.h"

CoverageHooks g_coverage_hooks = {};
FrameStepHooks g_frame_hooks = {};

namespace {

// Kept outside the frame step's locals: they are read after a watchdog
// longjmp.
jmp_buf g_recovery;

struct FpsCounter {
  bool read;
  bool on;
  int frames;
  std::chrono::steady_clock::time_point second_start;
};
FpsCounter g_fps = {};
bool g_multitap_read = false;

void count_fps() {
  if (!g_fps.read) {
    g_fps.read = true;
    const char* v = process_switches().fps;
    g_fps.on = v != nullptr;
    g_fps.second_start = std::chrono::steady_clock::now();
  }
  if (!g_fps.on) return;
  g_fps.frames++;
  auto now = std::chrono::steady_clock::now();
  if (now - g_fps.second_start >= std::chrono::seconds(1)) {
    fprintf(stderr, "[fps] %d fps (frame=%d)\n", g_fps.frames, int(g_frame.frame_counter));
    g_fps.frames = 0;
    g_fps.second_start = now;
  }
}

}  // namespace

uint32_t frame_clean_input(uint32_t input) {
  static const uint8_t kPairs[4] = {4, 6, 16, 18};
  for (uint8_t bit : kPairs) {
    uint32_t both = 3u << bit;
    if ((input & both) == both) input &= ~both;
  }
  return input;
}

bool multitap_apply(const char* v) {
  bool p1, p2;
  auto is = [v](const char* a, const char* b) { return strcmp(v, a) == 0 || strcmp(v, b) == 0; };
  if (is("off", "none") || strcmp(v, "0") == 0) {
    p1 = p2 = false;
  } else if (is("port1", "1")) {
    p1 = true;
    p2 = false;
  } else if (is("port2", "2")) {
    p1 = false;
    p2 = true;
  } else if (is("both", "8")) {
    p1 = p2 = true;
  } else {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n", v);
    return false;
  }
  joypad_set_multitap(p1, p2);
  fprintf(stderr, "talvor: multitap port1=%d port2=%d (%d seats)\n", int(p1), int(p2), joypad_seat_count());
  return true;
}

void frame_step(uint32_t input) {
  const TitleHooks* hooks = g_title_hooks;
  if (hooks && hooks->input_filter && !hooks->input_filter(&input)) return;
  input = frame_clean_input(input);
  if (!g_multitap_read) {
    g_multitap_read = true;
    const char* v = process_switches().multitap;
    if (v && v[0]) multitap_apply(v);
  }
  g_snes.pad1 = uint16_t(input & 0xFFF);
  g_snes.pad2 = uint16_t((input >> 12) & 0xFFF);
  joypad_set_seat(0, g_snes.pad1);
  joypad_set_seat(1, g_snes.pad2);

  g_frame.frame_start_clock = g_cpu.master_clock;
  apu_sync_frame_begin(g_cpu.master_clock, g_frame.frame_counter, g_frame.frame_periods_on);
  // The audio unit comes out of reset with the CPU, so from the first frame
  // its clock is paired with the guest clock: the boot ROM's ready signature
  // then shows after its own run time, with DRAM refresh, DMA and idle time
  // counted. Left to pair itself at the first port write, it would run on the
  // interpreter's cycles alone until then, which leave those out.
  apu_sync_pair_at_power_on();
  watchdog_arm();

  g_watchdog_recovery = &g_recovery;
  if (setjmp(g_recovery) == 0) {
    if (hooks && hooks->run_frame) hooks->run_frame();
  } else {
    bridge_abandon_slices();
  }
  g_watchdog_recovery = nullptr;

  if (g_frame_hooks.wram_observer) g_frame_hooks.wram_observer(g_frame.frame_counter, g_ram);
  if (g_frame_hooks.trace_dumps) g_frame_hooks.trace_dumps(g_frame.frame_counter);
  g_frame.frame_counter++;
  if (g_coverage_hooks.frame_end) g_coverage_hooks.frame_end();

  // Brings the audio unit to this frame's target (skipped for run-ahead frames).
  apu_frame_boundary(g_cpu.master_clock, g_frame.frame_counter);

  count_fps();
  if (hooks && hooks->after_frame) hooks->after_frame();
}

double frame_periods() { return apu_sync_frame_periods(); }

void console_reset(bool keep_sram) {
  if (g_frame_hooks.raise_state_load_counter) g_frame_hooks.raise_state_load_counter();
  g_frame.frame_counter = 0;
  g_frame.frame_start_clock = g_cpu.master_clock;
  g_frame.refresh_remainder = 0;
  g_frame.refresh_point = g_cpu.master_clock;

  snes_reset(&g_snes, true);
  g_snes.cycles = g_cpu.master_clock;
  snes_post_reset_image(&g_snes);
  ppu_reset(g_snes.ppu);
  if (!keep_sram && g_cart.sram && g_cart.sram_size) memset(g_cart.sram, 0, g_cart.sram_size);

  apu_sync_reset(g_cpu.master_clock);
  apu_audio_lock();
  apu_resampler_reset();
  apu_audio_unlock();
  if (g_frame_hooks.audio_player_reset) g_frame_hooks.audio_player_reset(-1);
  if (g_title_hooks && g_title_hooks->on_console_reset) g_title_hooks->on_console_reset();
}

bool runtime_fresh_console(const uint8_t* image, size_t size, const TitleHooks* hooks) {
  if (!image || !size) return false;
  g_title_hooks = hooks;
  if (!snes_create(image, size)) return false;
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  bridge_switches_defaults();
  bridge_logs_clear();
  ram_guard_counters_reset();
  recomp_stack_clear();
  g_irq_checks_off = false;
  runtime_install_console_hooks();
  return true;
}
