// Input scripts: parsing every command, the frame-by-frame stepping, the
// until conditions with their timeout, and the pokes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/input_controls.h"
#include "host/input/script.h"
#include "tests/host/host_test_util.h"

namespace {

struct Recorder {
  static uint32_t frame;
  static std::vector<std::string> calls;
  static uint32_t frame_number() { return frame; }
  static void set_turbo(bool on) { calls.push_back(on ? "turbo on" : "turbo off"); }
  // Returning true is the success the script reports as "renderer=new".
  static bool toggle_renderer() {
    calls.push_back("renderer");
    return true;
  }
  static bool load_slot(int slot) {
    calls.push_back("load " + std::to_string(slot));
    return true;
  }
  static void reset() { calls.push_back("reset"); }
  // Returning 0 is what the script reports as "dump ... ok".
  static int dump(const char* name) {
    calls.push_back(std::string("dump ") + name);
    return 0;
  }
};
uint32_t Recorder::frame = 0;
std::vector<std::string> Recorder::calls;
// Aggregate initialisation, so the order must follow ScriptActions' fields: frame number, turbo,
// renderer, load slot, reset, dump.
const ScriptActions kActions = {Recorder::frame_number, Recorder::set_turbo, Recorder::toggle_renderer,
                                Recorder::load_slot,    Recorder::reset,     Recorder::dump};

// Builds an active script the way a loaded one starts, one line at a time; delay is carried across
// lines so that waits add up onto the next entry.
Script parse(const char* text) {
  Script s{};
  s.active = true;
  s.remaining = -1;
  int delay = 0;
  std::string all(text);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    // The length includes the line's '\n'; on a last line without one, substr clamps to the
    // string's end and the line goes without it.
    script_parse_line(&s, all.substr(start, end - start + 1).c_str(), &delay);
    start = end + 1;
  }
  // The script starts out waiting on its first entry's delay, or on none when there are no
  // entries.
  s.waiting = true;
  s.delay_left = s.entries.empty() ? 0 : s.entries[0].delay;
  return s;
}

// Steps until the script ends (or a limit), returning the buttons per frame.
std::vector<uint32_t> run(Script* s, uint8_t* wram, int limit = 100) {
  std::vector<uint32_t> out;
  // Stops at the script's end or after limit steps; the frame counter moves after each step, as a
  // real frame would.
  for (int i = 0; i < limit && !s->finished; i++) {
    out.push_back(script_step(s, wram, &kActions));
    Recorder::frame++;
  }
  return out;
}

// Each test gets zeroed work RAM of kScriptWramSize bytes, with the frame counter at 1 and the
// action log empty.
struct ScriptFixture : testing::Test {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kScriptWramSize, 0);
  void SetUp() override {
    Recorder::frame = 1;
    Recorder::calls.clear();
  }
};

// "press a 3" holds A three frames and a press without a count lasts one; each press is followed
// by an empty frame, and the final 0 is the step that finds the script's end.
TEST_F(ScriptFixture, PressesRunForTheirFramesThenOneEmptyFrame) {
  Script s = parse("press a 3\npress b\n");
  testing::internal::CaptureStdout();
  std::vector<uint32_t> frames = run(&s, wram.data());
  testing::internal::GetCapturedStdout();
  std::vector<uint32_t> want = {kPadA, kPadA, kPadA, 0, kPadB, 0, 0};
  EXPECT_EQ(frames, want);
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.timed_out);
}

TEST_F(ScriptFixture, WaitsDelayTheNextEntry) {
  // wait 2 gives two empty frames before Start; the two waits of 1 add up to 2, and with the frame
  // after the press that makes three zeros; text after '#' is ignored.
  Script s = parse("wait 2\npress start # a comment\nwait 1\nwait 1\npress p2:select+p2:a,p1:x\n");
  testing::internal::CaptureStdout();
  std::vector<uint32_t> frames = run(&s, wram.data());
  testing::internal::GetCapturedStdout();
  // A p2: button lands 12 bits up, and naming a player's button marks that port's device as used.
  std::vector<uint32_t> want = {0, 0, kPadStart, 0, 0, 0, (uint32_t(kPadSelect | kPadA) << 12) | kPadX, 0, 0};
  EXPECT_EQ(frames, want);
  EXPECT_TRUE(s.port1_device);
  EXPECT_TRUE(s.port2_device);
}

