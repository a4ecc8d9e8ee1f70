// The launcher's Mods tab in a real window, over the mod runtime's own
// provider: the demo's example packages are installed from their archives,
// switched on and set up on the page, and Play commits the plan, or, when
// the plan cannot be played, keeps the page open on its problems.
#include <gtest/gtest.h>

#include <filesystem>
#include <zlib.h>

#include "mods/mod_runtime_c.h"
#include "mods/mod_provider.h"
#include "platform/paths.h"
#include "tests/host/host_test_util.h"
#include "tests/launcher/launcher_script.h"
#include "tests/support/display.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;
using namespace launcherscript;

// The night-sky feature names the demo title's own trusted plugin; this test
// program does not link the title, so a stand-in takes its id.
const bool g_stand_in = mod_register_trusted_plugin("demo.night-sky", [](const ModPluginApi*) {});

std::string archive(const char* package) { return std::string(TALVOR_DEMO_MODS_DIR) + "/" + package + ".snesmod"; }

class LauncherMods : public testing::Test {
 protected:
  void SetUp() override {
    TALVOR_REQUIRE_DISPLAY();
    ASSERT_TRUE(g_stand_in);
    platform_override_executable_path((dir_ / "game").c_str());
    std::vector<uint8_t> rom = testsupport::read_file(TALVOR_DEMO_ROM);
    char game[16];
    snprintf(game, sizeof game, "talvor-%08X", unsigned(crc32_z(crc32_z(0, nullptr, 0), rom.data(), rom.size())));
    game_ = game;
    sha_ = mod_normalized_sha256(TALVOR_DEMO_ROM);
    start(dir_ / "mods");
  }
  // The runtime over a mods folder, as the host starts it.
  void start(const fs::path& mods) {
    mods_ = mods;
    ASSERT_EQ(snes_mod_runtime_initialize_c(mods_.c_str(), game_.c_str(), sha_.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    provider_ = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(provider_, nullptr);
  }
  // A package for the demo ROM whose one feature drives the night-sky plugin.
  void add_sky_package(const fs::path& mods, const std::string& id) {
    fs::path file = mods / "packages" / id / "1.0" / "manifest.toml";
    fs::create_directories(file.parent_path());
    hosttest::write_file(file.string(), "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + id +
                                            "\"\n[[target]]\ngame_id = \"" + game_ + "\"\nrom_sha256 = \"" + sha_ +
                                            "\"\n[[feature]]\nid = \"sky\"\nname = \"Sky\"\n"
                                            "[[plugin]]\nfeature = \"sky\"\nid = \"demo.night-sky\"\n");
  }
  std::string game_, sha_;
  void TearDown() override { g_pick_answer.clear(); }
  hosttest::ScratchDir dir_{"launcher_mods"};
  fs::path mods_;
  const void* provider_ = nullptr;
};

TEST_F(LauncherMods, AnExampleInstalledAndSwitchedOnIsCommittedByPlay) {
  g_pick_answer = archive("talvor.demo.night-sky");
  const Step steps[] = {
      {3, "Mods", 0.5f, 0, nullptr},
      {6, "Examinar paquete...", 0.5f, 0, nullptr},
      {9, "Instalar paquete", 0.5f, 0, "launcher_mods_before"},
      {12, "Night sky##f:talvor.demo.night-sky/sky", 0.05f, 0, nullptr},
      {15, "Midnight##c:talvor.demo.night-sky/sky/tint/midnight", 0.05f, 0, nullptr},
      {18, "  JUGAR (Play)  ", 0.5f, 0, "launcher_mods_night_sky"},
  };
  LauncherRun run = run_launcher(steps, 6, TALVOR_DEMO_ROM, false, provider_);
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_EQ(run.result, kLauncherPlay);
  EXPECT_TRUE(fs::exists(mods_ / "packages/talvor.demo.night-sky/1.0.0/manifest.toml"));
  std::string state = hosttest::read_file((mods_ / "state.toml").string());
  EXPECT_NE(state.find("package_id = \"talvor.demo.night-sky\"\nid = \"sky\"\nenabled = true\n"), std::string::npos)
      << state;
  EXPECT_NE(state.find("tint = \"midnight\"\n"), std::string::npos) << state;
}

TEST_F(LauncherMods, APlanThatCannotBePlayedKeepsThePageOpenOnItsProblems) {
  g_pick_answer = archive("talvor.demo.soundtrack");
  const Step steps[] = {
      {3, "Mods", 0.5f, 0, nullptr},
      {6, "Examinar paquete...", 0.5f, 0, nullptr},
      {9, "Instalar paquete", 0.5f, 0, nullptr},
      {12, "CD soundtrack##f:talvor.demo.soundtrack/soundtrack", 0.05f, 0, nullptr},
      {15, "Picture", 0.5f, 0, nullptr},
      {18, "  JUGAR (Play)  ", 0.5f, 0, nullptr},
      {24, "Salir", 0.5f, 0, "launcher_mods_refused"},
  };
  LauncherRun run = run_launcher(steps, 7, TALVOR_DEMO_ROM, false, provider_);
  EXPECT_TRUE(g_missing.empty()) << "not drawn: " << g_missing[0];
  EXPECT_GT(g_frames, 24);  // Play did not close the page
  EXPECT_EQ(run.result, kLauncherQuit);
  EXPECT_FALSE(fs::exists(mods_ / "state.toml"));
  const auto* p = static_cast<const ModLauncherProvider*>(provider_);
  ModProviderDiagnostic d;
  ASSERT_EQ(p->diagnostic_get(nullptr, "talvor.demo.soundtrack", "soundtrack", 0, &d), 1);
  EXPECT_STREQ(d.key, "resource:pack");
  EXPECT_STREQ(d.message, "Required: select a file");
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  // The refusal brought the Mods tab back (Picture was showing when Play was
  // pressed): its resource field was drawn again after Play.
  EXPECT_GT(g_last_seen["##r:talvor.demo.soundtrack/soundtrack/pack"], 19);
}

TEST_F(LauncherMods, EveryKindOfUnplayablePlanKeepsThePageOpenWithItsReason) {
  // A copy of the ROM with one byte changed: exists, so Play is offered.
  std::vector<uint8_t> rom = testsupport::read_file(TALVOR_DEMO_ROM);
  rom[0x100] ^= 0xFF;
  std::string patched = dir_ / "patched.sfc";
  hosttest::write_file(patched, std::string(rom.begin(), rom.end()));

  struct Case {
    const char* name;
    bool conflict;    // two packages enabled in state.toml claim one plugin
    bool wrong_rom;   // the page plays the patched copy
    const char* error;
  };
  const Case cases[] = {
      {"wrong-rom", false, true, "The selected ROM does not match this mod catalog target."},
      {"conflict", true, false, "Resolve the highlighted mod conflicts before Play."},
  };
  for (const Case& c : cases) {
    fs::path mods = fs::path(dir_ / c.name);
    if (c.conflict) {
      add_sky_package(mods, "pkg.one");
      add_sky_package(mods, "pkg.two");
      hosttest::write_file((mods / "state.toml").string(),
                           "[[feature]]\npackage_id = \"pkg.one\"\nid = \"sky\"\nenabled = true\n"
                           "[[feature]]\npackage_id = \"pkg.two\"\nid = \"sky\"\nenabled = true\n");
    }
    start(mods);
    std::string state_before = c.conflict ? hosttest::read_file((mods / "state.toml").string()) : "";
    const Step steps[] = {
        {3, "  JUGAR (Play)  ", 0.5f, 0, nullptr},
        {8, "Salir", 0.5f, 0, nullptr},
    };
    LauncherRun run = run_launcher(steps, 2, c.wrong_rom ? patched.c_str() : TALVOR_DEMO_ROM, false, provider_);
    EXPECT_TRUE(g_missing.empty()) << c.name;
    EXPECT_EQ(run.result, kLauncherQuit) << c.name;
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), c.error) << c.name;
    EXPECT_GE(g_last_seen["##mod-archive"], 5) << c.name << ": the Mods tab came forward";
    // Nothing committed: state.toml is as it was (absent, or the hand-made one).
    if (c.conflict)
      EXPECT_EQ(hosttest::read_file((mods / "state.toml").string()), state_before);
    else
      EXPECT_FALSE(fs::exists(mods / "state.toml")) << c.name;
    if (c.conflict) {
      const auto* p = static_cast<const ModLauncherProvider*>(provider_);
      ModProviderDiagnostic d;
      ASSERT_EQ(p->diagnostic_get(nullptr, "pkg.one", "sky", 0, &d), 1);
      EXPECT_STREQ(d.message, "Two enabled features claim the same trusted plugin.");
      EXPECT_STREQ(d.other_package_id, "pkg.two");
    }
  }
}

}  // namespace
