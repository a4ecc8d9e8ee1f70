// Before the console exists (the launcher, start-up before the ROM is read)
// run-ahead, rewind and the state code may already be asked for sizes or
// handed bytes: sizes measure, everything that would touch the chips
// refuses, and nothing reaches through the missing chips.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "persist/runahead.h"
#include "persist/save_state.h"
#include "runtime/runtime_state.h"
#include "snes/snes.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"

namespace {

// The console record as the process starts: no chips. The real one comes
// back when the scope ends, so later tests find the console they made.
struct NoConsole {
  Snes kept = g_snes;
  NoConsole() { memset(&g_snes, 0, sizeof g_snes); }
  ~NoConsole() { g_snes = kept; }
};

void present_nothing(int, void*) {}

TEST(StateWithoutConsole, SizesMeasureAndEveryStateOperationRefuses) {
  g_title_hooks = nullptr;
  ASSERT_TRUE(snes_create(nullptr, 0));
  // A snapshot and a state of a real (dummy-cartridge) console, to be
  // offered once the console is gone.
  std::vector<uint8_t> snapshot(kSnapshotStateRoom + 8 + snapshot_tail_size());
  const size_t snapshot_end = take_snapshot(snapshot.data(), snapshot.size());
  ASSERT_GT(snapshot_end, 8u);
  std::vector<uint8_t> state(serialize_state(nullptr, 0));
  ASSERT_FALSE(state.empty());
  ASSERT_EQ(serialize_state(state.data(), state.size()), state.size());
  const size_t tail_with_console = runtime_state_size();

  NoConsole none;
  ASSERT_FALSE(snes_exists());

  // Sizes: the bound and the current tail measure without the chips, and
  // the tail is the same size as with them (its blocks have fixed sizes).
  EXPECT_EQ(runtime_state_size(), tail_with_console);
  EXPECT_GE(snapshot_tail_size(), runtime_state_size());
  EXPECT_GT(runtime_state_size(), 12u);

  // Writing: nothing to write.
  std::vector<uint8_t> out(snapshot.size(), 0xA5);
  EXPECT_EQ(serialize_state(nullptr, 0), 0u);
  EXPECT_EQ(serialize_state(out.data(), out.size()), 0u);
  EXPECT_EQ(take_snapshot(out.data(), out.size()), 0u);
  StateStream tail = state_memory_writer(out.data(), out.size());
  EXPECT_FALSE(runtime_state(&tail));
  EXPECT_EQ(tail.position, 0u);

  // Applying: nothing to apply into.
  const uint32_t loads = state_load_count();
  EXPECT_FALSE(apply_state(state.data(), state.size()));
  EXPECT_FALSE(restore_snapshot(snapshot.data(), snapshot_end));
  EXPECT_EQ(state_load_count(), loads);
  StateStream in = state_memory_reader(snapshot.data() + snapshot_end - 4 - state_get32(snapshot.data() + snapshot_end - 4),
                                       state_get32(snapshot.data() + snapshot_end - 4));
  runtime_state(&in);
  EXPECT_TRUE(in.error) << "a tail offered without a console is refused";

  // Run-ahead switched on before the console: inactive, and a frame through
  // it is refused rather than run.
  set_runahead_output(present_nothing, nullptr);
  set_runahead_frames(2);
  EXPECT_FALSE(runahead_active());
  EXPECT_FALSE(runahead_frame(0));
  set_runahead_frames(0);
  set_runahead_output(nullptr, nullptr);
}

}  // namespace
