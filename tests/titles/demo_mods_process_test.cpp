// The demo's example packages as a player uses them: the game started with
// its launcher on the test display, the Mods tab driven with xdotool (the
// archive's path typed into the tab, Install, the feature switched on,
// Play), the picture taken during play; then the game started again without
// the launcher, where state.toml alone brings the feature back. A plan that
// cannot be played never gets past the launcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/display.h"
#include "tests/support/testdata.h"
#include "tests/titles/player_process.h"

namespace {

namespace fs = std::filesystem;
using namespace playerproc;

const std::string kDemo = TALVOR_DEMO_EXE;
const std::string kArchives = fs::path(TALVOR_DEMO_EXE).parent_path().string() + "/mods";

struct Rect {
  int x = -1, y = -1, w = 0, h = 0;
};

// The launcher's layout file: "x y w h label" for every clickable item of
// its last frame, on screen.
Rect find_item(const std::string& layout, const std::string& label) {
  std::ifstream in(layout);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    Rect r;
    std::string rest;
    if (!(row >> r.x >> r.y >> r.w >> r.h)) continue;
    row.get();  // the one space before the label, which may itself start with spaces
    std::getline(row, rest);
    if (rest == label) return r;
  }
  return {};
}

Rect wait_item(const std::string& layout, const std::string& label, int seconds = 20) {
  for (int i = 0; i < seconds * 10; i++) {
    Rect r = find_item(layout, label);
    if (r.x >= 0) return r;
    usleep(100000);
  }
  return {};
}

// Rest the pointer on the item for a moment (tabs take a click only where
// the pointer already hovered), then click; fx is where along its width.
bool click(const std::string& layout, const std::string& label, double fx = 0.5) {
  Rect r = wait_item(layout, label);
  if (r.x < 0) return false;
  int x = r.x + int(r.w * fx), y = r.y + r.h / 2;
  std::string cmd = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 click 1 sleep 0.3 >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A click whose effect shows as a new item; repeated while the window is
// still being placed by the window manager and the first click goes astray.
bool click_until(const std::string& layout, const std::string& label, const std::string& appears) {
  for (int attempt = 0; attempt < 5; attempt++) {
    if (!click(layout, label)) return false;
    if (wait_item(layout, appears, 2).x >= 0) return true;
  }
  return false;
}

bool type_text(const std::string& text) {
  std::string cmd = "xdotool type --delay 15 '" + text + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Mean colour of the top quarter: sky behind the title and clouds.
  void sky(double* r, double* g, double* b) const {
    double sum[3] = {};
    int rows = h / 4;
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 3; c++) sum[c] += rgb[(size_t(y) * w + x) * 3 + c];
    double n = double(rows) * w;
    *r = sum[0] / n;
    *g = sum[1] / n;
    *b = sum[2] / n;
  }
};

Picture read_ppm(const std::string& path) {
  Picture p;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return p;
  int max = 0;
  if (fscanf(f, "P6 %d %d %d", &p.w, &p.h, &max) == 3 && fgetc(f) != EOF && p.w > 0 && p.h > 0) {
    p.rgb.resize(size_t(p.w) * p.h * 3);
    if (fread(p.rgb.data(), 1, p.rgb.size(), f) != p.rgb.size()) p.rgb.clear();
  }
  fclose(f);
  return p;
}

std::string shot_env(const std::string& dir, const std::string& name) {
  return "TALVOR_RUN_FRAMES=200 TALVOR_SCREENSHOT_FRAME=180 TALVOR_SCREENSHOT='" + dir + "/" + name +
         ".ppm' TALVOR_LAUNCHER_LAYOUT='" + dir + "/layout.txt'";
}

// Everything the player does in the Mods tab, up to (not including) Play.
void install_in_mods_tab(Player& p, const std::string& layout, const std::string& package) {
  ASSERT_TRUE(p.wait_for("launcher: opening GUI")) << p.output();
  ASSERT_TRUE(click_until(layout, "Mods", "##mod-archive")) << p.output();
  ASSERT_TRUE(click(layout, "##mod-archive"));
  ASSERT_TRUE(type_text(kArchives + "/" + package + ".snesmod"));
  ASSERT_TRUE(click(layout, "Instalar paquete"));
}

class DemoModsProcess : public testing::Test {
 protected:
  void SetUp() override {
    TALVOR_REQUIRE_DISPLAY();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/bootstrap installs it)";
    rom_ = TALVOR_DEMO_ROM;
  }
  std::string rom_;
};

