// What a commit of the mod plan does to the console the host builds next:
// an enabled feature's MSU-1 pack (a folder or its ".msu" file) is what the
// game's MSU-1 serves, and a plan without one leaves the game without
// MSU-1, whatever was published before; a plugin's battery RAM reaches the
// cartridge loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/config/cmdline.h"
#include "host/mod_links.h"
#include "host/title.h"
#include "mods/mod_plugin.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_c.h"
#include "snes/cart/cart.h"
#include "snes/msu1/msu1.h"
#include "snes/snes.h"
#include "tests/host/host_test_util.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/testdata.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGame = "talvor-commit-test";

std::string manifest(const std::string& id, const std::string& sha, const std::string& sections) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"Package\"\n\n"
         "[[target]]\ngame_id = \"" + std::string(kGame) + "\"\nrom_sha256 = \"" + sha + "\"\n\n" + sections;
}

std::string pack_sections() {
  return "[[feature]]\nid = \"music\"\nname = \"Music\"\n\n"
         "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
         "identity = \"snes.msu1.pack\"\n\n"
         "[[feature]]\nid = \"music_file\"\nname = \"Music from a file\"\n\n"
         "[[resource]]\nfeature = \"music_file\"\nid = \"pack\"\nlabel = \"Pack file\"\n"
         "identity = \"snes.msu1.pack\"\n";
}

// Battery RAM asked for by a plugin: not a power of two, so the loader
// rounds it up.
void sram_plugin(const ModPluginApi* api) { api->set_synthetic_sram_size(3000); }
const bool g_registered = mod_register_trusted_plugin("test.sram", sram_plugin);

// A headerless track of one constant frame: any length the game may play.
std::string track(size_t frames) { return std::string(frames * 4, '\x10'); }

const ModLauncherProvider* provider() {
  return static_cast<const ModLauncherProvider*>(snes_mod_runtime_launcher_provider_c());
}

// One package for the ROM in the working directory's mods folder, then the
// host's start-up of the mods there. False when the mods are unavailable.
bool start_with_package(const std::string& rom, const std::string& id, const std::string& sections) {
  static std::string sha;
  sha = mod_normalized_sha256(rom);
  const std::string folder = std::string(kModsFolderName) + "/packages/" + id + "/1.0";
  fs::create_directories(folder);
  hosttest::write_file(folder + "/manifest.toml", manifest(id, sha, sections));
  static TitleDescriptor d{};
  d.mod_game_id = kGame;
  d.rom_sha256 = sha.c_str();
  LaunchOptions options{};
  options.config_path.given = true;  // the mods folder beside the working directory
  return host_mods_startup(&d, options);
}

// The console as the host builds it after the commit.
void boot_as_host(const std::string& rom) {
  ASSERT_TRUE(runtime_test::load_rom("msu1_player.sfc"));
  msu1_configure();
  msu1_set_rom_path(rom.c_str());
  const std::vector<uint8_t> image = testsupport::read_file(rom);
  ASSERT_TRUE(host_mods_apply_committed_plan(image.data(), image.size()));
  runtime_test::run_frames(2);
}

// Leaves the test program the command to load a track and play it, and
// lets it run; the status it read afterwards is at $0010.
void play_track(uint8_t number) {
  g_ram[0] = 1;  // load and start
  g_ram[1] = number;
  g_ram[2] = 0;
  g_ram[3] = 255;   // volume
  g_ram[4] = 0x01;  // play, no repeat
  runtime_test::run_frames(2);
}

