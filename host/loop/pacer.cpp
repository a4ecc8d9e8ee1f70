/*
 * Keeps two independent deadlines, simulation and presentation, on the caller's clock. pacer_reset
 * sets both to now, the advance calls move each one forward by periods, and pacer_next_wake
 * returns the sooner.
 */
#include "host/loop/pacer.h"

#include <cmath>

#include "platform/clock.h"

// NaN, infinite, zero or negative rates fall back to the defaults, so later divisions by the rate
// stay finite.
static double usable_rate(double rate, double fallback) {
  return std::isfinite(rate) && rate > 0 ? rate : fallback;
}

void pacer_reset(Pacer* p, double now, double simulation_rate, double presentation_rate) {
  p->next_simulation = now;
  p->next_presentation = now;
  p->simulation_rate = usable_rate(simulation_rate, kPacerDefaultSimRate);
  p->presentation_rate = usable_rate(presentation_rate, kPacerDefaultPresentRate);
  p->frames_simulated = 0;
  p->presentations = 0;
  p->presentations_skipped = 0;
}

bool pacer_simulation_due(const Pacer* p, double now) { return now >= p->next_simulation; }
bool pacer_presentation_due(const Pacer* p, double now) { return now >= p->next_presentation; }

void pacer_advance_simulation(Pacer* p, double now, bool keep, double periods) {
  p->next_simulation += periods / p->simulation_rate;
  p->frames_simulated++;
  // For example, at 60 Hz and 10 ms behind after advancing, the schedule restarts one period ahead
  // instead of running catch-up frames.
  if (!keep && now - p->next_simulation > kPacerStallSeconds) p->next_simulation = now + 1.0 / p->simulation_rate;
}

void pacer_advance_presentation(Pacer* p, double now) {
  double period = 1.0 / p->presentation_rate;
  double late = now - p->next_presentation;
  // For example, with a 16.7 ms period and 40 ms late, two periods are counted as skipped and the
  // deadline moves three periods, landing 10 ms after now.
  double skipped = std::floor((late > 0 ? late : 0) / period);
  p->presentations_skipped += uint64_t(skipped);
  p->presentations++;
  p->next_presentation += (skipped + 1) * period;
}

double pacer_blend_factor(const Pacer* p, double now) {
  // For example, at 60 Hz with the next frame 5 ms away: 1 - 0.005*60 = 0.7. The result is clamped
  // to 0..1.
  double f = 1.0 - (p->next_simulation - now) * p->simulation_rate;
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

double pacer_next_wake(const Pacer* p) {
  return p->next_simulation < p->next_presentation ? p->next_simulation : p->next_presentation;
}

static const PacerClock kPlatformClock = {platform_seconds, platform_sleep_ms};
const PacerClock* pacer_platform_clock() { return &kPlatformClock; }

double pacer_wait_until(const PacerClock* clock, double deadline) {
  double now = clock->now();
  while (now < deadline) {
    double remaining_ms = (deadline - now) * 1000.0;
    // For example, 10 ms remaining sleeps 9 ms (9.5 truncated), then the clock is read again.
    clock->sleep_ms(remaining_ms > 1.5 ? uint32_t(remaining_ms - 0.5) : 0);
    now = clock->now();
  }
  return now;
}
