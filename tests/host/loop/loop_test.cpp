// The main loop headless: frame limits, pacing on and off, turbo, decoupled
// presentation, hotkeys through real key events, pause, quit, scripts and
// the state trace.
#include <algorithm>
#include <fstream>

#include "snes/snes.h"

#include "tests/host/host_test_util.h"
#include "tests/host/loop/loop_fixture.h"
#include "tests/support/env_switches.h"

namespace {

using looptest::Fake;
using looptest::LoopFixture;

TEST_F(LoopFixture, RunFramesOneRunsOnePresentedFrame) {
  env_set("TALVOR_RUN_FRAMES", "1");
  start();
  const LoopResult* r = loop_run();
  EXPECT_STREQ(r->exit_reason, "RUN_FRAMES reached");
  EXPECT_EQ(r->frames, 1u);
  EXPECT_EQ(r->presentations, 1u);
  EXPECT_EQ(Fake::inputs.size(), 1u);
  EXPECT_EQ(Fake::draws, 1);
  // Player 1 reads the keyboard by default: port 1 has a device, port 2 none.
  EXPECT_EQ(Fake::inputs[0], kInputPort1Device);
}

TEST_F(LoopFixture, PacedFramesFollowTheSimulationRate) {
  // Thirty-one frames span thirty periods between the first and the last, which at 60 Hz is 0.5 s
  // of fake clock.
  env_set("TALVOR_RUN_FRAMES", "31");
  d.frame_rate = 60.0;
  start();
  double begin = Fake::t;
  loop_run();
  EXPECT_EQ(Fake::inputs.size(), 31u);
  // 30 periods of 1/60 s pass between the first and the last frame.
  EXPECT_NEAR(Fake::t - begin, 30.0 / 60.0, 0.01);
  EXPECT_FALSE(Fake::sleeps.empty());
  // A period is about 16.7 ms, so no single sleep should exceed the 16 whole milliseconds that fit
  // inside one.
  for (uint32_t ms : Fake::sleeps) EXPECT_LE(ms, 16u);
}

TEST_F(LoopFixture, DisableFrameDelayNeverSleepsAndPresentsEveryFrame) {
  env_set("TALVOR_RUN_FRAMES", "20");
  // With the frame delay off the loop never waits, so every frame is presented and the swap mode
  // stays at 0.
  g_config.s.disable_frame_delay = true;
  start();
  const LoopResult* r = loop_run();
  EXPECT_TRUE(Fake::sleeps.empty());
  EXPECT_EQ(r->presentations, 20u);
  // The pacer follows the clock after every frame.
  EXPECT_NEAR(g_loop.pacer.next_simulation, Fake::t, 0.01);
  EXPECT_EQ(video_swap_mode(), 0);
}

// Turbo drops pacing and shows only frames whose number is a multiple of 16.
TEST_F(LoopFixture, TurboPresentsEvery16thFrameWithoutPacing) {
  env_set("TALVOR_RUN_FRAMES", "40");
  start();
  loop_hotkey(kCmdTurbo, true);
  const LoopResult* r = loop_run();
  EXPECT_EQ(r->frames, 40u);
  // Of frames 1 to 40, only 16 and 32 qualify, hence two presentations.
  EXPECT_EQ(r->presentations, 2u);  // frames 16 and 32
  EXPECT_TRUE(Fake::sleeps.empty());
  EXPECT_EQ(g_snes.skip_draw, 1);  // frame 41 would not be shown either
  loop_hotkey(kCmdTurbo, false);
  EXPECT_FALSE(g_loop.turbo);
}

// Presentation-rate callback that ignores its argument and always reports 50 Hz, so presentation
// runs apart from the 60 Hz simulation.
double fifty(double) { return 50.0; }

TEST_F(LoopFixture, DecoupledPresentationAtTheTitlesRate) {
  env_set("TALVOR_RUN_FRAMES", "120");
  d.frame_rate = 60.0;
  d.presentation_rate = fifty;
  d.compose_picture = Fake::compose;
  start();
  EXPECT_EQ(video_swap_mode(), 0);  // the title paces presentation itself
  const LoopResult* r = loop_run();
  EXPECT_EQ(r->frames, 120u);
  // Two seconds at 50 Hz, give or take the first and the last.
  EXPECT_GE(r->presentations, 99u);
  EXPECT_LE(r->presentations, 102u);
  bool partial = false;
  for (float b : Fake::blends) {
    EXPECT_GE(b, 0.0f);
    EXPECT_LE(b, 1.0f);
    // At least one blend must land strictly between 0 and 1; that shows pictures are interpolated
    // between frames rather than only copied.
    partial |= b > 0.0f && b < 1.0f;
  }
  EXPECT_TRUE(partial);
}

// Record what the loop's load hook was given; the test zeroes g_loads itself before using it.
int g_loads = 0, g_load_slot = -1;
bool fake_load(int slot) {
  g_loads++;
  g_load_slot = slot;
  return true;
}

TEST_F(LoopFixture, PauseStillTakesHotkeysButRunsNoFrame) {
  start();
  g_loop_states.load_slot = fake_load;
  g_loads = 0;
  // Both keys are queued before the pass, so one pass handles pause and load together.
  push_key(SDLK_P, true, SDL_KMOD_LSHIFT);  // Pause
  push_key(SDLK_F3, true);                  // Load slot 2
  EXPECT_TRUE(loop_pass());
  EXPECT_TRUE(g_loop.paused);
  EXPECT_EQ(g_loads, 1);
  EXPECT_EQ(g_load_slot, 2);
  EXPECT_EQ(Fake::resets, 1);  // the post-load actions ran
  EXPECT_TRUE(Fake::inputs.empty());
  // A paused pass runs no frame and instead sleeps a fixed 16 ms.
  EXPECT_EQ(Fake::sleeps.back(), 16u);
  EXPECT_TRUE(loop_pass());
  EXPECT_TRUE(Fake::inputs.empty());
  push_key(SDLK_P, true, SDL_KMOD_LSHIFT);
  // After unpausing, the first frame may still wait on its deadline, so a few passes are allowed
  // before exactly one input is expected.
  for (int i = 0; i < 3 && Fake::inputs.empty(); i++) loop_pass();
  EXPECT_EQ(Fake::inputs.size(), 1u);
}

TEST_F(LoopFixture, KeyMapControlsReachTheInputWord) {
  start();
  push_key(SDLK_UP, true);
  push_key(SDLK_X, true);  // A
  while (Fake::inputs.empty()) loop_pass();
  // Only the low twelve bits are compared, leaving out other bits of the word such as the
  // port-device value from the first test.
  EXPECT_EQ(Fake::inputs[0] & 0xFFF, uint32_t(kPadUp | kPadA));
  push_key(SDLK_UP, false);
  push_key(SDLK_X, false);
  size_t n = Fake::inputs.size();
  while (Fake::inputs.size() == n) loop_pass();
  EXPECT_EQ(Fake::inputs.back() & 0xFFF, 0u);
}

TEST_F(LoopFixture, QuitEventEndsTheLoop) {
  start();
  SDL_Event e{};
  e.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&e);
  const LoopResult* r = loop_run();
  EXPECT_STREQ(r->exit_reason, "SDL_QUIT event");
  // The quit event is handled before any frame runs.
  EXPECT_EQ(r->frames, 0u);
}

