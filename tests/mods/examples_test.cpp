// The demo title's example packages, as the build packed them: they install,
// aim at the ROM this build assembled, and carry what their features need.
#include <gtest/gtest.h>

#include <filesystem>
#include <zlib.h>

#include "mods/archive.h"
#include "mods/manifest.h"
#include "mods/mod_state.h"
#include "platform/hash.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// What one install produced: the error, or the manifest read back from the installed folder.
struct Installed {
  std::string error;
  std::string id, version;
  PackageManifest manifest;
  fs::path folder;
};

Installed install_example(const fs::path& mods, const std::string& package) {
  Installed out;
  std::string archive = std::string(TALVOR_DEMO_MODS_DIR) + "/" + package + ".snesmod";
  // On failure only error is filled; folder and manifest stay empty.
  if (!install_package_archive(mods.string(), archive, false, &out.id, &out.version, &out.error)) return out;
  out.folder = mods / "packages" / out.id / out.version;
  // A read failure here also lands in error, which every test checks is empty.
  read_manifest((out.folder / "manifest.toml").string(), &out.manifest, &out.error);
  return out;
}

std::string demo_rom_sha256() {
  std::vector<uint8_t> rom = testsupport::read_file(TALVOR_DEMO_ROM);
  uint8_t digest[32];
  platform_sha256(rom.data(), rom.size(), digest);
  char hex[65];
  // Lowercase hex, two digits per byte. A size of 3 leaves room for snprintf's terminating NUL,
  // which for the last byte lands at hex[64].
  for (int i = 0; i < 32; i++) snprintf(hex + i * 2, 3, "%02x", digest[i]);
  return hex;
}

std::string demo_game_id() {
  std::vector<uint8_t> rom = testsupport::read_file(TALVOR_DEMO_ROM);
  char id[16];
  // crc32_z(0, nullptr, 0) gives zlib's starting CRC. The id is talvor- plus 8 upper-case hex
  // digits: 15 characters and a NUL, filling the 16-byte buffer.
  snprintf(id, sizeof id, "talvor-%08X", unsigned(crc32_z(crc32_z(0, nullptr, 0), rom.data(), rom.size())));
  return id;
}

const ManifestOption* find_option(const PackageManifest& m, const std::string& id) {
  for (const ManifestOption& o : m.options)
    if (o.id == id) return &o;
  return nullptr;
}

TEST(ExamplePackages, BothInstallForTheDemoRom) {
  // Both packages go into one mods folder; afterwards packages must be its only entry, so no
  // staging folder is left.
  fs::path mods = testsupport::temp_dir("examples") + "/mods/preloaded";
  for (const char* package : {"talvor.demo.night-sky", "talvor.demo.soundtrack"}) {
    Installed p = install_example(mods, package);
    ASSERT_EQ(p.error, "") << package;
    EXPECT_EQ(p.id, package);
    ASSERT_EQ(p.manifest.targets.size(), 1u);
    EXPECT_EQ(p.manifest.targets[0].rom_sha256, demo_rom_sha256());
    EXPECT_EQ(p.manifest.targets[0].game_id, demo_game_id());
  }
  auto names = std::vector<std::string>();
  for (const auto& item : fs::directory_iterator(mods)) names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"packages"});
}

TEST(ExamplePackages, NightSkySwitchesACosmeticFeatureWithOptions) {
  fs::path mods = testsupport::temp_dir("example-sky");
  Installed p = install_example(mods, "talvor.demo.night-sky");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.manifest.features.size(), 1u);
  EXPECT_TRUE(p.manifest.features[0].presentation_only);
  EXPECT_FALSE(p.manifest.features[0].default_enabled);
  EXPECT_TRUE(p.manifest.resources.empty());

  const ManifestOption* tint = find_option(p.manifest, "tint");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->type, OptionType::choice);
  std::string error;
  // aurora is one of the tint's choices and noon is not; the error names the option by its label,
  // not its id.
  EXPECT_TRUE(manifest_check_option_value(*tint, "aurora", &error));
  EXPECT_FALSE(manifest_check_option_value(*tint, "noon", &error));
  EXPECT_EQ(error, "Sky tint has an unknown choice");
  const ManifestOption* brightness = find_option(p.manifest, "brightness");
  ASSERT_NE(brightness, nullptr);
  // 16 lies outside the brightness range. error is reused, and this second failing check
  // overwrites it.
  EXPECT_FALSE(manifest_check_option_value(*brightness, "16", &error));
  EXPECT_EQ(error, "Brightness is outside its allowed range");
}

TEST(ExamplePackages, SoundtrackNeedsAFileFromThePlayer) {
  fs::path mods = testsupport::temp_dir("example-music");
  Installed p = install_example(mods, "talvor.demo.soundtrack");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.manifest.resources.size(), 1u);
  const ManifestResource& pack = p.manifest.resources[0];
  EXPECT_EQ(pack.id, "pack");
  EXPECT_TRUE(pack.required);
  EXPECT_FALSE(manifest_resource_is_folder(pack));
  EXPECT_EQ(pack.file_patterns, "*.msu");
  EXPECT_TRUE(fs::is_regular_file(p.folder / "tracks" / "tracklist.txt"));

  // A state file naming the resource without its feature finds the feature
  // through the installed manifest.
  ModCatalog catalog;
  // The catalog maps a package id, then a version, to its manifest and folder.
  catalog[p.id][p.version] = {p.manifest, p.folder.string()};
  ModState state;
  parse_mod_state_text("[[resource]]\npackage_id = \"talvor.demo.soundtrack\"\nid = \"pack\"\npath = \"/music/star.msu\"\n",
                       &state, &catalog);
  EXPECT_EQ(state.packages[p.id].features["soundtrack"].resource_paths["pack"], "/music/star.msu");
}

}  // namespace
