/*
 * Handles CPU reads and writes of the joypad serial ports and the $4200-$421F registers: NMI and
 * IRQ flags, the $4212 status, the multiply and divide unit, the H/V timers and the DMA and HDMA
 * triggers. Reads of $4210 and $4211 clear their flags, and $4203 and $4206 compute their results
 * at once from the latched operands. A $420B write first plans the transfer at the current scan
 * position, then charges its cost through the hook or the scheduler, and only then runs the
 * channels, so the bytes land after the time has passed.
 */
#include "snes/io_regs.h"

#include <cstdio>
#include <cstdlib>

#include "snes/chips.h"
#include "snes/cpu/cpu_state.h"
#include "snes/joypad.h"
#include "snes/scheduler.h"
#include "snes/snes.h"
#include "platform/switches.h"

// When set, this receives each $420B transfer's cost in place of snes_run_cycles.
DmaTimeHook g_dma_time_hook = nullptr;
DmaRegObserver g_sdd1_dma_observer = nullptr;
uint8_t hdmaen_last = 0;
bool fast_rom = false;
bool g_generated_code_timed = false;

namespace {

// Tracing prints at most 20 $4200 writes and 30 $420B triggers, counted from the last
// io_regs_init.
bool g_reg_trace = false;
int g_trace_4200 = 0;
int g_trace_420b = 0;

// Lets generated code that polls $4212 without cycle accounting see time
// pass: the scan position moves 64 master cycles per read, `cycles` does not.
// Bodies that charge their own cycles see the clock instead: for them the
// step would leave the scan position ahead of `cycles` for good.
void advance_poll_position(Snes* snes) {
  uint32_t c = snes->hpos + 64, v = snes->vpos;
  if (v == 225 && snes->hpos == 0 && snes->auto_joy_enabled) {
    snes->auto_joy_timer = 4224;
    joypad_auto_read(snes);
  }
  // The busy timer drops by the same 64 cycles and stops at zero, so 4224 clears after 66 polls.
  if (snes->auto_joy_timer) snes->auto_joy_timer = snes->auto_joy_timer > 64 ? snes->auto_joy_timer - 64 : 0;
  if (c >= kMasterPerLine) {
    c -= kMasterPerLine;
    v++;
    if (v == 225) {
      snes->nmi_flag = 1;
      ppu_vblank_start();
    } else if (v >= kLinesPerFrame) {
      v = 0;
      snes->nmi_flag = 0;
      ppu_frame_wrap(snes->ppu);
      snes->irq_fired_this_frame = 0;
    }
  }
  snes->hpos = uint16_t(c);
  snes->vpos = uint16_t(v);
}

}  // namespace

void io_regs_init() {
  const char* t = process_switches().reg_trace;
  // Any non-empty value not starting with '0' turns tracing on.
  g_reg_trace = t && t[0] != '0';
  g_trace_4200 = g_trace_420b = 0;
  hdmaen_last = 0;
  fast_rom = false;
}

uint8_t snes_read_reg(Snes* snes, uint16_t addr) {
  switch (addr) {
    case 0x4016: return joypad_serial_read(snes, 0);
    case 0x4017: return joypad_serial_read(snes, 1);
    case 0x4210: {
      // Bit 7 reports a pending or running NMI, and the read clears both; the low bits always read
      // 2.
      uint8_t v = (snes->nmi_flag || snes->in_nmi) ? 0x82 : 0x02;
      snes->nmi_flag = 0;
      snes->in_nmi = 0;
      return v;
    }
    case 0x4211: {
      uint8_t v = snes->irq_flag ? 0x80 : 0;
      snes->irq_flag = 0;
      return v;
    }
    case 0x4212: {
      // The poll steps the position itself only when neither the interpreter nor timed generated
      // code moves the clock.
      if (!interp_active && !g_generated_code_timed) advance_poll_position(snes);
      uint8_t v = 0;
      if (snes->in_vblank || snes->vpos >= 225) v |= 0x80;
      if (snes->hpos >= 1024) v |= 0x40;
      if (snes->auto_joy_timer > 0) v |= 0x01;
      return v;
    }
    case 0x4213: return g_ports.io_pins & 0xC0;
    case 0x4214: return uint8_t(snes->quotient);
    case 0x4215: return uint8_t(snes->quotient >> 8);
    // mul_result holds either the product or the division remainder, whichever was computed last.
    case 0x4216: return uint8_t(snes->mul_result);
    case 0x4217: return uint8_t(snes->mul_result >> 8);
    default:
      if (addr >= 0x4218 && addr <= 0x421F) return joypad_auto_result(snes, addr);
      return 0;
  }
}