TEST_F(LoopFixture, HotkeysWithoutTheirServices) {
  start();
  struct Case {
    int command;
    const char* output;
  };
  testing::internal::CaptureStdout();
  loop_hotkey(kCmdVolumeUp, true);
  EXPECT_EQ(g_config.s.volume, 100);
  EXPECT_TRUE(g_config.changed_at_run_time);
  loop_hotkey(kCmdVolumeDown, true);
  loop_hotkey(kCmdVolumeDown, false);  // releases do nothing
  EXPECT_EQ(g_config.s.volume, 95);
  bool renderer = g_config.s.new_renderer;
  loop_hotkey(kCmdToggleRenderer, true);
  EXPECT_NE(g_config.s.new_renderer, renderer);
  loop_hotkey(kCmdToggleWidescreen, true);
  std::string out = testing::internal::GetCapturedStdout();
  // The message printed depends on the renderer's new value, so the search follows the toggle
  // rather than a fixed text.
  EXPECT_NE(out.find(g_config.s.new_renderer ? "New renderer = 1\n" : "New renderer = 0\n"), std::string::npos);
  EXPECT_NE(out.find("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n"),
            std::string::npos);
  EXPECT_EQ(g_video.margin, 0);
  // No in-game launcher in this title: the key asks for nothing.
  loop_hotkey(kCmdOpenLauncher, true);
  EXPECT_FALSE(g_loop.request_launcher);
  // Reset without a console reset still runs the post-load actions.
  loop_hotkey(kCmdReset, true);
  EXPECT_EQ(Fake::resets, 1);
  EXPECT_TRUE(g_loop.resync);
  // Screenshots need the OpenGL presenter.
  testing::internal::CaptureStdout();
  loop_hotkey(kCmdScreenshot, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  loop_hotkey(kCmdToggleFrameBlend, true);
  EXPECT_TRUE(g_config.s.frame_blend);
  EXPECT_NE(g_video.blender, nullptr);
  // Each vsync press flips the swap mode, 1 then back to 0.
  loop_hotkey(kCmdToggleVSync, true);  // the fixture starts with vsync off
  EXPECT_EQ(g_config.s.vsync, kVSyncOn);
  EXPECT_EQ(g_video.swap_mode, 1);
  loop_hotkey(kCmdToggleVSync, true);
  EXPECT_EQ(g_video.swap_mode, 0);
  loop_hotkey(kCmdToggleRunAhead, true);
  EXPECT_EQ(g_config.s.run_ahead, 1);
}

TEST_F(LoopFixture, ScriptEndsTheLoop) {
  hosttest::ScratchDir dir("loop_script");
  struct Case {
    const char* text;
    const char* reason;
    bool timed_out;
    uint32_t frames;
  };
  const Case cases[] = {
      {"press start 2\nquit\n", "script quit", false, 3},
      {"until 100 == 1 2\n", "script until timed out", true, 2},
  };
  start();
  // Every case reuses the started fixture; a new script is loaded and the loop prepared again
  // before each run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hosttest::write_file(dir / "s.txt", c.text);
    testing::internal::CaptureStdout();
    LaunchOptions options{};
    options.script_path.given = true;
    snprintf(options.script_path.text, sizeof options.script_path.text, "%s", (dir / "s.txt").c_str());
    loop_startup_script(options);
    loop_prepare();
    const LoopResult* r = loop_run();
    // The script's printed output is captured only to keep it off the console.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(r->exit_reason, c.reason);
    EXPECT_EQ(r->script_timed_out, c.timed_out);
    EXPECT_EQ(r->frames, c.frames);
  }
}

