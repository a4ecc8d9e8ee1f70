// A state is a function of the console state alone: two consoles in the
// same state give the same bytes, whatever ran before them in the process
// (another game on the same chips, a busier past). Unused room and the gaps
// between fields are written as zeros, never as what memory held before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

namespace {

using namespace state_run;

const TitleHooks kHooks = {.short_name = "state-bytes", .run_frame = run_frame, .draw_frame = draw_frame};

uint32_t pressing(int frame) { return (frame / 5) % 2 ? 0x080 : 0x000; }

// The ROM from power-on for `frames` frames, then its state.
std::vector<uint8_t> state_after(const std::string& rom, int frames) {
  Screen screen;
  if (!boot_rom(testsupport::shared_path(rom), &kHooks, &screen)) return {};
  run(&screen, 0, frames, pressing, nullptr);
  return serialize();
}

TEST(StateBytes, TheSameConsoleStateGivesTheSameBytesAfterADifferentHistory) {
  TALVOR_REQUIRE_SHARED_DATA();
  // The same game, run twice for the same frames: once right after itself,
  // once after a game that left other things in the process's chips
  // (registers a reset keeps, a port queue run much further).
  struct Case {
    const char* rom;
    int frames;
    const char* before;
    int before_frames;
  };
  const Case kCases[] = {
      {"roms/PPU/WaveHDMA.sfc", 30, "roms/SPC700/Twinkle.sfc", 120},
      {"roms/SPC700/PlayNoise.sfc", 20, "roms/CPUTest-SPC700/SPC700ADC.sfc", 90},
      {"roms/SPC700/PlayBRRSample.sfc", 30, "roms/SPC700/Twinkle.sfc", 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rom) + " after " + c.before);
    ASSERT_FALSE(state_after(c.rom, c.frames).empty());
    std::vector<uint8_t> plain = state_after(c.rom, c.frames);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(state_after(c.before, c.before_frames).empty());
    std::vector<uint8_t> again = state_after(c.rom, c.frames);
    ASSERT_EQ(again.size(), plain.size());
    // The differing runs as "[from,to)", for finding the field.
    std::string runs;
    size_t count = 0, shown = 0;
    for (size_t i = 0; i < plain.size(); i++) {
      if (plain[i] == again[i]) continue;
      size_t end = i;
      while (end < plain.size() && plain[end] != again[end]) end++;
      count += end - i;
      if (shown++ < 12) runs += " [" + std::to_string(i) + "," + std::to_string(end) + ")";
      i = end;
    }
    EXPECT_EQ(count, 0u) << "bytes differ of " << plain.size() << ":" << runs;
  }
}

}  // namespace
