// Run-ahead on the demo title, played by its input script: the picture
// shown at each frame is the plain run's picture depth frames later while
// the input holds, and work RAM and sound stay those of the plain run.
#include <gtest/gtest.h>

#include "persist/runahead.h"
#include "tests/persist/state_run.h"
#include "tests/titles/demo_harness.h"

namespace {

using namespace demo_test;
using namespace state_run;

constexpr int kFrames = 420;  // title, both players joining, the sweeps

// The script step reads g_ram, so the buttons it returns depend on the game's state; that is why
// the run-ahead loop checks each word it gets against the plain run's.
uint32_t script_input(ScriptRun* run) {
  uint32_t buttons = script_step(&run->script, g_ram, nullptr);
  return input_compose_word(0, 0, buttons, true, run->script.port2_device);
}

struct Shown {
  Screen* screen;
  std::vector<uint32_t> picture;
};

// Called for each frame the run-ahead runs; every frame is drawn, but only a frame flagged present
// has its pixels copied into picture.
void output(int present, void* data) {
  Shown* shown = static_cast<Shown*>(data);
  draw_frame();
  if (present) shown->picture = shown->screen->pixels;
}

TEST(DemoRunAhead, PictureIsDepthFramesAheadGameAndSoundUnchanged) {
  std::vector<uint8_t> image = rom_image();
  ASSERT_FALSE(image.empty());
  Screen screen;
  ASSERT_TRUE(boot(image));
  screen.attach();
  ScriptRun plain_script;
  ASSERT_TRUE(load_script(&plain_script, script_path()));
  Recording plain;
  std::vector<uint32_t> inputs;
  size_t plain_samples = 0;
  // The plain run goes kRunAheadMax frames past kFrames so that inputs[f + k] and pictures[f +
  // depth] exist for every checked frame; its sample count is taken at frame kFrames - 1 to match
  // the run-ahead loop's length.
  for (int f = 0; f < kFrames + kRunAheadMax; f++) {
    uint32_t word = script_input(&plain_script);
    inputs.push_back(word);
    run(&screen, f, 1, [word](int) { return word; }, &plain);
    if (f == kFrames - 1) plain_samples = plain.samples.size();
  }

  for (int depth = 1; depth <= kRunAheadMax; depth++) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    ASSERT_TRUE(boot(image));
    screen.attach();
    ScriptRun script;
    ASSERT_TRUE(load_script(&script, script_path()));
    Shown shown{&screen, {}};
    set_runahead_output(output, &shown);
    set_runahead_frames(depth);
    Recording ahead;
    int compared = 0, moving = 0;
    for (int f = 0; f < kFrames; f++) {
      uint32_t word = script_input(&script);
      ASSERT_EQ(word, inputs[f]) << "the script saw another game at frame " << f;
      ASSERT_TRUE(runahead_frame(word));
      drain_samples(&ahead.samples);
      ASSERT_TRUE(std::equal(g_ram, g_ram + kWramSize, plain.wram[f].begin())) << "work RAM after frame " << f;
      bool held = true;
      // The picture can only match when the script really holds the word for the frames run ahead:
      // at depth 2 and frame 10, inputs[11] and inputs[12] must both equal inputs[10].
      for (int k = 1; k <= depth; k++) held = held && inputs[f + k] == word;
      if (held) {
        ASSERT_TRUE(shown.picture == plain.pictures[f + depth]) << "picture shown at frame " << f;
        compared++;
        // Counts compared frames whose picture changes within depth frames, so a still screen
        // cannot pass the test alone.
        if (plain.pictures[f + depth] != plain.pictures[f]) moving++;
      }
    }
    EXPECT_GT(compared, kFrames / 2);
    EXPECT_GT(moving, 0);
    ASSERT_EQ(ahead.samples.size(), plain_samples) << "samples of the real frames only";
    EXPECT_TRUE(std::equal(ahead.samples.begin(), ahead.samples.end(), plain.samples.begin()))
        << "sound differs from the plain run";
    set_runahead_frames(0);
    set_runahead_output(nullptr, nullptr);
  }
  free_runahead_buffer();
}

}  // namespace
