#pragma once
// A console whose audio unit is reset and whose APU clock path starts from
// power-on, plus two small SPC700 programs: one that keeps a tone playing and
// one that echoes port 0 back to the CPU.
#include <cstdint>

#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/apu/sdsp.h"
#include "snes/cart/cart.h"
#include "snes/cpu_bus.h"
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"
#include "tests/snes/apu/apu_test_support.h"

namespace synctest {

constexpr uint16_t kProgram = 0x0200;
constexpr uint64_t kFrameMaster = 357368;
constexpr uint64_t kFrameApu = 17088;
constexpr uint32_t kFrameSamples = 534;

// Dummy console, unit reset, APU clock path at power-on. The wall-clock
// fallback of the coarse path is off (as with run-ahead) so that runs are
// deterministic; tests of that fallback switch it back on.
inline Apu* fresh_console() {
  snes_create(nullptr, 0);
  Apu* apu = g_snes.apu;
  apu_reset(apu);
  g_cpu.master_clock = 0;
  g_snes.apu_catch_up = 0;
  interp_active = false;
  g_cart.type = CART_UNKNOWN;
  g_apu_sync = {};
  g_apu_sync.speculative = 0;
  apu_sync_reset(0);
  apu_resampler_reset();
  apu_set_output_rate(int(kApuSampleRate));
  g_apu_audio_stats = {};
  apu_sync_set_lock(nullptr, nullptr);
  apu_sync_set_frame_tick(nullptr);
  apu_sync_set_runahead_enabled(true);
  return apu;
}

// Voice 0 plays a looping one-block square wave (BRR range 12, nibbles +7 and
// -7) at pitch $1000 with a fixed direct gain, full master volume, no echo;
// the processor then spins on BRA $.
inline void load_tone_program(Apu* apu, uint8_t pitch_high = 0x10) {
  uint8_t* ram = apu->ram;
  ram[0x0300] = 0x00;  // directory entry 0: start and loop at $0400
  ram[0x0301] = 0x04;
  ram[0x0302] = 0x00;
  ram[0x0303] = 0x04;
  const uint8_t data[8] = {0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99};
  apu_test::brr_block(ram, 0x0400, 0xC3, data);

  apu_test::SpcAsm a{ram, kProgram};
  a.dsp(0x6C, 0x20);  // out of soft reset, unmuted, echo writes off
  a.dsp(0x5D, 0x03);
  a.dsp(0x00, 0x7F);
  a.dsp(0x01, 0x7F);
  a.dsp(0x02, 0x00);
  a.dsp(0x03, pitch_high);
  a.dsp(0x04, 0x00);
  a.dsp(0x05, 0x00);  // ADSR off...
  a.dsp(0x07, 0x7F);  // ...direct gain
  a.dsp(0x0C, 0x7F);
  a.dsp(0x1C, 0x7F);
  a.dsp(0x4C, 0x01);
  a.b({0x2F, 0xFE});  // BRA $
  apu->spc.PC = kProgram;
}

// loop: MOV A,$F4 ; MOV $F4,A ; BRA loop  (11 APU cycles a pass)
inline void load_echo_program(Apu* apu) {
  apu_test::SpcAsm a{apu->ram, kProgram};
  a.b({0xE4, 0xF4, 0xC4, 0xF4});
  a.branch_to(0x2F, kProgram);
  apu->spc.PC = kProgram;
}

// The frame step's calls into the APU clock path: begin, the CPU clock moves
// on, the frame counter grows, end.
struct FrameDriver {
  uint32_t frames = 0;
  bool frame_periods_on = true;
  void begin() { apu_sync_frame_begin(g_cpu.master_clock, frames, frame_periods_on); }
  void end() {
    frames++;
    apu_frame_boundary(g_cpu.master_clock, frames);
  }
  void frame(uint64_t master_cycles) {
    begin();
    g_cpu.master_clock += master_cycles;
    end();
  }
};

}  // namespace synctest
