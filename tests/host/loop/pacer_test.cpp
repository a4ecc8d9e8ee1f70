// Frame pacing: deadlines, giving up after a stall, keep_pace, decoupled
// presentation and the blend factor, and the sleeping, on a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/loop/pacer.h"

namespace {

constexpr double kRate = 60.0;
constexpr double kPeriod = 1.0 / kRate;

TEST(Pacer, ResetRepairsRatesAndDeadlines) {
  struct Case {
    double sim, present, want_sim, want_present;
  };
  const Case cases[] = {
      {60.0, 50.0, 60.0, 50.0},
      {0.0, -1.0, 60.098811862, 60.0},
      {NAN, INFINITY, 60.098811862, 60.0},
  };
  for (const Case& c : cases) {
    Pacer p;
    p.frames_simulated = 9;
    pacer_reset(&p, 5.0, c.sim, c.present);
    EXPECT_DOUBLE_EQ(p.simulation_rate, c.want_sim);
    EXPECT_DOUBLE_EQ(p.presentation_rate, c.want_present);
    EXPECT_EQ(p.next_simulation, 5.0);
    EXPECT_EQ(p.next_presentation, 5.0);
    EXPECT_EQ(p.frames_simulated, 0u);
  }
}

TEST(Pacer, AdvanceSimulationKeepsScheduleOrGivesUpAfterAStall) {
  struct Case {
    const char* name;
    double now;  // when the frame finished
    bool keep;
    double periods;
    double want_deadline;
  };
  const Case cases[] = {
      {"on time", 0.010, false, 1, kPeriod},
      {"late but within 5 ms", kPeriod + 0.004, false, 1, kPeriod},
      {"stalled: restart one period from now", kPeriod + 0.006, false, 1, kPeriod + 0.006 + kPeriod},
      {"stalled but keep_pace: frames run back to back", kPeriod + 0.5, true, 1, kPeriod},
      {"a frame of two periods", 0.010, false, 2, 2 * kPeriod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pacer p;
    pacer_reset(&p, 0.0, kRate, kRate);
    pacer_advance_simulation(&p, c.now, c.keep, c.periods);
    EXPECT_NEAR(p.next_simulation, c.want_deadline, 1e-12);
    EXPECT_EQ(p.frames_simulated, 1u);
  }
}

TEST(Pacer, KeepPaceCatchesUpWithoutResetting) {
  // Ten periods behind with keep_pace: the frames are due one after another
  // until the schedule is met again.
  Pacer p;
  pacer_reset(&p, 0.0, kRate, kRate);
  double now = 10 * kPeriod + 0.001;
  int back_to_back = 0;
  while (pacer_simulation_due(&p, now)) {
    pacer_advance_simulation(&p, now, true, 1);
    back_to_back++;
  }
  EXPECT_EQ(back_to_back, 11);
  // Without keep_pace the same stall costs one frame, then the schedule restarts.
  pacer_reset(&p, 0.0, kRate, kRate);
  int frames = 0;
  while (pacer_simulation_due(&p, now)) {
    pacer_advance_simulation(&p, now, false, 1);
    frames++;
  }
  EXPECT_EQ(frames, 1);
  EXPECT_NEAR(p.next_simulation, now + kPeriod, 1e-12);
}

TEST(Pacer, PresentationCountsSkippedPeriods) {
  Pacer p;
  pacer_reset(&p, 0.0, 60.0, 50.0);
  const double period = 1.0 / 50.0;
  pacer_advance_presentation(&p, 0.0);
  EXPECT_NEAR(p.next_presentation, period, 1e-12);
  EXPECT_EQ(p.presentations_skipped, 0u);
  // 3.5 periods late: three whole periods were skipped.
  pacer_advance_presentation(&p, period + 3.5 * period);
  EXPECT_EQ(p.presentations_skipped, 3u);
  EXPECT_NEAR(p.next_presentation, period + 4 * period, 1e-12);
  EXPECT_EQ(p.presentations, 2u);
}

TEST(Pacer, BlendFactorAndNextWake) {
  Pacer p;
  pacer_reset(&p, 0.0, kRate, 50.0);
  pacer_advance_simulation(&p, 0.0, false, 1);  // next frame due at 1/60
  struct Case {
    double now, want;
  };
  const Case cases[] = {
      {-1.0, 0.0},                 // far before: clamped to 0
      {0.0, 0.0},                  // a whole period before the deadline
      {kPeriod / 4, 0.25},
      {kPeriod / 2, 0.5},
      {kPeriod, 1.0},
      {kPeriod * 3, 1.0},          // clamped to 1
  };
  for (const Case& c : cases) EXPECT_NEAR(pacer_blend_factor(&p, c.now), c.want, 1e-9) << c.now;
  pacer_advance_presentation(&p, 0.0);  // next presentation at 1/50
  EXPECT_NEAR(pacer_next_wake(&p), kPeriod, 1e-12);
  p.next_simulation = 0.5;
  EXPECT_NEAR(pacer_next_wake(&p), 1.0 / 50, 1e-12);
}

TEST(Pacer, DecoupledPresentationAt50HzOver60HzSimulation) {
  // Simulate a second with frames at 60 Hz and presentations at 50 Hz: the
  // presentation count follows the presentation rate, not the frame rate.
  Pacer p;
  pacer_reset(&p, 0.0, 60.0, 50.0);
  double now = 0;
  int frames = 0, presents = 0;
  while (now < 1.0 - 1e-9) {
    if (pacer_simulation_due(&p, now)) {
      pacer_advance_simulation(&p, now, false, 1);
      frames++;
    }
    if (pacer_presentation_due(&p, now)) {
      pacer_advance_presentation(&p, now);
      presents++;
    }
    now = pacer_next_wake(&p);
  }
  EXPECT_EQ(frames, 60);
  EXPECT_EQ(presents, 50);
  EXPECT_EQ(p.presentations_skipped, 0u);
}

// A clock that only moves when the code sleeps or reads it.
struct FakeClock {
  static double t;
  static std::vector<uint32_t> sleeps;
  static double now() {
    t += 0.0001;  // every reading costs a tenth of a millisecond
    return t;
  }
  static void sleep(uint32_t ms) {
    sleeps.push_back(ms);
    t += ms / 1000.0;
  }
};
double FakeClock::t = 0;
std::vector<uint32_t> FakeClock::sleeps;

TEST(Pacer, WaitSleepsWholeMillisecondsThenYields) {
  FakeClock::t = 0;
  FakeClock::sleeps.clear();
  PacerClock clock{FakeClock::now, FakeClock::sleep};
  double end = pacer_wait_until(&clock, 0.0100);
  EXPECT_GE(end, 0.0100);
  EXPECT_LT(end, 0.0103);
  ASSERT_FALSE(FakeClock::sleeps.empty());
  // 9.9 ms remain at the first reading: sleep 9 (9.9 - 0.5 truncated).
  EXPECT_EQ(FakeClock::sleeps.front(), 9u);
  // Below 1.5 ms only zero-length sleeps follow.
  for (size_t i = 1; i < FakeClock::sleeps.size(); i++) EXPECT_EQ(FakeClock::sleeps[i], 0u) << i;
}

TEST(Pacer, WaitReturnsAtOnceWhenDue) {
  FakeClock::t = 1.0;
  FakeClock::sleeps.clear();
  PacerClock clock{FakeClock::now, FakeClock::sleep};
  pacer_wait_until(&clock, 0.5);
  EXPECT_TRUE(FakeClock::sleeps.empty());
}

}  // namespace
