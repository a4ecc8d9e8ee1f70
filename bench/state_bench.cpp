// Save states: a whole state serialised into memory and applied back (what
// rewind and run-ahead do every frame), and a slot file written to the disk.
// The console runs a shared sound ROM for a while first so the state holds
// a busy audio unit; without the shared data a blank console is used.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "persist/state_writer.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

const TitleHooks kHooks = {.short_name = "bench", .run_frame = run_frame, .draw_frame = nullptr};

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
    fclose(f);
  }
  return out;
}

void boot_once() {
  static bool done = false;
  if (done) return;
  done = true;
  g_title_hooks = &kHooks;
  std::vector<uint8_t> rom = read_file(std::string(TALVOR_TESTDATA_DIR) + "/roms/SPC700/Twinkle.sfc");
  if (rom.empty() || !snes_create(rom.data(), rom.size())) snes_create(nullptr, 0);
  memset(&g_frame, 0, sizeof g_frame);
  bridge_reset();
  recomp_stack_clear();
  runtime_install_console_hooks();
  for (int i = 0; i < 120; i++) frame_step(0);
}

void BM_SerializeAndApply(benchmark::State& state) {
  boot_once();
  size_t size = serialize_state(nullptr, 0);
  std::vector<uint8_t> buffer(size);
  for (auto _ : state) {
    size_t n = serialize_state(buffer.data(), buffer.size());
    bool ok = apply_state(buffer.data(), n, true);
    benchmark::DoNotOptimize(ok);
    if (!ok || n != size) {
      fprintf(stderr, "round trip: applied %d, wrote %zu of %zu bytes\n", ok, n, size);
      state.SkipWithError("state did not round-trip");
      break;
    }
  }
  state.counters["state_bytes"] = double(size);
}
BENCHMARK(BM_SerializeAndApply)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State& state) {
  boot_once();
  std::vector<uint8_t> buffer(serialize_state(nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(serialize_state(buffer.data(), buffer.size()));
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

void BM_SlotFileSave(benchmark::State& state) {
  boot_once();
  std::string path = (std::filesystem::temp_directory_path() / "talvor-state-bench.sav").string();
  for (auto _ : state) {
    if (!save_state_to_file(path.c_str())) state.SkipWithError("save failed");
  }
  std::error_code ec;
  state.counters["file_bytes"] = double(std::filesystem::file_size(path, ec));
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_SlotFileSave)->Unit(benchmark::kMillisecond);

// What a slot save costs the player: the state taken and queued. The writer
// thread's disk work (the figure above) is waited out between iterations,
// outside the timing, so every save finds the queue empty as play would.
void BM_SlotSaveQueued(benchmark::State& state) {
  boot_once();
  std::string path = (std::filesystem::temp_directory_path() / "talvor-state-bench-queued.sav").string();
  for (auto _ : state) {
    if (!save_state_to_file_later(path.c_str())) state.SkipWithError("save failed");
    state.PauseTiming();
    state_writer_wait();
    state.ResumeTiming();
  }
  if (state_writer_take_failure(nullptr, 0)) state.SkipWithError("a queued write failed");
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_SlotSaveQueued)->Unit(benchmark::kMillisecond);

}  // namespace
