#include "snes/scheduler.h"

#include "snes/chips.h"
#include "snes/joypad.h"
#include "snes/snes.h"

// When set, snes_run_cycles skips the H/V IRQ checks.
bool g_irq_checks_off = false;

namespace {

// Runs when vpos wraps to 0: it clears NMI, wraps the PPU frame, restarts HDMA unless deferred,
// and counts a frame in which an enabled IRQ never fired.
void wrap_frame(Snes* snes) {
  snes->nmi_flag = 0;
  ppu_frame_wrap(snes->ppu);
  if (!snes->hdma_deferred) hdma_init(snes->dma);
  if ((snes->h_irq_enabled || snes->v_irq_enabled) && !snes->irq_fired_this_frame) {
    snes->irq_missed_frames++;
    snes->irq_missed_v_timer = snes->v_timer;
  }
  snes->irq_fired_this_frame = 0;
}

}  // namespace

uint32_t snes_run_cycles(Snes* snes, uint32_t n) {
  uint32_t c = snes->hpos, v = snes->vpos, r = 0;
  while (n > 0) {
    // A step ends at the line end, at the request's end, or at column 1024 on visible lines, where
    // HDMA runs.
    uint32_t s = kMasterPerLine - c;
    if (n < s) s = n;
    if (v < 225 && c < 1024 && s > 1024 - c) s = 1024 - c;

    if (snes->auto_joy_enabled && v == 225 && c == 0) {
      snes->auto_joy_timer = 4224;
      joypad_auto_read(snes);
    }
    if (snes->auto_joy_timer) snes->auto_joy_timer = snes->auto_joy_timer > s ? snes->auto_joy_timer - s : 0;

    if (!g_irq_checks_off && (snes->h_irq_enabled || snes->v_irq_enabled)) {
      // The IRQ point is h_timer * 4 cycles into the line, or 0 with only V enabled; with only H
      // enabled every line matches.
      uint32_t p = snes->h_irq_enabled ? uint32_t(snes->h_timer) * 4 : 0;
      bool on_line = snes->v_irq_enabled ? (v == snes->v_timer) : true;
      if (on_line && p < kMasterPerLine) {
        // A point already behind c is not fired; it is recorded once per line and column pair, and
        // only while no IRQ fired this frame.
        if (p < c) {
          uint32_t point = v * 0x10000 + p;
          if (!snes->irq_fired_this_frame && point != snes->irq_last_passed_point) {
            snes->irq_points_passed++;
            snes->irq_last_passed_point = point;
            snes->irq_last_passed_line = uint16_t(v);
            snes->irq_last_passed_late = uint16_t(c - p);
          }
        } else if (p < c + s) {
          snes->irq_count++;
          snes->irq_flag = 1;
          snes->irq_fired_this_frame = 1;
          snes->hpos = uint16_t(p + 1);
          snes->vpos = uint16_t(v);
          snes->in_vblank = v >= 225;
          snes->cycles += r + (p - c) + 1;
          return r + (p - c) + 1;
        }
      }
    }

    c += s;
    n -= s;
    r += s;
    // Because the step was cut at 1024, a visible line reaches exactly 1024 here and runs HDMA;
    // its line end comes in a later step.
    if (!snes->hdma_deferred && v < 225 && c == 1024) {
      hdma_line(snes->dma);
    } else if (c >= kMasterPerLine) {
      c = 0;
      v++;
      if (v == 225) {
        snes->nmi_flag = 1;
        ppu_vblank_start();
      } else if (v == kLinesPerFrame) {
        v = 0;
        wrap_frame(snes);
      }
    }
  }
  snes->hpos = uint16_t(c);
  snes->vpos = uint16_t(v);
  snes->in_vblank = v >= 225;
  snes->cycles += r;
  return r;
}

void snes_catch_up(Snes* snes, uint64_t clock) {
  // A clock behind the counter only resets it, and nothing runs.
  if (clock < snes->cycles) {
    snes->cycles = clock;
    return;
  }
  while (snes->cycles < clock) {
    uint64_t want = clock - snes->cycles;
    // Spans beyond 32 bits are run in pieces.
    uint32_t piece = want > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(want);
    uint32_t ran = snes_run_cycles(snes, piece);
    if (ran < piece) break;  // stopped just past an IRQ point
  }
}

uint32_t cycles_to_irq(const Snes* snes) {
  // 0 means no IRQ enabled or one already flagged. With only H enabled, the result is the distance
  // to the next point, which is a full line when hpos sits exactly on it; an h_timer above 340
  // counts as column 0.
  if (snes->irq_flag || (!snes->h_irq_enabled && !snes->v_irq_enabled)) return 0;
  uint32_t a = 0;
  if (snes->h_irq_enabled) a = snes->h_timer > 340 ? 0 : uint32_t(snes->h_timer) * 4;
  if (!snes->v_irq_enabled) return snes->hpos < a ? a - snes->hpos : a - snes->hpos + kMasterPerLine;
  if (snes->v_timer >= kLinesPerFrame) return 0;
  int64_t e = int64_t(snes->v_timer) - snes->vpos;
  if (snes->v_timer < snes->vpos) e += kLinesPerFrame;
  // When already on the IRQ line and past the point, the next one is a whole frame away.
  if (e == 0) e = snes->hpos < a ? 0 : kLinesPerFrame;
  int64_t answer = e * kMasterPerLine + a - snes->hpos;
  return answer > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(answer);
}

uint32_t cycles_to_line(const Snes* snes, int line) {
  if (line >= int(kLinesPerFrame) || line < 0) return 0;
  if (snes->vpos == line && snes->hpos == 0) return 0;
  int lines = line - snes->vpos;
  // Past the start of the wanted line already: the next one is a frame away
  // (the plain difference would go negative and wrap).
  if (lines < 0 || (lines == 0 && snes->hpos > 0)) lines += kLinesPerFrame;
  return uint32_t(lines) * kMasterPerLine - snes->hpos;
}
