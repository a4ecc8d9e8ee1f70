// Code the game copies to work RAM, from capture to generated body: the
// interpreter captures the routines of our test ROMs (tests/roms/wram_*.s),
// the translator makes bodies for them behind RAM guards, and the tree,
// built as a shared object, plays each ROM exactly as the interpreter does,
// running a body while the bytes are those it was made from and the
// interpreter once the game has rewritten them, before the call or while
// the body runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/testdata.h"

#if defined(TALVOR_REGEN_CHECK) && defined(TALVOR_PYTHON) && defined(TALVOR_CXX)

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a shell command with its output in `log`; returns the exit status.
int run(const std::string& command, const fs::path& log) {
  int status = std::system((command + " > '" + log.string() + "' 2>&1 < /dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// One ROM through the whole chain: capture on the interpreter, translate
// with the capture, build the tree as a shared object, and play both ways.
struct Pipeline {
  fs::path dir;
  std::string capture, dispatch, bodies, check;
};

// Fills `p` step by step; a failed step fails the calling test.
void run_pipeline(const std::string& rom_name, const std::string& frames, Pipeline* p) {
  p->dir = testsupport::temp_dir("regen-" + rom_name);
  const fs::path& dir = p->dir;
  std::string rom = testsupport::rom_path(rom_name + ".sfc");
  ASSERT_TRUE(fs::exists(rom)) << rom;

  fs::path checkpoint = dir / "capture.json";
  ASSERT_EQ(run("TALVOR_TIER2_CAPTURE=1 TALVOR_TIER2_MANIFEST='" + checkpoint.string() + "' '" TALVOR_REGEN_CHECK
                "' --capture '" + rom + "' " + frames,
                dir / "capture.log"),
            0)
      << slurp(dir / "capture.log");
  p->capture = slurp(checkpoint);

  fs::path gen = dir / "gen";
  ASSERT_EQ(run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_PYTHON "' -m regen generate --project-root '" +
                    dir.string() + "' --rom '" + rom + "' --cfg-dir '' --out-dir '" + gen.string() +
                    "' --coverage '" + checkpoint.string() + "'",
                dir / "generate.log"),
            0)
      << slurp(dir / "generate.log");
  p->dispatch = slurp(gen / "dispatch_v2.c");
  p->bodies = slurp(gen / "bodies.c");

  fs::path so = dir / "gen.so";
  ASSERT_EQ(run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_CXX "' -std=c++20 -O1 -fPIC -shared -x c++ -I . -I '" +
                    gen.string() + "' '" + (gen / "bodies.c").string() + "' '" + (gen / "dispatch_v2.c").string() +
                    "' -o '" + so.string() + "'",
                dir / "compile.log"),
            0)
      << slurp(dir / "compile.log");
  fs::path log = dir / "check.log";
  int status = run("'" TALVOR_REGEN_CHECK "' '" + rom + "' " + frames + " '" + so.string() + "'", log);
  p->check = slurp(log);
  ASSERT_EQ(status, 0) << p->check;
}

// The number after `"key":` in the checker's line, or -1.
long long json_number(const std::string& text, const std::string& key) {
  size_t at = text.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + key.size() + 3);
}

const char kSameEveryFrame[] = "\"first_wram_difference\":-1,\"first_picture_difference\":-1";

TEST(RegenWorkRam, CapturedRoutineGetsAGuardedBodyAndTheInterpretersResults) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_code", "10", &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x7E2000\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x7E2000, {nullptr, nullptr, F_7E2000_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  // The routine is 10 bytes long (LDA #, CLC, ADC abs, STA abs, RTL); the
  // guard covers them as they were first copied.
  EXPECT_NE(p.dispatch.find("{0x7E2000, 10, 0x"), std::string::npos) << p.dispatch;
  EXPECT_EQ(p.dispatch.find("{0xFFFFFFFFu, 0, 0}"), std::string::npos) << "a real guard row, not the sentinel";
  EXPECT_EQ(p.bodies.find("F_7E2000_M1X0(c)"), std::string::npos) << "calls into work RAM go through the dispatcher";

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // Three calls ran the body; the two after the rewrite were refused.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 3) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 2) << out;
  EXPECT_EQ(count_of(out, "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot"), 2) << out;
  EXPECT_NE(out.find("interpreter floor [x2]"), std::string::npos) << out;
  EXPECT_EQ(out.find("has an AOT body but no guard record"), std::string::npos) << out;
}

// tests/roms/wram_selfmod.s: a routine that rewrites operands further down
// itself (long, indexed and pointer stores, a called routine, a block
// move) and then runs them. A body that kept its translation of the old
// bytes would log the old operands.
TEST(RegenWorkRam, ARoutineThatRewritesItselfHandsTheRestToTheInterpreter) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_selfmod", "16", &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x7E2100\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x7E2100, {nullptr, nullptr, F_7E2100_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // Calls 0, 1, 3, 5, 7, 9 and 11 start on the copied bytes; five of them
  // rewrite an operand on the way and finish in the interpreter. The calls
  // after those (2, 4, 6, 8, 10) are refused at the entry.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 7) << out;
  EXPECT_EQ(json_number(out, "ram_body_rewrites"), 5) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 5) << out;
}

// tests/roms/wram_lowmirror.s: routines copied to low work RAM and called
// as $00:0300 and $80:0340 get bodies of their own, keyed by the address
// the CPU runs them at, and guarded by the work-RAM bytes behind it.
TEST(RegenWorkRam, CodeRunThroughTheLowRamMirrorGetsGuardedBodies) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(run_pipeline("wram_lowmirror", "12", &p));
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x000300\""), std::string::npos) << p.capture;
  EXPECT_NE(p.capture.find("\"entry_pc24\":\"0x800340\""), std::string::npos) << p.capture;
  EXPECT_NE(p.dispatch.find("{0x000300, {nullptr, nullptr, F_000300_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  EXPECT_NE(p.dispatch.find("{0x800340, {nullptr, nullptr, F_800340_M1X0, nullptr}, 0},"), std::string::npos)
      << p.dispatch;
  // STA abs, LDA #, CLC, ADC abs, STA abs, RTS: 13 bytes; CLC, ADC, STA, RTL: 8.
  EXPECT_NE(p.dispatch.find("{0x000300, 13, 0x"), std::string::npos) << p.dispatch;
  EXPECT_NE(p.dispatch.find("{0x800340, 8, 0x"), std::string::npos) << p.dispatch;
  EXPECT_EQ(p.bodies.find("F_000300_M1X0(c)"), std::string::npos) << "calls into work RAM go through the dispatcher";

  const std::string& out = p.check;
  EXPECT_NE(out.find(kSameEveryFrame), std::string::npos) << out;
  // $0300: calls 0, 1, 2 (rewrites itself), 4, 5 (rewrites), 7 start as
  // bodies; 3 and 6 find their operand changed. $80:0340: all 8 calls.
  EXPECT_EQ(json_number(out, "ram_guard_admissions"), 6 + 8) << out;
  EXPECT_EQ(json_number(out, "ram_body_rewrites"), 2) << out;
  EXPECT_EQ(json_number(out, "ram_guard_refusals"), 2) << out;
  EXPECT_EQ(out.find("has an AOT body but no guard record"), std::string::npos) << out;
}

}  // namespace

#endif
