// The frame driver: one frame from V-blank start to the next, the NMI
// handler first, then the main program in bridge slices with IRQs taken
// between them and the idle time skipped.
#include "runtime/frame_driver.h"

#include "runtime/aot_ops.h"
#include "runtime/bridge.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_hooks.h"
#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/cpu/cpu_state.h"
#include "snes/ppu/ppu.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

FrameDriverState g_frame;

namespace {

constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;
constexpr uint16_t kVectorReset = 0xFFFC;
constexpr uint32_t kRefreshMaxLines = 4096;
constexpr uint32_t kVblankLine = 225;

uint16_t read_vector(uint16_t at) {
  return uint16_t(snes_read(&g_snes, at) | snes_read(&g_snes, uint16_t(at + 1)) << 8);
}

inline bool irq_line() {
  return g_snes.irq_flag || (g_frame_hooks.coproc_irq_line && g_frame_hooks.coproc_irq_line());
}

// The scheduler stands exactly on an IRQ point it has not evaluated yet (a
// previous run ended there). cycles_to_irq counts such a point as passed,
// which would skip the idle clock a whole line past it.
bool irq_point_here(const Snes* snes) {
  if (g_irq_checks_off || snes->irq_flag || (!snes->h_irq_enabled && !snes->v_irq_enabled)) return false;
  if (snes->v_irq_enabled && snes->v_timer != snes->vpos) return false;
  uint32_t p = snes->h_irq_enabled ? uint32_t(snes->h_timer) * 4 : 0;
  return p < kMasterPerLine && snes->hpos == p;
}

void push8(CpuState* cpu, uint8_t v) {
  cpu_write8(cpu, 0, cpu->S, v);
  cpu->S = uint16_t(cpu->S - 1);
}

void catch_up_all() {
  snes_catch_up(&g_snes, g_cpu.master_clock);
  cart_catch_up(&g_cart, g_cpu.master_clock);
}

// The interrupt frame as the hardware builds it, then the handler to its
// return through the dispatcher.
void run_interrupt(uint16_t vector, uint64_t deadline) {
  CpuState* cpu = &g_cpu;
  cpu->P = cpu_pack_p(cpu);
  uint32_t ret = g_frame.resume_address;
  if (!cpu->e) push8(cpu, uint8_t(ret >> 16));
  push8(cpu, uint8_t(ret >> 8));
  push8(cpu, uint8_t(ret));
  push8(cpu, cpu->P);
  cpu->I = 1;
  cpu->Dflag = 0;
  cpu->PB = 0;
  cpu->P = cpu_pack_p(cpu);
  bridge_set_deadline(deadline);
  bridge_dispatch_vector(cpu, read_vector(vector));
  if (uint32_t r = bridge_resume_pc()) g_frame.resume_address = r;
}

void run_main(uint64_t deadline) {
  bridge_set_deadline(deadline);
  // Where the generated tree has bodies for the main thread's resume
  // points, the slice stops there and the body takes over.
  int stops = 0;
  const uint32_t* stop_pcs = aot_main_entries(&stops);
  if (!stops) {
    bridge_run_main(&g_cpu, g_frame.resume_address);
    if (uint32_t r = bridge_resume_pc()) g_frame.resume_address = r;
    if (bridge_take_wai()) g_frame.program_waiting = 1;
    return;
  }
  // A body that reaches the next resume point ends its slice with the main
  // thread still running (a port handshake can pass dozens of them a
  // frame): go on at once, as the interpreted main thread would, unless the
  // frame is over, an interrupt is due, or no time passed.
  for (;;) {
    g_aot_main_resumed = false;
    uint64_t before = g_cpu.master_clock;
    bridge_run(&g_cpu, {.pc24 = g_frame.resume_address, .s_exit = g_cpu.S, .mode = kBridgeModeScheduler,
                        .stop_pcs = stop_pcs, .stop_count = stops});
    if (uint32_t r = bridge_resume_pc()) g_frame.resume_address = r;
    if (bridge_take_wai()) {
      g_frame.program_waiting = 1;
      break;
    }
    bool resumed = g_aot_main_resumed;
    g_aot_main_resumed = false;
    if (!resumed || g_cpu.master_clock >= deadline || g_cpu.master_clock == before) break;
    if (!g_cpu.I && irq_line()) break;
  }
}

// Super FX (and later Cx4, SA-1) interrupt requests join the console's line.
bool cart_coproc_irq_line() { return cart_irq_line(&g_cart); }

}  // namespace

