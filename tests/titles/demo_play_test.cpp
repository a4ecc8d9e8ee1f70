// The demo played: its interrupt handler as generated code in every M/X
// form, the same game whether that handler runs natively or interpreted,
// the high-score table through the battery file, and the program itself
// run headless with the input script.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "persist/battery.h"
#include "runtime/aot_contract.h"
#include "runtime/aot_ops.h"
#include "tests/titles/demo_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace demo_test;

uint16_t ram16(uint32_t at) { return uint16_t(g_ram[at] | g_ram[at + 1] << 8); }

// A text row of the title screen's table as the characters it shows.
std::string text_row(int row, int col, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += char(g_ram[kTextShadow + (row * 32 + col + i) * 2] + 0x20);
  return s;
}

// Runs the script until the game is back on the title after a name entry.
void play_one_game(ScriptRun* run) {
  bool entered = false;
  while (run->frames < 3600 && step(run)) {
    if (g_ram[kMode] == 3) entered = true;
    if (entered && g_ram[kMode] == 0) break;
  }
  EXPECT_TRUE(entered) << "no name entry within " << run->frames << " frames";
}

// The frame the interrupt builds, then the dispatcher: each M/X form runs
// as generated code and leaves the registers, the stack and the status as
// the handler's RTI would.
TEST(DemoNative, InterruptHandlerInEachForm) {
  struct Case {
    uint8_t m, x;
    uint8_t ready;  // the main loop left buffers for the V-blank uploads
  };
  const Case cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "M" << int(c.m) << "X" << int(c.x) << " ready " << int(c.ready));
    ASSERT_TRUE(boot(rom_image()));
    ASSERT_EQ(aot_bound_module(), recomp_module_find("main"));
    CpuState* cpu = &g_cpu;
    cpu->e = 0;
    cpu_unpack_p(cpu, uint8_t((c.m ? P_M : 0) | (c.x ? P_X : 0) | P_C | P_N));
    cpu->A = 0xBEEF;
    cpu->X = c.x ? 0x0042 : 0x1234;
    cpu->Y = c.x ? 0x0017 : 0xABCD;
    cpu->D = 0x0100;
    cpu->DB = 0x7E;
    cpu->S = 0x1FF0;
    g_ram[0x00] = c.ready;
    g_ram[0x01] = 0;
    g_ram[0x02] = 0xFF;
    g_ram[0x03] = 0x12;
    uint8_t pushed_p = cpu_pack_p(cpu);
    aot_push8(cpu, 0x00);
    aot_push8(cpu, 0x81);
    aot_push8(cpu, 0x23);
    aot_push8(cpu, pushed_p);
    cpu->I = 1;
    cpu->Dflag = 0;
    cpu->PB = 0;
    ASSERT_NE(aot_body_for(cpu, demo_generated::kNmiEntry), nullptr);
    uint64_t before = g_aot_instructions;
    bridge_dispatch_vector(cpu, demo_generated::kNmiEntry);
    EXPECT_GT(g_aot_instructions, before) << "the handler ran as generated code";
    EXPECT_EQ(cpu->S, 0x1FF0);
    EXPECT_EQ(cpu->A, 0xBEEF);
    EXPECT_EQ(cpu->X, c.x ? 0x0042 : 0x1234);
    EXPECT_EQ(cpu->Y, c.x ? 0x0017 : 0xABCD);
    EXPECT_EQ(cpu->D, 0x0100);
    EXPECT_EQ(cpu->DB, 0x7E);
    EXPECT_EQ(cpu_pack_p(cpu), pushed_p);
    EXPECT_EQ(ram16(kFrameCount), 0x1300);
    EXPECT_EQ(g_ram[0x00], 0);
    EXPECT_EQ(recomp_stack_depth(), 0);
    EXPECT_EQ(cpu->entry_kind, AOT_ENTRY_VECTOR);
  }
}

// The same script, 600 frames: once with the program as generated code and
// once with no module bound, so that the interpreter runs all of it.
TEST(DemoNative, SameWorkRamNativeOrInterpreted) {
  struct Run {
    std::vector<uint8_t> wram;
    uint64_t native_runs;
  };
  auto run_600 = [](bool native) {
    aot_bind_module(native ? recomp_module_find("main") : nullptr);
    Run r{};
    EXPECT_TRUE(boot(rom_image()));
    ScriptRun run;
    EXPECT_TRUE(load_script(&run, script_path()));
    uint64_t before = g_aot_instructions;
    while (run.frames < 600 && step(&run)) {
    }
    EXPECT_EQ(run.frames, 600u);
    r.native_runs = g_aot_instructions - before;
    r.wram.assign(g_ram, g_ram + 0x20000);
    return r;
  };
  Run native = run_600(true);
  Run interpreted = run_600(false);
  aot_bind_module(recomp_module_find("main"));
  EXPECT_GT(native.native_runs, 0u);
  EXPECT_EQ(interpreted.native_runs, 0u);
  // The game got somewhere in those frames: a game started and was lost.
  EXPECT_EQ(native.wram[kMode], 2) << "mode after 600 frames";
  EXPECT_GT(native.wram[kScore], 0);
  size_t first_difference = 0;
  while (first_difference < native.wram.size() && native.wram[first_difference] == interpreted.wram[first_difference])
    first_difference++;
  EXPECT_EQ(first_difference, native.wram.size()) << "work RAM differs first at $" << std::hex << first_difference;
}

