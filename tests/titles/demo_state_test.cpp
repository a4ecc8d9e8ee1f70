// Save states of the demo title: taken in the middle of a game played by the
// input script, the state replays the same frames (pictures, work RAM, sound)
// after it is applied, battery RAM included.
#include <gtest/gtest.h>

#include "tests/persist/state_run.h"
#include "tests/titles/demo_harness.h"

namespace {

using namespace demo_test;
using namespace state_run;

// The script's frames as an input function: a copy of the run taken at the
// save replays the same buttons after the load.
struct ScriptInput {
  ScriptRun run;
  uint32_t next() {
    uint32_t buttons = script_step(&run.script, g_ram, nullptr);
    return input_compose_word(0, 0, buttons, true, run.script.port2_device);
  }
};

void play(Screen* screen, ScriptInput* input, int frames, Recording* rec) {
  for (int i = 0; i < frames; i++) {
    uint32_t word = input->next();
    run(screen, 0, 1, [word](int) { return word; }, rec);
    script_apply_pokes(&input->run.script, g_ram);
  }
}

TEST(DemoState, StateTakenMidGameReplaysTheSameFrames) {
  std::vector<uint8_t> image = rom_image();
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(boot(image));
  Screen screen;
  screen.attach();
  ScriptInput input;
  ASSERT_TRUE(load_script(&input.run, script_path()));

  // Into the two-player game, where sprites move, the score changes and the
  // music plays.
  play(&screen, &input, 260, nullptr);
  ASSERT_NE(g_ram[kMode], 0) << "the script should have started a game by now";
  std::vector<uint8_t> saved = serialize();
  ASSERT_FALSE(saved.empty());
  ScriptInput replay = input;

  Recording first, second;
  play(&screen, &input, 120, &first);
  ASSERT_TRUE(apply_state(saved.data(), saved.size()));
  EXPECT_TRUE(serialize() == saved) << "save -> load -> save changed the stream";
  play(&screen, &replay, 120, &second);

  const char* what = "";
  int at = first_difference(first, second, &what);
  EXPECT_EQ(at, -1) << what << " differs " << at << " frames after the load";
  EXPECT_FALSE(first.samples.empty());
  EXPECT_NE(first.pictures.front(), first.pictures.back()) << "the recorded frames should show play";
}

}  // namespace