void refresh_account_lines() {
  uint64_t now = g_cpu.master_clock;
  if (now >= g_frame.refresh_point) {
    g_frame.refresh_remainder += now - g_frame.refresh_point;
    if (g_frame.refresh_remainder >= kMasterPerLine) {
      uint64_t q = g_frame.refresh_remainder / kMasterPerLine;
      if (q > kRefreshMaxLines) {
        g_frame.refresh_remainder = 0;
      } else {
        g_frame.refresh_remainder %= kMasterPerLine;
        g_cpu.master_clock += kRefreshMasterPerLine * q;
      }
    }
  }
  g_frame.refresh_point = g_cpu.master_clock;
}

void refresh_skip() { g_frame.refresh_point = g_cpu.master_clock; }

void frame_reset_program() {
  g_frame.resume_address = 0;
  g_frame.program_waiting = 0;
}

void runtime_install_console_hooks() {
  g_offrails_read = offrails_read;
  g_frame_hooks.coproc_irq_line = cart_coproc_irq_line;
  g_ppu_history_frame_source = &g_frame.frame_counter;
}

void run_frame() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    runtime_install_console_hooks();
  }
  Snes* snes = &g_snes;
  CpuState* cpu = &g_cpu;
  // The screen shows a frame at every V-blank, busy CPU or not. A frame that
  // ran past further V-blanks (work that cannot stop at the deadline, such
  // as a general DMA of more than a frame) owes one frame each: the console
  // showed them while the CPU was still inside that work, so they run
  // nothing, and the host counts the same frames the screen does. Without
  // them every later picture would come one frame early.
  if (g_frame.frames_owed && g_frame.resume_address != 0) {
    g_frame.frames_owed--;
    ppu_frame_begin(snes->ppu);
    snes->hdma_deferred = 1;
    ppu_record_start(snes->ppu);
    return;
  }
  g_frame.frames_owed = 0;
  uint32_t to_vblank = cycles_to_line(snes, kVblankLine);
  uint64_t deadline = snes->cycles + (to_vblank ? to_vblank : kMasterPerFrame);

  if (g_frame.resume_address == 0) {
    g_frame.resume_address = read_vector(kVectorReset);
    snes->hdma_deferred = 1;
    g_irq_checks_off = false;
    ppu_record_start(snes->ppu);
  } else {
    ppu_frame_begin(snes->ppu);
    snes->hdma_deferred = 1;
    g_irq_checks_off = false;
    ppu_record_start(snes->ppu);
    if (snes->nmi_enabled) {
      snes->in_nmi = 1;
      g_frame.program_waiting = 0;
      run_interrupt(kVectorNmi, deadline);
      snes->in_nmi = 0;
      if (bridge_take_wai()) g_frame.program_waiting = 1;
    }
  }

  for (int round = 0; round < kFrameLoopRounds && cpu->master_clock < deadline; round++) {
    if (g_frame.program_waiting && irq_line()) g_frame.program_waiting = 0;
    if (!g_frame.program_waiting && (cpu->I || !irq_line())) run_main(deadline);
    if (cpu->master_clock >= deadline) break;
    if (!cpu->I && irq_line()) {
      g_frame.program_waiting = 0;
      run_interrupt(kVectorIrq, deadline);
      continue;
    }
    // Nothing can run until the scheduler raises something: skip to just
    // past the next IRQ point, or a line at a time.
    if (snes->cycles >= cpu->master_clock) {
      uint32_t f = cycles_to_irq(snes);
      uint64_t step = (f >= 1 && f <= kMasterPerLine - 1) ? f + 1 : kMasterPerLine;
      if (irq_point_here(snes)) step = 1;
      if (cpu->master_clock + step > deadline) step = deadline - cpu->master_clock;
      cpu->master_clock += step;
      refresh_skip();
    }
    catch_up_all();
  }

  if (cpu->master_clock < deadline) {
    cpu->master_clock = deadline;
    refresh_skip();
    catch_up_all();
  }
  for (int round = 0; round < kFrameCatchUpRounds && snes->cycles < deadline; round++) {
    uint64_t want = deadline - snes->cycles;
    uint64_t before = snes->cycles;
    snes_run_cycles(snes, want > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(want));
    if (snes->cycles == before) break;
  }
  cart_catch_up(&g_cart, cpu->master_clock);
  if (snes->cycles >= deadline + kMasterPerFrame) {
    uint64_t passed = (snes->cycles - deadline) / kMasterPerFrame;
    g_frame.frames_owed = uint8_t(passed > 255 ? 255 : passed);
  }
}