uint32_t dma_trigger_cost(Snes* snes, uint8_t mask) {
  // The scheduler stands at the CPU clock here (the write caught it up), so
  // its scan position is where the transfer begins.
  return dma_schedule(snes->dma, mask, uint32_t(snes->vpos) * kMasterPerLine + snes->hpos);
}

void snes_write_reg(Snes* snes, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x4016: joypad_strobe(snes, value); break;
    // Bit 0 enables auto-read, bit 4 the H IRQ, bit 5 the V IRQ, bit 7 the NMI. Turning auto-read
    // off cancels the busy timer, and disabling both IRQ sources drops a pending IRQ.
    case 0x4200:
      if (g_reg_trace && g_trace_4200 < 20) {
        g_trace_4200++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                value >> 7 & 1, value >> 4 & 1, value >> 5 & 1, value & 1);
      }
      snes->auto_joy_enabled = value & 1;
      if (!snes->auto_joy_enabled) snes->auto_joy_timer = 0;
      snes->h_irq_enabled = value >> 4 & 1;
      snes->v_irq_enabled = value >> 5 & 1;
      snes->nmi_enabled = value >> 7 & 1;
      if (!snes->h_irq_enabled && !snes->v_irq_enabled) snes->irq_flag = 0;
      break;
    case 0x4201:
      // A falling edge of bit 7 (1, then 0) latches the PPU counters.
      if (!(value & 0x80) && snes->wrio_latch) ppu_latch_counters(snes->ppu);
      snes->wrio_latch = value >> 7;
      joypad_set_io_pins(value);
      break;
    case 0x4202: snes->mul_a = value; break;
    // The product is ready at once: $4202=$12 then $4203=$10 gives $0120.
    case 0x4203: snes->mul_result = uint16_t(snes->mul_a * value); break;
    case 0x4204: snes->dividend = uint16_t((snes->dividend & 0xFF00) | value); break;
    case 0x4205: snes->dividend = uint16_t((snes->dividend & 0x00FF) | (value << 8)); break;
    case 0x4206:
      // 1000 / 7 gives quotient 142 and remainder 6; dividing by zero gives $FFFF with the
      // dividend as remainder.
      if (value) {
        snes->quotient = uint16_t(snes->dividend / value);
        snes->mul_result = uint16_t(snes->dividend % value);
      } else {
        snes->quotient = 0xFFFF;
        snes->mul_result = snes->dividend;
      }
      break;
    // The timers are 9-bit: the low register sets bits 0-7, the high one only bit 8.
    case 0x4207: snes->h_timer = uint16_t((snes->h_timer & 0x100) | value); break;
    case 0x4208: snes->h_timer = uint16_t((snes->h_timer & 0xFF) | ((value & 1) << 8)); break;
    case 0x4209:
      snes->v_timer = uint16_t((snes->v_timer & 0x100) | value);
      // Counts writes during the picture that set the V timer to a line already passed, keeping
      // the last value and line.
      if (snes->v_irq_enabled && snes->vpos <= 224 && snes->v_timer < snes->vpos) {
        snes->v_timer_behind_writes++;
        snes->v_timer_behind_value = snes->v_timer;
        snes->v_timer_behind_vpos = snes->vpos;
      }
      break;
    case 0x420A: snes->v_timer = uint16_t((snes->v_timer & 0xFF) | ((value & 1) << 8)); break;
    case 0x420B: {
      // A zero mask starts nothing and charges no time.
      if (!value) break;
      if (g_reg_trace && g_trace_420b < 30) {
        g_trace_420b++;
        for (int ch = 0; ch < 8; ch++) {
          if (!(value & (1 << ch))) continue;
          uint32_t src = dma_channel_source(snes->dma, ch);
          fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch,
                  dma_channel_bbus(snes->dma, ch), src >> 16, src & 0xFFFF,
                  dma_channel_bytes(snes->dma, ch) & 0xFFFF);
        }
      }
      // The cost is taken before the time is charged, while the scan position still marks where
      // the transfer starts.
      uint32_t cost = dma_trigger_cost(snes, value);
      // Set-up time, then each channel's own before its first byte.
      ppu_record_transfer_begin(snes->vpos, uint32_t(snes->hpos) + 12 + 8);
      if (g_dma_time_hook)
        g_dma_time_hook(cost);
      else
        snes_run_cycles(snes, cost);
      dma_start(snes->dma, value, false);
      dma_run(snes->dma);
      ppu_record_transfer_end();
      break;
    }
    case 0x420C:
      // No time is charged here: the mask is only handed to the channels as an HDMA start.
      hdmaen_last = value;
      ppu_log_io(0x420C, snes->vpos, value);
      dma_start(snes->dma, value, true);
      break;
    default: break;
  }
}
