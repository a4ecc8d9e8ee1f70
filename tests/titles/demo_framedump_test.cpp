// The frame dump of the demo program: sixty frames, each the picture the
// player presents for that frame, with work RAM beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/le_bytes.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

struct DemoRun {
  int exit_code;
  std::string output;
};

DemoRun run_demo(const std::string& dir, const std::string& env, const std::string& args) {
  std::ofstream(dir + "/config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
  std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env + " '" +
                    TALVOR_DEMO_EXE + "' --config config.ini " + args + " > run.log 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream in(dir + "/run.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return DemoRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
}

// Pixel bytes of a 32-bit top-down BMP; empty when it is not one.
std::vector<uint8_t> bmp_pixels(const std::string& path, int* width, int* height) {
  std::vector<uint8_t> b = testsupport::read_file(path);
  if (b.size() < 54 || get16(&b[28]) != 32 || int32_t(get32(&b[22])) >= 0) return {};
  *width = int(get32(&b[18]));
  *height = -int32_t(get32(&b[22]));
  return std::vector<uint8_t>(b.begin() + 54, b.end());
}

std::string frame_file(const std::string& folder, int frame, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "/frame_%06d%s", frame, suffix);
  return folder + name;
}

TEST(DemoFramedump, SixtyFramesMatchThePicturesThePlayerShows) {
  std::string dir = testsupport::temp_dir("demo-framedump");
  fs::create_directory(dir + "/shots");
  DemoRun r = run_demo(dir,
                   "TALVOR_RUN_FRAMES=60 TALVOR_FRAMEDUMP_PIXELS=1 TALVOR_FRAME_BMP_DIR=shots TALVOR_FRAME_BMP_STEP=1",
                   "--framedump dump");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The folder is anchored like every path of the command line.
  EXPECT_NE(r.output.find("framedump: writing to '" + dir + "/dump' frames 0..4294967295\n"), std::string::npos)
      << r.output;

  // Work RAM for every emulated frame, a picture for every presented one.
  int wram_files = 0, pictures = 0, compared = 0, lit = 0;
  for (int f = 0; f <= 61; f++) {
    wram_files += fs::exists(frame_file(dir + "/dump", f, "_wram.bin"));
    int w = 0, h = 0;
    std::vector<uint8_t> dumped = bmp_pixels(frame_file(dir + "/dump", f, ".bmp"), &w, &h);
    if (dumped.empty()) continue;
    pictures++;
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
    // The presenter hands the dump the number of the frame before the one
    // it counts; the snapshot series is named after the console's counter.
    int sw = 0, sh = 0;
    std::vector<uint8_t> shown = bmp_pixels(frame_file(dir + "/shots", f + 1, ".bmp"), &sw, &sh);
    if (shown.empty()) continue;
    compared++;
    EXPECT_EQ(dumped, shown) << "frame " << f;
    for (size_t i = 0; i < dumped.size(); i += 4) {
      if (dumped[i] | dumped[i + 1] | dumped[i + 2]) {
        lit++;
        break;
      }
    }
  }
  EXPECT_GE(wram_files, 59);
  EXPECT_GE(pictures, 59);
  EXPECT_GE(compared, 58);
  EXPECT_GT(lit, 30) << "the title screen is on the pictures";
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
