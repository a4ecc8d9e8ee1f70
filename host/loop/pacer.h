#pragma once
// Frame pacing: when the console is due to run its next frame, and, when the
// title presents at a rate of its own, when the next presentation is due.
#include <cstdint>

constexpr double kPacerStallSeconds = 0.005;  // further behind than this: give up catching up
constexpr double kPacerDefaultSimRate = 60.098811862;
constexpr double kPacerDefaultPresentRate = 60.0;

struct Pacer {
  double next_simulation;    // seconds on the monotonic clock
  double next_presentation;  // seconds
  double simulation_rate;    // Hz
  double presentation_rate;  // Hz
  uint64_t frames_simulated;
  uint64_t presentations;
  uint64_t presentations_skipped;
};

void pacer_reset(Pacer* p, double now, double simulation_rate, double presentation_rate);
bool pacer_simulation_due(const Pacer* p, double now);
bool pacer_presentation_due(const Pacer* p, double now);
// After a frame that took `periods` frame periods. Unless keep is set, a
// schedule more than kPacerStallSeconds behind restarts one period from now.
void pacer_advance_simulation(Pacer* p, double now, bool keep, double periods);
// After a presentation; whole periods that passed unpresented are counted.
void pacer_advance_presentation(Pacer* p, double now);
// How far the simulation is into its next frame, 0..1.
double pacer_blend_factor(const Pacer* p, double now);
double pacer_next_wake(const Pacer* p);

// The clock the waiting uses; tests replace it.
struct PacerClock {
  double (*now)();
  void (*sleep_ms)(uint32_t ms);
};
// The platform's clock and sleep.
const PacerClock* pacer_platform_clock();
// Sleeps until `deadline`: whole milliseconds less half a millisecond while
// more than 1.5 ms remain, then zero-length sleeps. Returns the clock at exit.
double pacer_wait_until(const PacerClock* clock, double deadline);