// Buttons join with '+', '|' or ',' in any case; a p2: prefix shifts the button 12 bits and sets
// p2, and an unknown name is reported and skipped while the rest are kept.
TEST_F(ScriptFixture, ButtonNames) {
  struct Case {
    const char* text;
    uint32_t want;
    bool p1, p2;
    const char* output;
  };
  const Case cases[] = {
      {"a+b", kPadA | kPadB, true, false, ""},
      {"up|down,left", kPadUp | kPadDown | kPadLeft, true, false, ""},
      {"p2:r", uint32_t(kPadR) << 12, false, true, ""},
      {"START+P2:Start", kPadStart | (uint32_t(kPadStart) << 12), true, true, ""},
      {"a+jump", kPadA, true, false, "script: unknown button 'jump'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool p1 = false, p2 = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(script_parse_buttons(c.text, &p1, &p2), c.want);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(p1, c.p1);
    EXPECT_EQ(p2, c.p2);
  }
}

// until compares one byte at a hex work RAM address each step and returns no buttons while it
// fails.
TEST_F(ScriptFixture, UntilWaitsForWorkRam) {
  Script s = parse("until 1F000 == 5A\npress a\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(script_step(&s, wram.data(), &kActions), 0u);
  EXPECT_EQ(script_step(&s, wram.data(), &kActions), 0u);
  wram[0x1F000] = 0x5A;
  Recorder::frame = 77;
  // The condition holds: the instant entry passes and the press runs in the same step.
  EXPECT_EQ(script_step(&s, wram.data(), &kActions), kPadA);
  // The log gives the frame the condition held on and how many steps it waited before that: 2
  // here.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=77 until 1F000 ok after 2 frames\n");
}

// until16 reads two bytes low first, so 0x34 at 0x100 and 0x12 at 0x101 make 0x1234 and it passes
// at once; the != then waits one step until wram[0] changes.
TEST_F(ScriptFixture, Until16AndNotEqual) {
  Script s = parse("until16 100 == 1234\nuntil 0 != 0\nquit\n");
  wram[0x100] = 0x34;
  wram[0x101] = 0x12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(script_step(&s, wram.data(), &kActions), 0u);  // until16 passes, the != waits
  wram[0] = 1;
  script_step(&s, wram.data(), &kActions);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("until 00100 ok after 0 frames"), std::string::npos) << out;
  EXPECT_NE(out.find("until 00000 ok after 1 frames"), std::string::npos) << out;
  EXPECT_NE(out.find("quit\n"), std::string::npos) << out;
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.timed_out);
}

// The trailing 3 is a timeout: the condition fails on steps 1 to 3, and step 4, at frame 4, goes
// past it and ends the run as timed out.
TEST_F(ScriptFixture, UntilTimesOut) {
  Script s = parse("until 10 == FF 3\npress a\n");
  testing::internal::CaptureStdout();
  std::vector<uint32_t> frames = run(&s, wram.data());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(frames.size(), 4u);  // waits 1, 2, 3, then 4 exceeds the timeout
  EXPECT_TRUE(s.finished);
  EXPECT_TRUE(s.timed_out);
  EXPECT_EQ(out, "script f=4 until 00010 timed out after 4 frames\n");
}

// Without a timeout an until waits up to 36000 frames, and plain until compares one byte.
TEST_F(ScriptFixture, UntilDefaultsTo36000Frames) {
  Script s = parse("until 10 == FF\n");
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].timeout, 36000);
  EXPECT_EQ(s.entries[0].width, 1);
}