TEST(ModCommitConsole, TheCommittedMsu1PackIsWhatTheGameHears) {
  const std::string rom = testsupport::rom_path("msu1_player.sfc");
  ASSERT_TRUE(fs::exists(rom)) << rom;
  hosttest::ScratchDir scratch("mod-msu1-publish");
  // The pack: a data file whose bytes at $1234 the game copies, and track 1.
  fs::create_directories("music");
  std::string data(0x2000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 13 + 5);
  hosttest::write_file("music/theme.msu", data);
  hosttest::write_file("music/theme-1.pcm", track(44100));
  const std::string pack_folder = scratch / "music";

  ASSERT_TRUE(start_with_package(rom, "audio.pack", pack_sections())) << snes_mod_runtime_last_error_c();
  const ModLauncherProvider* p = provider();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->feature_resource_set_path(nullptr, "audio.pack", "music", "pack", pack_folder.c_str()));
  ASSERT_TRUE(p->feature_resource_set_path(nullptr, "audio.pack", "music_file", "pack",
                                           (pack_folder + "/theme.msu").c_str()));

  struct Case {
    const char* feature;  // the one enabled, or null for none
    bool heard;
  };
  const Case cases[] = {{"music", true}, {nullptr, false}, {"music_file", true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature ? c.feature : "no pack");
    ASSERT_TRUE(p->feature_enable(nullptr, "audio.pack", "music", c.feature && std::string(c.feature) == "music"));
    ASSERT_TRUE(p->feature_enable(nullptr, "audio.pack", "music_file",
                                  c.feature && std::string(c.feature) == "music_file"));
    ASSERT_TRUE(host_mods_commit(rom.c_str())) << snes_mod_runtime_last_error_c();
    boot_as_host(rom);
    EXPECT_EQ(msu1_active(), c.heard);
    std::string ident(reinterpret_cast<const char*>(&g_ram[0x20]), 6);
    if (!c.heard) {
      EXPECT_NE(ident, "S-MSU1");
      continue;
    }
    EXPECT_EQ(ident, "S-MSU1");
    EXPECT_EQ(std::string(msu1_base()), pack_folder + "/theme");
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_ram[0x30 + i], uint8_t((0x1234 + i) * 13 + 5)) << "data byte " << i;
    // Track 1 of the pack plays; track 2 is not in it.
    play_track(1);
    EXPECT_EQ(g_ram[0x10], 0x11) << "track 1 playing";
    play_track(2);
    EXPECT_EQ(g_ram[0x10], 0x09) << "track 2 missing: error, not playing";
  }
  msu1_set_pack(nullptr);
  msu1_configure();
}

TEST(ModCommitConsole, APluginsBatteryRamReachesTheCartridgeLoader) {
  ASSERT_TRUE(g_registered);
  const std::string rom = testsupport::rom_path("msu1_player.sfc");
  ASSERT_TRUE(fs::exists(rom)) << rom;
  hosttest::ScratchDir scratch("mod-plugin-sram");
  ASSERT_TRUE(start_with_package(rom, "save.room",
                                 "[[feature]]\nid = \"room\"\nname = \"Room\"\n\n"
                                 "[[plugin]]\nfeature = \"room\"\nid = \"test.sram\"\n"))
      << snes_mod_runtime_last_error_c();
  const ModLauncherProvider* p = provider();
  ASSERT_NE(p, nullptr);

  struct Case {
    bool enabled;
    uint32_t sram;  // the test program's header declares none
  };
  for (const Case& c : {Case{true, 4096}, Case{false, 0}}) {
    SCOPED_TRACE(c.enabled ? "plugin on" : "plugin off");
    ASSERT_TRUE(p->feature_enable(nullptr, "save.room", "room", c.enabled));
    ASSERT_TRUE(host_mods_commit(rom.c_str())) << snes_mod_runtime_last_error_c();
    boot_as_host(rom);
    EXPECT_EQ(g_cart.sram_size, c.sram);
    if (!c.sram) continue;
    // Mapped at $70:0000 and mirrored every 4 KiB, as a board of that size.
    snes_write(&g_snes, 0x700123, 0x5A);
    EXPECT_EQ(snes_read(&g_snes, 0x701123), 0x5A);
    EXPECT_EQ(g_cart.sram[0x123], 0x5A);
  }
}

}  // namespace
