#pragma once
// The frame driver (one frame of the game: NMI handler, then the main
// program until the next V-blank, IRQs in between) and the host-side frame
// step around it.
#include <cstddef>
#include <cstdint>

#include "snes/apu/apu.h"  // kApuCyclesPerFrame
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"

// Saved field by field (frame_image in runtime_state.cpp) so its gaps are
// written as zeros: a new field must be added there too.
struct FrameDriverState {
  uint32_t resume_address;  // where the main program continues; 0 = not started
  uint8_t program_waiting;  // the main program waits for an interrupt
  // V-blanks the last frame ran past after its own (a DMA longer than a
  // frame): each becomes a frame of its own in which nothing runs.
  uint8_t frames_owed;
  uint64_t refresh_point;   // master_clock at the last refresh accounting
  uint64_t refresh_remainder;
  uint32_t frame_counter;
  uint8_t frame_periods_on;
  uint64_t frame_start_clock;
};
extern FrameDriverState g_frame;

constexpr int kFrameLoopRounds = 1024;
constexpr int kFrameCatchUpRounds = 1200;
constexpr uint32_t kRefreshMasterPerLine = 40;

// DRAM refresh: the CPU loses 40 master cycles per 1364 it runs. Called
// after every interpreted instruction, so the common case (no whole line
// yet) stays inline.
void refresh_account_lines();
inline void refresh_account() {
  uint64_t now = g_cpu.master_clock;
  if (now >= g_frame.refresh_point) {
    uint64_t remainder = g_frame.refresh_remainder + (now - g_frame.refresh_point);
    if (remainder < kMasterPerLine) {
      g_frame.refresh_remainder = remainder;
      g_frame.refresh_point = now;
      return;
    }
  }
  refresh_account_lines();
}
void refresh_skip();

void run_frame();
// Input word: seat 0 in bits 0-11, seat 1 in bits 12-23.
void frame_step(uint32_t input);
double frame_periods();
void console_reset(bool keep_sram);

// SNES_MULTITAP as the first frame step reads it; returns false (and
// changes nothing) for a value it does not understand.
bool multitap_apply(const char* value);

// The title's reset_program hook.
void frame_reset_program();

// A console on image with the runtime back at power-on (frame driver,
// bridge and its logs, RAM-guard counters, call stack), for programs that
// play ROMs again and again in one process (tools, tests). The bridge keeps
// its default switches and never reads the environment's: such a run gives
// the same result whatever shell started it. False for an empty image or
// one the console refuses.
struct TitleHooks;
bool runtime_fresh_console(const uint8_t* image, size_t size, const TitleHooks* hooks);

// Hooks the runtime installs into the console (off-rails reporting, the
// picture processor's frame numbers). run_frame does it on first use.
void runtime_install_console_hooks();

// Mask of the directions pressed together that the console never sees.
uint32_t frame_clean_input(uint32_t input);