// Each line is parsed alone and without a '\n', so the bad-line messages, which echo the line, end
// without one; only == and != are accepted as comparisons.
TEST_F(ScriptFixture, MalformedLines) {
  struct Case {
    const char* line;
    const char* output;
    bool fails;  // ends the run as timed out
  };
  const Case cases[] = {
      {"until 1FFFF == 1", "", false},
      {"until16 1FFFF == 1", "script: bad until16 line: until16 1FFFF == 1", false},
      {"until 20000 == 1", "script: bad until line: until 20000 == 1", false},
      {"until 10 < 1", "script: bad until line: until 10 < 1", false},
      {"until zz == 1", "script: bad until line: until zz == 1", false},
      {"poke 10 ABC", "script: bad poke line: poke 10 ABC", false},
      {"fly away", "script: unknown command 'fly'\n", false},
      {"turbo maybe", "script: expected 'turbo on' or 'turbo off': turbo maybe", true},
      {"renderer flip", "script: expected 'renderer toggle': renderer flip", true},
      {"   # only a comment", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStdout();
    Script s = parse(c.line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    // Only a malformed turbo or renderer line ends the script as finished and timed out; the other
    // bad lines are just reported.
    EXPECT_EQ(s.finished && s.timed_out, c.fails);
  }
}

// A poke writes its hex bytes in the order written from the address up: AABB puts AA at 10 and BB
// at 11.
TEST_F(ScriptFixture, PokesAndForcedPokes) {
  Script s = parse("poke 10 AABB\npokefor 20 01 2\nforcepoke 1FFFE 7788\npoke 1FFFF 0102\npress a\n");
  testing::internal::CaptureStdout();
  script_step(&s, wram.data(), &kActions);
  EXPECT_EQ(wram[0x10], 0xAA);
  EXPECT_EQ(wram[0x11], 0xBB);
  script_step(&s, wram.data(), &kActions);  // the poke's count is used up
  script_step(&s, wram.data(), &kActions);
  EXPECT_EQ(wram[0x20], 1);
  wram[0x20] = 0;
  script_step(&s, wram.data(), &kActions);  // second frame of pokefor
  EXPECT_EQ(wram[0x20], 1);
  wram[0x20] = 0;
  // After the pokefor's two frames, a third step leaves 0x20 as cleared.
  script_step(&s, wram.data(), &kActions);
  EXPECT_EQ(wram[0x20], 0);
  // forcepoke writes 7788 and keeps those bytes pinned.
  script_step(&s, wram.data(), &kActions);  // forcepoke
  EXPECT_EQ(wram[0x1FFFE], 0x77);
  EXPECT_EQ(wram[0x1FFFF], 0x88);
  // The forced bytes come back before every later step and whenever applied.
  wram[0x1FFFE] = 0;
  script_apply_pokes(&s, wram.data());
  EXPECT_EQ(wram[0x1FFFE], 0x77);
  wram[0x1FFFF] = 0;
  script_step(&s, wram.data(), &kActions);
  EXPECT_EQ(wram[0x1FFFF], 0x88);
  // The poke reaching past the end of work RAM writes nothing.
  script_step(&s, wram.data(), &kActions);
  script_step(&s, wram.data(), &kActions);
  EXPECT_EQ(wram[0x1FFFF], 0x88);
  testing::internal::GetCapturedStdout();
}

// The instant actions all run in one step at frame 9, in script order, and quit ends the run
// there.
TEST_F(ScriptFixture, InstantAndLastingActions) {
  Script s = parse("turbo on\nrenderer toggle\ndump snap\nloadstate 3\nreset\nturbo off\nquit\npress a\n");
  Recorder::frame = 9;
  testing::internal::CaptureStdout();
  std::vector<uint32_t> frames = run(&s, wram.data());
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> want = {"turbo on", "renderer", "dump snap", "load 3", "reset", "turbo off"};
  EXPECT_EQ(Recorder::calls, want);
  EXPECT_NE(out.find("script f=9 renderer=new\n"), std::string::npos) << out;
  EXPECT_NE(out.find("script f=9 dump snap ok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("quit\n"), std::string::npos) << out;
  // The press after quit never runs.
  for (uint32_t f : frames) EXPECT_EQ(f, 0u);
  EXPECT_TRUE(s.finished);
}

// "wait 5" becomes the press's delay rather than an entry, so the file loads as 2 entries: the
// press and quit.
TEST_F(ScriptFixture, LoadingFromAFile) {
  hosttest::ScratchDir dir("script_file");
  hosttest::write_file(dir / "run.txt", "wait 5\npress a 2\nquit\n");
  Script s;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(script_load(&s, (dir / "run.txt").c_str()));
  EXPECT_FALSE(script_load(&s, (dir / "missing.txt").c_str()));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("script: loaded 2 entries from '" + (dir / "run.txt") + "'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("script: cannot open '" + (dir / "missing.txt") + "'\n"), std::string::npos) << out;
  // The failed second load leaves the script inactive.
  EXPECT_FALSE(s.active);
}

}  // namespace
