// Code the game copies to work RAM, from capture to generated body: the
// interpreter captures the routine of tests/roms/wram_code.s, the translator
// makes a body for it behind a RAM guard, and the tree, built as a shared
// object, plays the ROM exactly as the interpreter does, running the body
// while the bytes are those it was made from and the interpreter once the
// game has rewritten them.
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

TEST(RegenWorkRam, CapturedRoutineGetsAGuardedBodyAndTheInterpretersResults) {
  fs::path dir = testsupport::temp_dir("regen-wram");
  std::string rom = testsupport::rom_path("wram_code.sfc");
  ASSERT_TRUE(fs::exists(rom)) << rom;
  const std::string frames = "10";

  // 1. Play it on the interpreter with coverage capture.
  fs::path checkpoint = dir / "capture.json";
  ASSERT_EQ(run("TALVOR_TIER2_CAPTURE=1 TALVOR_TIER2_MANIFEST='" + checkpoint.string() + "' '" TALVOR_REGEN_CHECK
                "' --capture '" + rom + "' " + frames,
                dir / "capture.log"),
            0)
      << slurp(dir / "capture.log");
  std::string capture = slurp(checkpoint);
  EXPECT_NE(capture.find("\"entry_pc24\":\"0x7E2000\""), std::string::npos) << capture;

  // 2. Translate with the capture.
  fs::path gen = dir / "gen";
  ASSERT_EQ(run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_PYTHON "' -m regen generate --project-root '" +
                    dir.string() + "' --rom '" + rom + "' --cfg-dir '' --out-dir '" + gen.string() +
                    "' --coverage '" + checkpoint.string() + "'",
                dir / "generate.log"),
            0)
      << slurp(dir / "generate.log");
  std::string dispatch = slurp(gen / "dispatch_v2.c");
  EXPECT_NE(dispatch.find("{0x7E2000, {nullptr, nullptr, F_7E2000_M1X0, nullptr}, 0},"), std::string::npos)
      << dispatch;
  // The routine is 10 bytes long (LDA #, CLC, ADC abs, STA abs, RTL); the
  // guard covers them as they were first copied.
  EXPECT_NE(dispatch.find("{0x7E2000, 10, 0x"), std::string::npos) << dispatch;
  EXPECT_EQ(dispatch.find("{0xFFFFFFFFu, 0, 0}"), std::string::npos) << "a real guard row, not the sentinel";
  std::string bodies = slurp(gen / "bodies.c");
  EXPECT_EQ(bodies.find("F_7E2000_M1X0(c)"), std::string::npos) << "calls into work RAM go through the dispatcher";

  // 3. Build the tree and play both ways.
  fs::path so = dir / "gen.so";
  ASSERT_EQ(run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_CXX "' -std=c++20 -O1 -fPIC -shared -x c++ -I . -I '" +
                    gen.string() + "' '" + (gen / "bodies.c").string() + "' '" + (gen / "dispatch_v2.c").string() +
                    "' -o '" + so.string() + "'",
                dir / "compile.log"),
            0)
      << slurp(dir / "compile.log");
  fs::path log = dir / "check.log";
  ASSERT_EQ(run("'" TALVOR_REGEN_CHECK "' '" + rom + "' " + frames + " '" + so.string() + "'", log), 0) << slurp(log);
  std::string out = slurp(log);
  EXPECT_NE(out.find("\"first_wram_difference\":-1,\"first_picture_difference\":-1"), std::string::npos) << out;
  // Three calls ran the body; the two after the rewrite were refused.
  EXPECT_EQ(count_of(out, "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot"), 2) << out;
  EXPECT_NE(out.find("interpreter floor [x2]"), std::string::npos) << out;
  EXPECT_EQ(out.find("has an AOT body but no guard record"), std::string::npos) << out;
}

}  // namespace

#endif
