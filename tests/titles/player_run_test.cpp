// The player executable run the way a person or a script runs it: headless,
// with a frame limit, picture snapshots and input scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/testdata.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {

const std::string kPlayer = std::string(TALVOR_BINARY_DIR) + "/titles/player/talvor-player";

// Runs the player in `dir` with the given environment and arguments; returns
// its exit code and leaves its output in dir/output.txt.
int run_player(const std::string& dir, const std::string& env, const std::string& args) {
  std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env + " '" + kPlayer +
                    "' --config '" + dir + "/config.ini' " + args + " > '" + dir + "/output.txt' 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int to5(int v8) { return (v8 * 31 + 127) / 255; }

TEST(PlayerRun, SnapshotOfAVisibleRomMatchesItsReference) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::string dir = testsupport::temp_dir("player-bmp");
  std::string rom = testsupport::shared_path("roms/Misc/HelloWorld.sfc");
  int code = run_player(dir, "TALVOR_RUN_FRAMES=32 TALVOR_FRAME_BMP=" + dir + "/shot.bmp TALVOR_FRAME_BMP_FRAME=30",
                        "'" + rom + "'");
  ASSERT_EQ(code, 0) << read_text(dir + "/output.txt");
  int w, h, n, rw, rh, rn;
  unsigned char* shot = stbi_load((dir + "/shot.bmp").c_str(), &w, &h, &n, 3);
  ASSERT_NE(shot, nullptr) << "no snapshot written";
  unsigned char* ref = stbi_load(testsupport::shared_path("roms/Misc/HelloWorld.png").c_str(), &rw, &rh, &rn, 3);
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  long differ = 0;
  for (long i = 0; i < long(w) * h * 3; i++) differ += to5(shot[i]) != to5(ref[i]);
  stbi_image_free(shot);
  stbi_image_free(ref);
  EXPECT_EQ(differ, 0);
}

TEST(PlayerRun, InputScriptsPressButtonsAndWaitOnWorkRam) {
  struct Case {
    const char* name;
    const char* script;
    int exit_code;
    const char* output;  // a line the run must print
  };
  const Case cases[] = {
      // The first frame starts at the reset vector and runs no NMI, so the
      // presses begin after a few frames.
      {"held A counted, until met", "wait 5\npress a 10\nuntil 60 == 0A 120\nquit\n", 0, "until 00060 ok"},
      {"until times out", "until 60 == 05 30\nquit\n", 3, "until"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = testsupport::temp_dir("player-script");
    std::ofstream(dir + "/script.txt") << c.script;
    int code = run_player(dir, "", "--script script.txt '" + testsupport::rom_path("player_counter.sfc") + "'");
    std::string out = read_text(dir + "/output.txt");
    EXPECT_EQ(code, c.exit_code) << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
  }
}

// An SA-1 board in the player: the test ROM's two processors work through
// their exchange and the script's until sees the done marker. (The
// runtime tests check what the ROM records on the way.)
TEST(PlayerRun, Sa1BoardRunsToItsDoneMarker) {
  std::string dir = testsupport::temp_dir("player-sa1");
  std::ofstream(dir + "/script.txt") << "until 100 == 5A 600\nquit\n";
  int code = run_player(dir, "", "--script script.txt '" + testsupport::rom_path("sa1_suite.sfc") + "'");
  std::string out = read_text(dir + "/output.txt");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("until 00100 ok"), std::string::npos) << out;
  EXPECT_NE(out.find("cartType=7"), std::string::npos) << out;
}

// With sound off nothing reads the console's output, yet the sound dump must
// cover every frame run, well past the S-DSP's 8192-frame ring. (The audio
// unit's clock starts at the program's first port write; this ROM makes one.)
TEST(PlayerRun, SoundDumpKeepsGrowingWithAudioOff) {
  const int frames = 9000;
  std::string dir = testsupport::temp_dir("player-dspout");
  std::ofstream(dir + "/config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
  std::string dump = dir + "/dump.raw";
  int code = run_player(dir, "TALVOR_RUN_FRAMES=" + std::to_string(frames) + " TALVOR_DSPOUT='" + dump + "'",
                        "'" + testsupport::rom_path("frame_apuhandshake.sfc") + "'");
  ASSERT_EQ(code, 0) << read_text(dir + "/output.txt");
  std::ifstream in(dump, std::ios::binary | std::ios::ate);
  long long stereo_frames = in ? static_cast<long long>(in.tellg()) / 4 : 0;
  // 32040 samples a second at 60.1 frames a second: about 533 a frame.
  EXPECT_GT(stereo_frames, (frames - 10) * 530LL);
  EXPECT_LT(stereo_frames, (frames + 10) * 537LL);
}

}  // namespace
