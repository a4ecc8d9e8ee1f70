// The test that matters most for save states: a state taken between frames
// and applied again gives the very same frames afterwards - every picture,
// every byte of work RAM and every sound sample - and saving right after a
// load gives the same bytes as the save that was loaded.
#include <gtest/gtest.h>

#include <string>

#include "runtime/bridge.h"
#include "runtime/recomp_stack.h"
#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

namespace {

using namespace state_run;

const TitleHooks kHooks = {.short_name = "state-test", .run_frame = run_frame, .draw_frame = draw_frame};

bool boot(const std::string& path, Screen* screen) { return boot_rom(path, &kHooks, screen); }

// Buttons that change every few frames, so a state taken in the middle
// must carry the joypad ports and latches exactly.
uint32_t busy_input(int frame) {
  static const uint32_t kPattern[] = {0x000, 0x008, 0x100, 0x080, 0x040, 0x001, 0x900, 0x010, 0x020, 0x000};
  return kPattern[(frame / 7) % 10];
}

struct Case {
  const char* rom;
  const char* keeps_busy;
  int before;  // frames before the save
  int after;   // frames recorded after it
};

// Sound with echo and timers, noise, a sample, the IPL upload handshake,
// and HDMA every line.
const Case kCases[] = {
    {"roms/SPC700/Twinkle.sfc", "tune with echo and timers", 150, 90},
    {"roms/SPC700/PlayNoise.sfc", "noise voice", 40, 60},
    {"roms/SPC700/PlayBRRSample.sfc", "BRR sample voice", 40, 60},
    {"roms/CPUTest-SPC700/SPC700ADC.sfc", "IPL upload handshake on the ports", 25, 60},
    {"roms/PPU/WaveHDMA.sfc", "HDMA scroll every line", 30, 60},
    {"roms/PPU/HiColor64PerTileRow.sfc", "HDMA palette reloads", 30, 40},
};

TEST(StateDeterminism, LoadedStateReplaysTheSameFramesAndSavesTheSameBytes) {
  TALVOR_REQUIRE_SHARED_DATA();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rom) + " (" + c.keeps_busy + ")");
    Screen screen;
    ASSERT_TRUE(boot(testsupport::shared_path(c.rom), &screen));
    run(&screen, 0, c.before, busy_input, nullptr);
    std::vector<uint8_t> saved = serialize();
    ASSERT_FALSE(saved.empty());

    Recording first, second;
    run(&screen, c.before, c.after, busy_input, &first);
    ASSERT_TRUE(apply_state(saved.data(), saved.size()));
    std::vector<uint8_t> again = serialize();
    size_t diff = 0;
    while (diff < saved.size() && diff < again.size() && saved[diff] == again[diff]) diff++;
    EXPECT_TRUE(again == saved) << "save -> load -> save changed the stream (" << saved.size()
                                << " bytes) first at offset " << diff;
    run(&screen, c.before, c.after, busy_input, &second);

    const char* what = "";
    int at = first_difference(first, second, &what);
    EXPECT_EQ(at, -1) << what << " differs at frame " << c.before + at;
    EXPECT_FALSE(first.samples.empty()) << "no sound was made; the case would not test the audio path";
  }
}

}  // namespace