TEST_F(DemoModsProcess, NightSkyInstalledInTheModsTabShowsInPlayAndAfterARestart) {
  std::string dir = testsupport::temp_dir("demo-mods-night");
  std::string layout = dir + "/layout.txt";
  {
    Player p(dir, shot_env(dir, "night"), "--launcher '" + rom_ + "'", kDemo);
    ASSERT_TRUE(p.started());
    install_in_mods_tab(p, layout, "talvor.demo.night-sky");
    ASSERT_TRUE(click(layout, "Night sky##f:talvor.demo.night-sky/sky", 0.02)) << p.output();
    ASSERT_TRUE(click(layout, "Midnight##c:talvor.demo.night-sky/sky/tint/midnight", 0.05)) << p.output();
    if (const char* keep = getenv("TALVOR_TEST_CAPTURE_DIR"))
      std::system(("import -window root '" + std::string(keep) + "/demo_mods_tab.png'").c_str());
    ASSERT_TRUE(click(layout, "  JUGAR (Play)  ")) << p.output();
    EXPECT_EQ(p.wait_exit(60), 0) << p.output();
    EXPECT_NE(p.output().find("screenshot: wrote"), std::string::npos) << p.output();
  }
  std::string state = read_text(dir + "/mods/preloaded/state.toml");
  EXPECT_NE(state.find("id = \"sky\"\nenabled = true\n"), std::string::npos) << state;

  // Started again without the launcher: only state.toml knows the choice.
  {
    Player p(dir, shot_env(dir, "restart"), "--no-launcher '" + rom_ + "'", kDemo);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait_exit(60), 0) << p.output();
    EXPECT_EQ(p.output().find("launcher: opening GUI"), std::string::npos) << p.output();
  }
  // And a player without the package, for the stock sky.
  std::string stock_dir = testsupport::temp_dir("demo-mods-stock");
  {
    Player p(stock_dir, shot_env(stock_dir, "stock"), "--no-launcher '" + rom_ + "'", kDemo);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait_exit(60), 0) << p.output();
  }
  Picture night = read_ppm(dir + "/night.ppm"), restart = read_ppm(dir + "/restart.ppm"),
          stock = read_ppm(stock_dir + "/stock.ppm");
  ASSERT_FALSE(night.rgb.empty());
  ASSERT_FALSE(restart.rgb.empty());
  ASSERT_FALSE(stock.rgb.empty());
  double nr, ng, nb, rr, rg, rb, sr, sg, sb;
  night.sky(&nr, &ng, &nb);
  restart.sky(&rr, &rg, &rb);
  stock.sky(&sr, &sg, &sb);
  // The stock dusk sky is a bright violet; the midnight one a dark blue.
  double change = std::abs(sr - nr) + std::abs(sg - ng) + std::abs(sb - nb);
  EXPECT_GT(change, 30) << "stock " << sr << "," << sg << "," << sb << " night " << nr << "," << ng << "," << nb;
  EXPECT_GT(nb, 2 * nr) << "night sky: red " << nr << " blue " << nb;
  EXPECT_NEAR(rr, nr, 1.0);
  EXPECT_NEAR(rb, nb, 1.0);
}

TEST_F(DemoModsProcess, APlanThatCannotBePlayedShowsItsProblemsAndNeverStartsTheGame) {
  std::string dir = testsupport::temp_dir("demo-mods-refused");
  std::string layout = dir + "/layout.txt";
  Player p(dir, shot_env(dir, "refused"), "--launcher '" + rom_ + "'", kDemo);
  ASSERT_TRUE(p.started());
  install_in_mods_tab(p, layout, "talvor.demo.soundtrack");
  ASSERT_TRUE(click(layout, "CD soundtrack##f:talvor.demo.soundtrack/soundtrack", 0.02)) << p.output();
  ASSERT_TRUE(click(layout, "  JUGAR (Play)  ")) << p.output();
  ASSERT_TRUE(p.wait_for("[Launcher] mods: Resolve the highlighted mod conflicts before Play.")) << p.output();
  if (const char* keep = getenv("TALVOR_TEST_CAPTURE_DIR"))
    std::system(("import -window root '" + std::string(keep) + "/demo_mods_refused.png'").c_str());
  ASSERT_TRUE(click(layout, "Salir")) << p.output();
  EXPECT_EQ(p.wait_exit(30), 0) << p.output();
  std::string out = p.output();
  EXPECT_NE(out.find("exit: player quit from the launcher"), std::string::npos) << out;
  EXPECT_EQ(out.find("entering main loop"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir + "/mods/preloaded/state.toml"));
}

}  // namespace