TEST_F(LoopFixture, StateTraceWritesOneLinePerFrame) {
  hosttest::ScratchDir dir("loop_trace");
  env_set("TALVOR_RUN_FRAMES", "4");
  env_set("TALVOR_STATE_TRACE", (dir / "trace.txt").c_str());
  // Four frames with tracing from frame 3 leave two lines, for frames 3 and 4.
  env_set("TALVOR_STATE_TRACE_START_FRAME", "3");
  start();
  loop_run();
  env_unset("TALVOR_STATE_TRACE_START_FRAME");
  std::string text = hosttest::read_file(dir / "trace.txt");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.rfind("3,", 0), 0u) << text;
  // frame, CRC-32 of work RAM, then A X Y S D DB PB P.
  int commas = int(std::count(text.begin(), text.begin() + long(text.find('\n')), ','));
  EXPECT_EQ(commas, 9);
}

TEST_F(LoopFixture, FrameTimingAndProfileReports) {
  hosttest::ScratchDir dir("loop_timing");
  env_set("TALVOR_RUN_FRAMES", "3");
  env_set("TALVOR_FRAME_TIMING", (dir / "timing.csv").c_str());
  start();
  EXPECT_TRUE(g_loop.profile.on);
  loop_run();
  std::string text = hosttest::read_text(dir / "timing.csv");
  EXPECT_EQ(text.rfind("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,"
                       "trace_ms,hook_ms,events_ms,wait_ms\n",
                       0),
            0u);
  // One header line plus one line for each of the three frames gives four newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  // Guest time is accumulated, proving the profile saw the frames.
  EXPECT_GT(g_loop.profile.totals[kStageGuest].total, 0.0);
}

}  // namespace