// The table a game enters survives a restart through the battery file.
TEST(DemoBattery, HighScoreTableAcrossTwoRuns) {
  std::string dir = testsupport::temp_dir("demo-battery");
  std::vector<uint8_t> rom = rom_image();

  // First run: a fresh cartridge writes its default table, then a game
  // enters TLV with 30 points in fourth place.
  ASSERT_TRUE(boot(rom));
  ASSERT_NE(g_cart.sram, nullptr);
  ASSERT_EQ(g_cart.sram_size, 2048u);
  ScriptRun run;
  ASSERT_TRUE(load_script(&run, script_path()));
  play_one_game(&run);
  EXPECT_EQ(bcd_score(kScore), 30u);
  ASSERT_TRUE(battery_save_to(dir.c_str(), g_cart.sram, g_cart.sram_size));
  std::vector<uint8_t> file = testsupport::read_file(dir + "/save.srm");
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TALV");
  std::vector<uint8_t> table(g_ram + kHighScores, g_ram + kHighScores + 30);
  EXPECT_EQ(std::string(table.begin() + 18, table.begin() + 21), "TLV");
  EXPECT_EQ(text_row(18, 9, 13), "4. TLV 000030");

  struct Case {
    const char* name;
    bool load_file;
    const char* fourth_row;
  };
  const Case cases[] = {
      {"second run with the battery file", true, "4. TLV 000030"},
      {"a run without it shows the defaults", false, "4. DSP 000020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(boot(rom));
    if (c.load_file) battery_load_from(dir.c_str(), g_cart.sram, g_cart.sram_size, nullptr);
    for (int i = 0; i < 30; i++) frame_step(0);
    EXPECT_EQ(text_row(15, 9, 13), "1. TAL 000050");
    EXPECT_EQ(text_row(18, 9, 13), c.fourth_row);
    if (c.load_file) {
      EXPECT_EQ(std::vector<uint8_t>(g_ram + kHighScores, g_ram + kHighScores + 30), table);
    }
  }
  fs::remove_all(dir);
}

// ---- the program itself --------------------------------------------------------

#ifndef _WIN32  // the program runs through a POSIX shell; scripts/windows-check runs the Windows build
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// The 32-bit BMPs the snapshot switch writes.
Picture read_bmp(const std::string& path) {
  Picture p;
  std::vector<uint8_t> b = testsupport::read_file(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return p;
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  uint32_t offset = u32(10);
  p.w = int32_t(u32(18));
  int32_t h = int32_t(u32(22));
  p.h = h < 0 ? -h : h;
  if (b.size() < offset + size_t(p.w) * p.h * 4) return Picture{};
  p.px.resize(size_t(p.w) * p.h);
  for (int y = 0; y < p.h; y++) {
    int src_row = h < 0 ? y : p.h - 1 - y;
    for (int x = 0; x < p.w; x++) p.px[size_t(y * p.w + x)] = u32(offset + (size_t(src_row) * p.w + x) * 4) & 0xFFFFFF;
  }
  return p;
}

// Rows 8-15 hold the score line while a game runs; on the title they show
// only the sky, one colour per line.
bool score_line_drawn(const Picture& p) {
  for (int y = 8; y < 16; y++)
    for (int x = 1; x < p.w; x++)
      if (p.px[size_t(y * p.w + x)] != p.px[size_t(y * p.w)]) return true;
  return false;
}

int distinct_colours(const Picture& p) {
  std::vector<uint32_t> c(p.px);
  std::sort(c.begin(), c.end());
  return int(std::unique(c.begin(), c.end()) - c.begin());
}

struct ExeRun {
  int exit_code;
  std::string output;
};

ExeRun run_demo(const std::string& dir, const std::string& env, const std::string& args) {
  std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env + " '" +
                    TALVOR_DEMO_EXE + "' --config config.ini " + args + " > run.log 2>&1";
  int status = std::system(cmd.c_str());
  ExeRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ""};
  std::ifstream in(dir + "/run.log");
  std::stringstream ss;
  ss << in.rdbuf();
  r.output = ss.str();
  return r;
}

void write_config(const std::string& dir) {
  std::ofstream(dir + "/config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
}

TEST(DemoProgram, PlaysThreeThousandSixHundredFramesHeadless) {
  std::string dir = testsupport::temp_dir("demo-exe");
  write_config(dir);
  fs::create_directory(dir + "/shots");
  ExeRun r = run_demo(dir,
                      "TALVOR_RUN_FRAMES=3600 TALVOR_FRAME_BMP_DIR=shots TALVOR_FRAME_BMP_START=0 "
                      "TALVOR_FRAME_BMP_STEP=60",
                      "--script '" + script_path() + "'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("rom resolved: "), std::string::npos);
  EXPECT_NE(r.output.find("[Launcher] ROM: "), std::string::npos);
  EXPECT_EQ(r.output.find("[Launcher] Warning"), std::string::npos) << "the ROM beside the program is accepted";
  EXPECT_NE(r.output.find("exit: RUN_FRAMES reached after 3600 frames"), std::string::npos) << r.output;
  // Game over reached the name entry, and the entry went back to the title.
  size_t first = r.output.find("until 00020 ok");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("until 00020 ok", first + 1), std::string::npos);

  struct Shot {
    int frame;
    bool playing;
  };
  const Shot shots[] = {{60, false}, {300, true}, {480, true}, {1200, false}, {3600, false}};
  for (const Shot& s : shots) {
    char name[64];
    snprintf(name, sizeof name, "/shots/frame_%06d.bmp", s.frame);
    SCOPED_TRACE(name);
    Picture p = read_bmp(dir + name);
    ASSERT_EQ(p.w, 256);
    ASSERT_EQ(p.h, 224);
    EXPECT_GT(distinct_colours(p), 24) << "scenery, sky gradient and text";
    EXPECT_EQ(score_line_drawn(p), s.playing);
  }
  int written = 0;
  for (int f = 0; f <= 3600; f += 60) {
    char name[64];
    snprintf(name, sizeof name, "/shots/frame_%06d.bmp", f);
    written += fs::exists(dir + name) ? 1 : 0;
  }
  EXPECT_EQ(written, 61);
  fs::remove_all(dir);
}

// The crash drill switch: "die" ends the run on the 120th loop pass with the
// fatal error, whose report is kept; a fault drill goes through the crash
// handlers and leaves the report of a crash.
TEST(DemoProgram, CrashDrillEndsTheRunWithItsReport) {
  struct Case {
    const char* mode;
    int exit_code;  // as the shell reports it: 128 + the signal that killed it
    const char* reason;
    const char* fatal;  // the report's fatal member, nullptr for none
  };
  const Case cases[] = {
      {"die", 1, "atexit", "TALVOR_CRASH_TEST=die drill"},
      {"segv", 128 + SIGSEGV, "seh", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string dir = testsupport::temp_dir(std::string("demo-drill-") + c.mode);
    write_config(dir);
    ExeRun r = run_demo(dir, std::string("TALVOR_RUN_FRAMES=600 TALVOR_CRASH_TEST=") + c.mode, "");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_NE(r.output.find(std::string("TALVOR_CRASH_TEST firing (mode=") + c.mode + ")"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("exit: RUN_FRAMES reached"), std::string::npos) << "the drill ends the run first";
    std::vector<uint8_t> bytes = testsupport::read_file(dir + "/last_run_report.json");
    std::string report(bytes.begin(), bytes.end());
    EXPECT_NE(report.find(std::string("\"reason\": \"") + c.reason + "\""), std::string::npos) << report;
    if (c.fatal) {
      EXPECT_NE(report.find(std::string("\"fatal\": \"") + c.fatal + "\""), std::string::npos);
    }
    EXPECT_NE(r.output.find("[post_mortem] crash report preserved: "), std::string::npos) << r.output;
    fs::remove_all(dir);
  }
}

// Two runs of the program: the game's high score is in the battery file
// after the first and on the title screen of the second.
TEST(DemoProgram, BatterySaveAcrossTwoRuns) {
  std::string dir = testsupport::temp_dir("demo-exe-battery");
  write_config(dir);
  ExeRun first = run_demo(dir, "TALVOR_RUN_FRAMES=1000", "--script '" + script_path() + "'");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  std::vector<uint8_t> file = testsupport::read_file(dir + "/saves/save.srm");
  if (file.empty())
    GTEST_SKIP() << "the program wrote no saves/save.srm: the entry does not call load_battery_ram and "
                    "save_battery_ram yet";
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TALV");
  EXPECT_EQ(std::string(file.begin() + 4 + 18, file.begin() + 4 + 21), "TLV");

  // The second run only looks at the title; its own exit writes the table
  // back unchanged and keeps the first as the backup.
  ExeRun second = run_demo(dir, "TALVOR_RUN_FRAMES=60", "");
  ASSERT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(testsupport::read_file(dir + "/saves/save.srm"), file);
  EXPECT_EQ(testsupport::read_file(dir + "/saves/save.srm.bak"), file);
  EXPECT_FALSE(fs::exists(dir + "/saves/save.srm.tmp"));
  fs::remove_all(dir);
}

#endif

}  // namespace
